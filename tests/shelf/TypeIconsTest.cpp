// Tiles of files that are not pictures show their type's icon from the desktop's icon theme,
// which the program follows on every desktop: named by the desktop's settings manager
// (XSETTINGS) or by GSettings, not only by a platform theme of Plasma or GNOME.
#include "ShelfViewTestSupport.h"
#include "platform/IconTheme.h"
#include "platform/linux/X11Support.h"
#include "shelf/items/ShelfItemPresentation.h"
#include "tests/support/XvfbServer.h"
#include "tests/support/PumpEvents.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QTest>
#include <QtEndian>

namespace TypeIconsTests {

using namespace shelftest;

constexpr QRgb kTextColour = 0xffd00000, kFolderColour = 0xff0000d0;

// A small theme of the test's own: plain text in red, folders in blue.
void writeTypeIconTheme(const QString &iconsFolder)
{
    const QString root = iconsFolder + QStringLiteral("/pelmora-test-types");
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/64x64/mimetypes")));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/64x64/places")));
    QFile index(root + QStringLiteral("/index.theme"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write("[Icon Theme]\nName=pelmora-test-types\nDirectories=64x64/mimetypes,64x64/places\n\n"
                "[64x64/mimetypes]\nSize=64\nContext=MimeTypes\nType=Fixed\n\n"
                "[64x64/places]\nSize=64\nContext=Places\nType=Fixed\n");
    index.close();
    QImage text(64, 64, QImage::Format_ARGB32);
    text.fill(kTextColour);
    ASSERT_TRUE(text.save(root + QStringLiteral("/64x64/mimetypes/text-plain.png")));
    QImage folder(64, 64, QImage::Format_ARGB32);
    folder.fill(kFolderColour);
    for (const char *name : {"folder", "inode-directory"})
        ASSERT_TRUE(folder.save(root + QStringLiteral("/64x64/places/%1.png").arg(QLatin1String(name))));
}

// A settings manager as an XSETTINGS daemon is one: it owns _XSETTINGS_S0 and keeps the
// settings on its window.
class SettingsManager {
public:
    explicit SettingsManager(const QByteArray &iconTheme)
    {
        m_c = pelmora::x11::openConnection({});
        if (!m_c)
            return;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_window = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const char *const names[] = {"_XSETTINGS_S0", "_XSETTINGS_SETTINGS"};
        const QList<xcb_atom_t> atoms = pelmora::x11::internAtoms(m_c, names);
        const QByteArray blob = settings(iconTheme);
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_window, atoms[1], atoms[1], 8, uint32_t(blob.size()),
                            blob.constData());
        xcb_set_selection_owner(m_c, m_window, atoms[0], XCB_CURRENT_TIME);
        pelmora::x11::roundTrip(m_c);
    }
    ~SettingsManager()
    {
        if (m_c)
            xcb_disconnect(m_c);
    }
    bool ok() const { return m_c != nullptr; }

private:
    // Little-endian, one integer before the string, as GNOME's daemon lays them out.
    static QByteArray settings(const QByteArray &iconTheme)
    {
        QByteArray blob(4, '\0');
        const auto card32 = [&](quint32 v) {
            char b[4];
            qToLittleEndian(v, b);
            blob.append(b, 4);
        };
        const auto named = [&](char type, const QByteArray &name) {
            blob.append(type);
            blob.append('\0');
            blob.append(char(name.size() & 0xff));
            blob.append(char(name.size() >> 8));
            blob.append(name + QByteArray((4 - name.size() % 4) % 4, '\0'));
            card32(1);
        };
        card32(1);
        card32(2);
        named(0, "Net/CursorBlinkTime");
        card32(1200);
        named(1, "Net/IconThemeName");
        card32(quint32(iconTheme.size()));
        blob.append(iconTheme + QByteArray((4 - iconTheme.size() % 4) % 4, '\0'));
        return blob;
    }

    xcb_connection_t *m_c = nullptr;
    xcb_window_t m_window = XCB_NONE;
};

