// The real program's start on a private display, buses and folders: the island shows
// first and the rest follows (the start line comes after the island's window was mapped);
// a start that changes nothing writes nothing (the shelf's file keeps its inode, time and
// bytes, however long the shelf), and the shelf it read is the shelf it shows.
#include "tests/support/DBusDaemon.h"
#include "tests/support/HelperFixtures.h"
#include "tests/support/XvfbServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <sys/stat.h>

namespace ProgramStartTests {

struct FileStamp {
    ino_t inode = 0;
    timespec modified{};
    QByteArray bytes;
};

FileStamp stampOf(const QString &path)
{
    struct stat st {};
    FileStamp stamp;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return stamp;
    stamp.inode = st.st_ino;
    stamp.modified = st.st_mtim;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        stamp.bytes = file.readAll();
    return stamp;
}

// A shelf of `count` text items, as the store writes it.
QByteArray shelfOf(int count)
{
    QByteArray json = "[";
    for (int i = 0; i < count; ++i) {
        json += i ? ",\n" : "\n";
        json += "    {\n        \"id\": \"" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1()
                + "\",\n        \"kind\": {\n            \"type\": \"text\",\n            \"value\": \"item "
                + QByteArray::number(i) + "\"\n        },\n        \"isTemporary\": false\n    }";
    }
    return json + "\n]\n";
}

// Whether a window titled `title` is mapped on the display now.
bool mappedWindowTitled(const QString &display, const QByteArray &title)
{
    xcb_connection_t *c = xcb_connect(display.toLatin1().constData(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    bool found = false;
    if (auto *tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr)) {
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            auto *attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            free(attributes);
            if (!viewable)
                continue;
            if (auto *name = xcb_get_property_reply(
                    c, xcb_get_property(c, 0, children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr)) {
                found = QByteArray(static_cast<const char *>(xcb_get_property_value(name)),
                                   xcb_get_property_value_length(name))
                        == title;
                free(name);
            }
        }
        free(tree);
    }
    xcb_disconnect(c);
    return found;
}

// Whether another client holds a grab of the volume-up key on the root window: our own try
// to grab it then fails.
bool volumeUpKeyGrabbedElsewhere(const QString &display)
{
    xcb_connection_t *c = xcb_connect(display.toLatin1().constData(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(c);
    xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, 0x1008FF13); // XF86AudioRaiseVolume
    bool grabbed = false;
    if (codes && codes[0] != XCB_NO_SYMBOL) {
        xcb_generic_error_t *error = xcb_request_check(
            c, xcb_grab_key_checked(c, 1, root, 0, codes[0], XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        grabbed = error != nullptr;
        free(error);
    }
    free(codes);
    xcb_key_symbols_free(symbols);
    xcb_disconnect(c);
    return grabbed;
}

class ProgramStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_x.isRunning()) << qPrintable(m_x.errorString());
        ASSERT_TRUE(m_bus.isRunning()) << qPrintable(m_bus.errorString());
        ASSERT_TRUE(m_systemBus.isRunning()) << qPrintable(m_systemBus.errorString());
        for (const char *sub : {"home", "config/PelmoraIsland", "data/PelmoraIsland/Shelf", "cache", "runtime"})
            ASSERT_TRUE(QDir(m_folder.path()).mkpath(QString::fromLatin1(sub)));
        QFile::setPermissions(m_folder.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // A later start: the first one is done and has left its marks.
        QFile preferences(m_folder.filePath(QStringLiteral("config/PelmoraIsland/preferences.json")));
        ASSERT_TRUE(preferences.open(QIODevice::WriteOnly));
        preferences.write(R"({"firstLaunch": false, "didClearLegacyURLCache_v1": true})");
    }

    QString shelfFile() const { return m_folder.filePath(QStringLiteral("data/PelmoraIsland/Shelf/items.json")); }

    // Runs the program until its start line (and `ready`, when given, answers true), then quits
    // it; its output. The program must end by itself, with status 0.
    QString startAndQuit(const std::function<bool()> &ready = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString &name : env.keys())
            if (name.startsWith(QLatin1String("XDG_")) || name.startsWith(QLatin1String("PULSE_")))
                env.remove(name);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), m_x.displayName());
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress.isEmpty() ? m_bus.address() : m_busAddress);
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_systemBus.address());
        env.insert(QStringLiteral("HOME"), m_folder.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_folder.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_folder.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_folder.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_folder.filePath(QStringLiteral("runtime")));
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(PELMORA_ISLAND_PROGRAM), QStringList{});
        if (!program.waitForStarted(120'000))
            return QStringLiteral("(did not start)");
        QString output;
        // Generous: a sanitized build reading a long shelf on a busy machine takes its time.
        QElapsedTimer timer;
        timer.start();
        while (!output.contains(QLatin1String(" started on ")) && program.state() == QProcess::Running
               && timer.elapsed() < 240'000) {
            program.waitForReadyRead(100);
            output += QString::fromUtf8(program.readAll());
            if (!m_mappedBeforeStartLine && !output.contains(QLatin1String(" started on ")))
                m_mappedBeforeStartLine = mappedWindowTitled(m_x.displayName(), "Pelmora Island");
            if (m_quitOnceShown && m_mappedBeforeStartLine)
                break;
        }
        if (ready)
            m_ready = QTest::qWaitFor(ready, 120'000);
        if (program.state() == QProcess::Running) {
            program.terminate();
            EXPECT_TRUE(program.waitForFinished(120'000));
        }
        output += QString::fromUtf8(program.readAll());
        // Another instance of this user makes it leave at once, as it should.
        if (!output.contains(QLatin1String("is already running"))) {
            EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "the program did not quit cleanly";
            EXPECT_EQ(program.exitCode(), 0) << "the program did not quit cleanly";
        }
        return output;
    }

    XvfbServer m_x{QSize(1280, 800)};
    DBusDaemon m_bus;
    DBusDaemon m_systemBus;
    QTemporaryDir m_folder;
    bool m_mappedBeforeStartLine = false;
    bool m_ready = false;
    // Quit as soon as the island shows, while the rest of the start is still under way.
    bool m_quitOnceShown = false;
    // The session bus the program is given, when not the fixture's own.
    QString m_busAddress;
};

TEST_F(ProgramStart, ShowsTheIslandFirstAndWritesNothingWhenNothingChanged)
{
    {
        QFile shelf(shelfFile());
        ASSERT_TRUE(shelf.open(QIODevice::WriteOnly));
        shelf.write(shelfOf(10'000));
    }
    QFile::setPermissions(shelfFile(), QFile::ReadOwner | QFile::WriteOwner);
    const FileStamp before = stampOf(shelfFile());
    QTest::qWait(20); // a rewrite now would show in the time stamp

    // A session bus where the helper can start: the brightness read that follows the start
    // line starts it, and the program is quit only after that.
    HelperServiceFolder services({}, {});
    DBusDaemon bus({services.path()});
    ASSERT_TRUE(bus.isRunning()) << qPrintable(bus.errorString());
    const QDBusConnection watcher = bus.connect(QStringLiteral("watcher"));
    m_busAddress = bus.address();
    const QString output = startAndQuit([&] { return helperRunning(watcher); });
    stopHelper(watcher);
    if (output.contains(QLatin1String("is already running")))
        GTEST_SKIP() << "another Pelmora Island of this user runs on this machine";
    ASSERT_TRUE(output.contains(QStringLiteral("✅ Pelmora Island"))) << qPrintable(output);
    EXPECT_TRUE(m_mappedBeforeStartLine) << "the start line came before the island showed";
    EXPECT_TRUE(m_ready) << "the brightness was never read\n" << qPrintable(output);

    const FileStamp after = stampOf(shelfFile());
    EXPECT_EQ(after.inode, before.inode) << "items.json was replaced";
    EXPECT_EQ(after.modified.tv_sec, before.modified.tv_sec);
    EXPECT_EQ(after.modified.tv_nsec, before.modified.tv_nsec);
    EXPECT_EQ(after.bytes, before.bytes);
    EXPECT_FALSE(output.contains(QLatin1String("Failed to save shelf items"))) << qPrintable(output);
}

// Quit while the start is still reading a long shelf: the program ends in order, and the
// shelf's file is as it was.
TEST_F(ProgramStart, QuitsInOrderInTheMiddleOfItsStart)
{
    {
        QFile shelf(shelfFile());
        ASSERT_TRUE(shelf.open(QIODevice::WriteOnly));
        shelf.write(shelfOf(10'000));
    }
    const QByteArray before = stampOf(shelfFile()).bytes;
    m_quitOnceShown = true;
    const QString output = startAndQuit();
    if (output.contains(QLatin1String("is already running")))
        GTEST_SKIP() << "another Pelmora Island of this user runs on this machine";
    EXPECT_TRUE(m_mappedBeforeStartLine) << qPrintable(output);
    EXPECT_TRUE(output.contains(QLatin1String("quits (signal 15)"))) << qPrintable(output);
    EXPECT_EQ(stampOf(shelfFile()).bytes, before);
}

// With the media keys taken from the desktop (the helper trusts the island on X11), quitting
// gives them back and ends cleanly.
TEST_F(ProgramStart, QuitsCleanlyWithTheMediaKeysTaken)
{
    HelperServiceFolder services({}, {});
    DBusDaemon bus({services.path()});
    ASSERT_TRUE(bus.isRunning()) << qPrintable(bus.errorString());
    ASSERT_TRUE(setActivationEnvironment(bus.connect(QStringLiteral("setup")),
                                         {{QStringLiteral("DISPLAY"), m_x.displayName()},
                                          {QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11")}}));
    m_busAddress = bus.address();
    {
        QFile preferences(m_folder.filePath(QStringLiteral("config/PelmoraIsland/preferences.json")));
        ASSERT_TRUE(preferences.open(QIODevice::WriteOnly | QIODevice::Truncate));
        preferences.write(R"({"firstLaunch": false, "didClearLegacyURLCache_v1": true, "hudReplacement": true})");
    }
    const QString output = startAndQuit([this] { return volumeUpKeyGrabbedElsewhere(m_x.displayName()); });
    if (output.contains(QLatin1String("is already running")))
        GTEST_SKIP() << "another Pelmora Island of this user runs on this machine";
    EXPECT_TRUE(m_ready) << "the media keys were never taken\n" << qPrintable(output);
}

// The command line answers without a display and without starting an island; with no X
// display the program says so in one line and fails, where Qt would abort.
TEST(ProgramCommandLine, HelpVersionAndNoDisplay)
{
    struct Case {
        const char *name;
        QStringList arguments;
        QString display; // "unset": no DISPLAY at all
        QString wayland; // WAYLAND_DISPLAY, when set
        int status;
        QString says;
    };
    const Case cases[] = {
        {"help", {QStringLiteral("--help")}, QStringLiteral("unset"), {}, 0, QStringLiteral("--replace")},
        {"version", {QStringLiteral("--version")}, QStringLiteral("unset"), {}, 0,
         QStringLiteral("Pelmora Island " PELMORA_VERSION)},
        {"no display", {}, QStringLiteral("unset"), {}, 1, QStringLiteral("no X display: DISPLAY is not set")},
        {"a display that is not there", {}, QStringLiteral(":9731"), {}, 1,
         QStringLiteral("no X display: cannot open :9731")},
        {"a Wayland session without XWayland", {}, QStringLiteral("unset"), QStringLiteral("wayland-9731"), 1,
         QStringLiteral("no X display: this Wayland session has no XWayland")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        if (!c.wayland.isEmpty())
            env.insert(QStringLiteral("WAYLAND_DISPLAY"), c.wayland);
        if (c.display == QLatin1String("unset"))
            env.remove(QStringLiteral("DISPLAY"));
        else
            env.insert(QStringLiteral("DISPLAY"), c.display);
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(PELMORA_ISLAND_PROGRAM), c.arguments);
        ASSERT_TRUE(program.waitForFinished(120'000)) << "it started an island";
        const QString output = QString::fromLocal8Bit(program.readAll());
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(program.exitCode(), c.status) << output.toStdString();
        EXPECT_TRUE(output.contains(c.says)) << output.toStdString();
        EXPECT_FALSE(output.contains(QLatin1String("Reinstalling"))) << output.toStdString();
    }
}

} // namespace ProgramStartTests
