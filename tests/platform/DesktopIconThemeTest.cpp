// Which icon theme the program follows, and the XSETTINGS blob it reads the desktop's from.
#include "platform/IconTheme.h"
#include "platform/linux/DesktopIconTheme.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

namespace DesktopIconThemeTests {

// An XSETTINGS blob as a settings daemon writes it: an integer, a colour, then strings.
QByteArray iconThemeSettingsBlob(const QList<std::pair<QByteArray, QByteArray>> &strings, bool bigEndian)
{
    QByteArray blob;
    const auto card32 = [&](quint32 v) {
        char b[4];
        bigEndian ? qToBigEndian(v, b) : qToLittleEndian(v, b);
        blob.append(b, 4);
    };
    const auto card16 = [&](quint16 v) {
        char b[2];
        bigEndian ? qToBigEndian(v, b) : qToLittleEndian(v, b);
        blob.append(b, 2);
    };
    const auto padded = [&](const QByteArray &bytes) {
        blob.append(bytes);
        blob.append(QByteArray((4 - bytes.size() % 4) % 4, '\0'));
    };
    const auto header = [&](char type, const QByteArray &name) {
        blob.append(type);
        blob.append('\0');
        card16(quint16(name.size()));
        padded(name);
        card32(7); // last change
    };
    blob.append(bigEndian ? '\1' : '\0');
    blob.append(QByteArray(3, '\0'));
    card32(42);
    card32(quint32(2 + strings.size()));
    header(0, "Net/DoubleClickTime");
    card32(400);
    header(2, "Gtk/Colour");
    blob.append(QByteArray(8, '\x7f'));
    for (const auto &[name, value] : strings) {
        header(1, name);
        card32(quint32(value.size()));
        padded(value);
    }
    return blob;
}

TEST(XSettings, TheIconThemeIsReadInEitherByteOrder)
{
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian);
        const QByteArray blob =
            iconThemeSettingsBlob({{"Net/ThemeName", "Adwaita-dark"}, {"Net/IconThemeName", "Papirus"}}, bigEndian);
        EXPECT_EQ(pelmora::xsettingsString(blob, "Net/IconThemeName"), QStringLiteral("Papirus"));
        EXPECT_EQ(pelmora::xsettingsString(blob, "Net/ThemeName"), QStringLiteral("Adwaita-dark"));
        EXPECT_EQ(pelmora::xsettingsString(blob, "Net/CursorThemeName"), std::nullopt);
        // Cut anywhere, the blob answers nothing rather than reading past its end.
        for (qsizetype size = 0; size < blob.size(); size += 3)
            EXPECT_EQ(pelmora::xsettingsString(QByteArrayView(blob).first(size), "Net/IconThemeName"), std::nullopt)
                << size;
    }
}

// What the gsettings tool prints for a string key, as the icon theme is read through it.
TEST(GSettingsTool, APrintedStringIsUnquoted)
{
    const QList<std::pair<QString, std::optional<QString>>> cases{
        {QStringLiteral("'Adwaita'\n"), QStringLiteral("Adwaita")},
        {QStringLiteral("''\n"), QString()},
        {QStringLiteral("\"it's\"\n"), QStringLiteral("it's")},
        {QStringLiteral("'a\\'b'"), QStringLiteral("a'b")},
        {QStringLiteral("@ms nothing"), std::nullopt},
        {QStringLiteral("'torn"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto &[printed, value] : cases)
        EXPECT_EQ(pelmora::gsettingsString(printed), value) << printed.toStdString();
}

// The platform theme first (its fallback hicolor is no choice), then XSETTINGS, then
// GSettings, then an installed Adwaita or breeze; a named theme that is not installed is
// passed over.
TEST(IconTheme, TheFirstInstalledChoiceWins)
{
    QTemporaryDir icons;
    for (const char *theme : {"Papirus", "elementary", "breeze", "hicolor"}) {
        ASSERT_TRUE(QDir(icons.path()).mkpath(QLatin1String(theme)));
        QFile index(icons.filePath(QLatin1String(theme) + QStringLiteral("/index.theme")));
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=x\nDirectories=\n");
    }
    const QStringList paths{QStringLiteral("/nonexistent"), icons.path()};
    const struct {
        const char *name;
        pelmora::IconThemeSources sources;
        QString chosen;
    } cases[] = {
        {"the platform theme", {"Papirus", "elementary", "elementary", paths}, "Papirus"},
        {"hicolor is the platform's fallback", {"hicolor", "elementary", "Papirus", paths}, "elementary"},
        {"no platform theme: XSETTINGS", {"", "elementary", "Papirus", paths}, "elementary"},
        {"XSETTINGS names one not installed: GSettings", {"", "Numix", "Papirus", paths}, "Papirus"},
        {"nothing named: an installed breeze", {"", "", "", paths}, "breeze"},
        {"nothing named is installed: an installed breeze", {"Numix", "Numix", "Numix", paths}, "breeze"},
        {"a name with a slash is no theme", {"", "../Papirus", "", paths}, "breeze"},
        {"nothing installed", {"", "Papirus", "Papirus", {QStringLiteral("/nonexistent")}}, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pelmora::chooseIconTheme(c.sources), c.chosen) << c.name;
}

} // namespace DesktopIconThemeTests