class TypeIconsTest : public ShelfViewFixture {
protected:
    // The colour in the middle of a file's icon, and of its tile's picture once the
    // thumbnail has come.
    void expectTypeColours()
    {
        const QString text = path(QStringLiteral("notes.txt"));
        writeFile(text, "some notes\n");
        const QString folder = path(QStringLiteral("photos"));
        ASSERT_TRUE(QDir().mkpath(folder));
        for (const auto &[file, colour] : {std::pair{text, kTextColour}, std::pair{folder, kFolderColour}}) {
            SCOPED_TRACE(file.toStdString());
            const ShelfItem item = fileItem(file);
            const QImage icon = ShelfItemPresentation::icon(item, nullptr, 1.0);
            ASSERT_FALSE(icon.isNull());
            EXPECT_EQ(icon.pixel(icon.width() / 2, icon.height() / 2), colour) << "a blank card, not the type's icon";

            ShelfItemView tile(item, services());
            ASSERT_TRUE(pumpEventsUntil([&] { return !tile.viewModel()->thumbnail().isNull(); }, 120'000, DeferredDeletes::run));
            const QImage picture = tile.picture();
            EXPECT_EQ(picture.pixel(picture.width() / 2, picture.height() / 2), colour);
        }
    }

    // Qt's own choice as Xvfb without a desktop leaves it, with the test's theme installed.
    void installTheme()
    {
        writeTypeIconTheme(m_icons.path());
        QIcon::setThemeSearchPaths(QStringList{m_icons.path()} + QIcon::themeSearchPaths());
    }

    QTemporaryDir m_icons;
};

TEST_F(TypeIconsTest, TheSettingsManagersThemeIsFollowed)
{
    if (!isXcbTestChild()) {
        // GSettings would name its default, Adwaita: the settings manager comes first.
        expectTheTestPassesOnXvfb({.environment = {{QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory")}}});
        return;
    }
    installTheme();
    SettingsManager manager("pelmora-test-types");
    ASSERT_TRUE(manager.ok());
    EXPECT_EQ(pelmora::followDesktopIconTheme(), QStringLiteral("pelmora-test-types"));
    EXPECT_EQ(QIcon::themeName(), QStringLiteral("pelmora-test-types"));
    expectTypeColours();
}

TEST_F(TypeIconsTest, WithoutASettingsManagerGSettingsNamesTheTheme)
{
    if (!isXcbTestChild()) {
        if (!QFile::exists(QStringLiteral("/usr/share/glib-2.0/schemas/org.gnome.desktop.interface.gschema.xml")))
            GTEST_SKIP() << "the desktop's interface schema is not installed";
        // GSettings' key-file back end keeps the value in a file of the test's own.
        QTemporaryDir config;
        ASSERT_TRUE(QDir(config.path()).mkpath(QStringLiteral("glib-2.0/settings")));
        QFile keyfile(config.filePath(QStringLiteral("glib-2.0/settings/keyfile")));
        ASSERT_TRUE(keyfile.open(QIODevice::WriteOnly));
        keyfile.write("[org/gnome/desktop/interface]\nicon-theme='pelmora-test-types'\n");
        keyfile.close();
        expectTheTestPassesOnXvfb({.environment = {{QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile")},
                                                   {QStringLiteral("XDG_CONFIG_HOME"), config.path()}}});
        return;
    }
    installTheme();
    EXPECT_EQ(pelmora::followDesktopIconTheme(), QStringLiteral("pelmora-test-types"));
    expectTypeColours();

    // Asked later (once the island shows): the theme chosen without it is set meanwhile, and
    // GSettings' own takes over when the answer comes.
    QIcon::setThemeName(QString());
    std::function<void()> question;
    EXPECT_NE(pelmora::followDesktopIconTheme([&](std::function<void()> ask) { question = std::move(ask); }),
              QStringLiteral("pelmora-test-types"));
    ASSERT_TRUE(question);
    QCoreApplication::processEvents();
    EXPECT_NE(QIcon::themeName(), QStringLiteral("pelmora-test-types"));
    question();
    EXPECT_TRUE(pumpEventsUntil([] { return QIcon::themeName() == QStringLiteral("pelmora-test-types"); }, 120'000, DeferredDeletes::run))
        << QIcon::themeName().toStdString();
    expectTypeColours();
}

} // namespace TypeIconsTests
