// The menu entry and the autostart entry that launch-at-login writes, read as a desktop
// reads them: each has its name, generic name and comment in Chinese too, so that a Chinese
// menu shows them in Chinese and its search finds them.
#include "platform/ProgramPaths.h"
#include "platform/linux/XdgAutostart.h"

#include <QTemporaryDir>

#include <glib.h>
#include <gtest/gtest.h>

namespace DesktopEntriesTests {

bool hasChinese(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; });
}

// The value of `key` for `locale` (none: the untranslated one), as GLib picks it.
QString localeString(GKeyFile *file, const char *key, const char *locale)
{
    gchar *value = g_key_file_get_locale_string(file, G_KEY_FILE_DESKTOP_GROUP, key, locale, nullptr);
    const QString text = QString::fromUtf8(value ? value : "");
    g_free(value);
    return text;
}

TEST(DesktopEntries, BothHaveTheirChineseNameGenericNameAndComment)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString autostart = home.filePath(QStringLiteral("autostart/org.pelmora.PelmoraIsland.desktop"));
    pelmora::XdgAutostart login(pelmora::programDataPath(QStringLiteral("autostart/org.pelmora.PelmoraIsland.desktop")),
                                autostart, QStringLiteral("pelmora-island"));
    ASSERT_TRUE(login.setEnabled(true).has_value());

    for (const QString &path : {QStringLiteral(PELMORA_MENU_ENTRY), autostart}) {
        SCOPED_TRACE(path.toStdString());
        GKeyFile *file = g_key_file_new();
        GError *error = nullptr;
        ASSERT_TRUE(g_key_file_load_from_file(file, path.toUtf8().constData(), G_KEY_FILE_KEEP_TRANSLATIONS, &error))
            << (error ? error->message : "");
        for (const char *key : {"Name", "GenericName", "Comment"}) {
            SCOPED_TRACE(key);
            const QString english = localeString(file, key, nullptr), chinese = localeString(file, key, "zh_CN");
            EXPECT_FALSE(english.isEmpty());
            EXPECT_FALSE(hasChinese(english)) << english.toStdString();
            EXPECT_TRUE(hasChinese(chinese)) << chinese.toStdString();
        }
        g_key_file_free(file);
    }
}

} // namespace DesktopEntriesTests
