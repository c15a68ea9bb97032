// The real program's start on a private display, buses and folders: the island shows
// first and the rest follows (the start line comes after the island's window was mapped);
// a start that changes nothing writes nothing (the shelf's file keeps its inode, time and
// bytes, however long the shelf), and the shelf it read is the shelf it shows.
#include "platform/linux/X11Support.h"
#include "shelf/files/BookmarkHelpers.h"
#include "shelf/items/ShelfPersistenceService.h"
#include "tests/support/DBusDaemon.h"
#include "tests/support/FindWindow.h"
#include "tests/support/HelperFixtures.h"
#include "tests/support/OpenboxProcess.h"
#include "tests/support/PeerProgram.h"
#include "tests/support/PicomProcess.h"
#include "tests/support/PulseAudioServer.h"
#include "tests/support/XTestPointer.h"
#include "tests/support/XvfbServer.h"
#include "tests/support/PumpEvents.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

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

// Where a window is on the screen and how large, as the server has it.
QRect screenGeometryOf(const QString &display, xcb_window_t window)
{
    xcb_connection_t *c = xcb_connect(display.toLatin1().constData(), nullptr);
    QRect rect;
    if (!xcb_connection_has_error(c)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        auto *geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
        auto *at = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr);
        if (geometry && at)
            rect = QRect(at->dst_x, at->dst_y, geometry->width, geometry->height);
        free(geometry);
        free(at);
    }
    xcb_disconnect(c);
    return rect;
}

// Whether the window's input shape takes the point (window coordinates) now.
bool inputShapeContains(const QString &display, xcb_window_t window, QPoint point)
{
    xcb_connection_t *c = xcb_connect(display.toLatin1().constData(), nullptr);
    bool contains = false;
    if (!xcb_connection_has_error(c)) {
        if (auto *reply = xcb_shape_get_rectangles_reply(
                c, xcb_shape_get_rectangles(c, window, XCB_SHAPE_SK_INPUT), nullptr)) {
            const xcb_rectangle_t *r = xcb_shape_get_rectangles_rectangles(reply);
            for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply) && !contains; ++i)
                contains = QRect(r[i].x, r[i].y, r[i].width, r[i].height).contains(point);
            free(reply);
        }
    }
    xcb_disconnect(c);
    return contains;
}

// The paths of the files a process has mapped now, each once.
QStringList mappedPaths(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    QStringList paths;
    if (!maps.open(QIODevice::ReadOnly))
        return paths;
    for (const QByteArray &line : maps.readAll().split('\n'))
        if (const qsizetype slash = line.indexOf('/'); slash >= 0)
            if (const QString path = QString::fromLocal8Bit(line.mid(slash)); !paths.contains(path))
                paths.append(path);
    return paths;
}

// The file names of the shared objects a process has mapped now.
QStringList mappedObjects(qint64 pid)
{
    QStringList names;
    for (const QString &path : mappedPaths(pid))
        if (const QString name = QFileInfo(path).fileName(); name.contains(QLatin1String(".so")) && !names.contains(name))
            names.append(name);
    return names;
}

// Whether a child of the process plays a sound now.
bool soundPlayerRuns(qint64 pid)
{
    for (const QString &task : QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(QStringLiteral("/proc/%1/task/%2/children").arg(pid).arg(task));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &child : children.readAll().split(' ')) {
            // "pid (comm) state ...": one that has ended and waits to be reaped runs no more.
            QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(child.trimmed())));
            if (child.trimmed().isEmpty() || !stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();
            const qsizetype close = line.lastIndexOf(')');
            if (line.contains("(pelmora-sound") && close > 0 && line.mid(close + 2, 1) != "Z")
                return true;
        }
    }
    return false;
}

// The font files and font caches a process has mapped now.
QStringList mappedFontFiles(qint64 pid)
{
    QStringList fonts = mappedPaths(pid);
    fonts.removeIf([](const QString &path) {
        return !path.contains(QLatin1String("/fonts/")) && !path.contains(QLatin1String("/fontconfig/"));
    });
    return fonts;
}

// The names of a process's threads now.
QStringList threadNames(qint64 pid)
{
    QStringList names;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + u'/' + task + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly))
            names.append(QString::fromUtf8(comm.readAll().trimmed()));
    }
    return names;
}

// Pixels of the window's own contents brighter than mid-grey, in `area` (window coordinates).
int brightPixels(const QString &display, xcb_window_t window, QRect area)
{
    xcb_connection_t *c = xcb_connect(display.toLatin1().constData(), nullptr);
    int bright = 0;
    if (!xcb_connection_has_error(c)) {
        if (auto *image = xcb_get_image_reply(c,
                                              xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, area.x(), area.y(),
                                                            area.width(), area.height(), ~0u),
                                              nullptr)) {
            // 24 and 32 bit depths both come as 4 bytes a pixel, blue first.
            const uint8_t *pixels = xcb_get_image_data(image);
            const int length = xcb_get_image_data_length(image);
            for (int i = 0; i + 3 < length; i += 4)
                bright += (pixels[i] + pixels[i + 1] + pixels[i + 2]) / 3 > 128;
            free(image);
        }
    }
    xcb_disconnect(c);
    return bright;
}

// A program of the tests' on the display, as an X11 client.
QProcessEnvironment onDisplay(const QString &display)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), display);
    return environment;
}

// The tests' drag source program on the display: a file dragged as a file manager does.
class FileDragSource : public PeerProgram {
public:
    FileDragSource(const QString &display, QPoint at, const QString &file)
        : PeerProgram(QStringLiteral(PELMORA_DRAG_SOURCE_PROGRAM),
                      {QString::number(at.x()), QString::number(at.y()), file, QStringLiteral("a note")},
                      onDisplay(display))
    {
    }
};

// Small moves about `at` until `done` holds, within a generous bound: a drag's source tells
// a target where it is, and hears its answer, only when the pointer moves.
bool nudgeUntil(const std::function<void(QPoint)> &moveTo, QPoint at, const std::function<bool()> &done)
{
    int nudges = 0;
    QElapsedTimer sinceNudge;
    sinceNudge.start();
    return pumpEventsUntil(
        [&] {
            if (done())
                return true;
            if (sinceNudge.elapsed() >= 30) {
                moveTo(at + QPoint(++nudges % 2, 0));
                sinceNudge.restart();
            }
            return false;
        },
        60'000, DeferredDeletes::run);
}

// Whether a drag's source has its target's yes by now: the last answer it told of would do
// something. `yes` carries what it told before; false for a drag that begins.
bool hasTheYes(PeerProgram &source, bool &yes)
{
    while (const std::optional<QString> answer = source.takeLine(QStringLiteral("accepted ")))
        yes = *answer != QLatin1String("accepted none");
    return yes;
}

// Once the island shows: the file of `source` dragged onto it, as a hand would, until the
// drop lands (a drop the island was not ready for yet is made again). `ended` is how the
// source says its drag ended.
bool dropOnTheIsland(const QString &display, FileDragSource &source, XTestPointer &pointer, QString &dragEnded)
{
    const xcb_window_t island = findWindow(display, {.name = "Pelmora Island"});
    if (island == XCB_NONE)
        return false;
    const QRect window = screenGeometryOf(display, island);
    if (window.isEmpty())
        return false;
    const QPoint inWindow(window.width() / 2, window.height() * 3 / 5);
    // A drag made again waits until the island let go of the one before: their drag
    // messages must not meet in its queue. Only while the island holds a drag does its
    // input reach the window's corner.
    const QPoint corner(2, window.height() - 2);
    (void)pumpEventsUntil([&] { return !inputShapeContains(display, island, corner); }, 60'000, DeferredDeletes::run);
    const QPoint start(150, 550);
    pointer.moveTo(start);
    bool yes = false;
    (void)hasTheYes(source, yes); // what it told of a drag before
    yes = false;
    pointer.press();
    if (source.waitForLine(QStringLiteral("dragging")).isEmpty())
        return false;
    const auto moveTo = [&](QPoint at) { pointer.moveTo(at); };
    pointer.glide(start, window.topLeft() + inWindow, 16, [] { drainEventLoop(); });
    (void)nudgeUntil(moveTo, window.topLeft() + inWindow, [&] { return inputShapeContains(display, island, inWindow); });
    (void)nudgeUntil(moveTo, window.topLeft() + inWindow, [&] { return hasTheYes(source, yes); });
    pointer.release();
    dragEnded = source.waitForLine(QStringLiteral("finished"));
    return dragEnded == QLatin1String("finished copy") || dragEnded == QLatin1String("finished move")
           || dragEnded == QLatin1String("finished link");
}

// `count` text files in `folder` as shelf items, as a drop would have made them.
QList<ShelfItem> fileItems(const QString &folder, int count)
{
    QList<ShelfItem> items;
    for (int i = 0; i < count; ++i) {
        const QString path = folder + QStringLiteral("/note-%1.txt").arg(i, 3, 10, QLatin1Char('0'));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write("a note of the user's\n");
        file.close();
        const auto bookmark = BookmarkHelpers::create(path);
        if (!bookmark)
            return {};
        ShelfItem item;
        item.kind = ShelfItemKind::file(*bookmark);
        items.append(item);
    }
    return items;
}

// The lines of a program's output that say something.
QStringList linesOf(const QString &output)
{
    QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    lines.removeIf([](const QString &line) { return line.trimmed().isEmpty(); });
    return lines;
}

class ProgramStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_x.isRunning()) << qPrintable(m_x.errorString());
        ASSERT_TRUE(m_bus.isRunning()) << qPrintable(m_bus.errorString());
        ASSERT_TRUE(m_systemBus.isRunning()) << qPrintable(m_systemBus.errorString());
        for (const char *sub : {"home", "config/PelmoraIsland", "data/PelmoraIsland/Shelf", "cache", "runtime", "tmp"})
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
    QString startAndQuit(const std::function<bool()> &ready = {}, const QStringList &arguments = {})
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
        // Its own temporary folder: another island started beside it (another test) sweeps the
        // shared one's promise folders at its start, this one's among them.
        env.insert(QStringLiteral("TMPDIR"), m_folder.filePath(QStringLiteral("tmp")));
        // What the machine running the tests asks for is not what a user's start shows.
        env.remove(QStringLiteral("QT_LOGGING_RULES"));
        for (auto variable = m_environment.cbegin(); variable != m_environment.cend(); ++variable)
            env.insert(variable.key(), variable.value());
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(PELMORA_ISLAND_PROGRAM), arguments);
        if (!program.waitForStarted(120'000))
            return QStringLiteral("(did not start)");
        m_pid = program.processId();
        QString output;
        // Generous: a sanitized build reading a long shelf on a busy machine takes its time.
        QElapsedTimer timer;
        timer.start();
        while (!output.contains(QLatin1String(" started on ")) && program.state() == QProcess::Running
               && timer.elapsed() < 240'000) {
            program.waitForReadyRead(100);
            output += QString::fromUtf8(program.readAll());
            // Also on the turn that brings the start line: by the time it is written the island
            // shows, and a window mapped between the two reads must not count against it.
            if (!m_mappedBeforeStartLine)
                m_mappedBeforeStartLine = findWindow(m_x.displayName(), {.name = "Pelmora Island"}) != XCB_NONE;
            if (m_quitOnceShown && m_mappedBeforeStartLine)
                break;
        }
        if (ready) {
            m_ready = pumpEventsUntil(
                [&] {
                    output += QString::fromUtf8(program.readAll());
                    m_output = output;
                    return ready();
                },
                120'000, DeferredDeletes::run);
        }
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
    // Variables the program gets beside the fixture's.
    QMap<QString, QString> m_environment;
    // What the program has said so far, while `ready` is asked.
    QString m_output;
    // The running program's process.
    qint64 m_pid = 0;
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
    // A rewrite from now on would show in the time stamp: the file system's clock has moved on.
    const QString probe = m_folder.filePath(QStringLiteral("clock-probe"));
    ASSERT_TRUE(pumpEventsUntil([&] {
        QFile written(probe);
        if (!written.open(QIODevice::WriteOnly) || written.write("x") != 1)
            return false;
        written.close();
        const timespec now = stampOf(probe).modified;
        return now.tv_sec > before.modified.tv_sec
               || (now.tv_sec == before.modified.tv_sec && now.tv_nsec > before.modified.tv_nsec);
    }));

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
    // The island says in a routine line when it has taken the keys. (Probing by grabbing a key
    // from another client would take it from under the island's own grab, which is refused and
    // not tried again.)
    m_environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("pelmora.indicators.debug=true"));
    bool volumeLoaded = false;
    const QString output = startAndQuit([&] {
        if (!m_output.contains(QLatin1String("Media keys taken")))
            return false;
        // The keys step the volume: its module is there for them.
        volumeLoaded = mappedObjects(m_pid).contains(QStringLiteral("pelmora-audio-pulse.so"));
        return true;
    });
    if (output.contains(QLatin1String("is already running")))
        GTEST_SKIP() << "another Pelmora Island of this user runs on this machine";
    EXPECT_TRUE(m_ready) << "the media keys were never taken\n" << qPrintable(output);
    EXPECT_TRUE(volumeLoaded) << "the media keys were taken without the volume's module";
}

// A day's routine says next to nothing: a start with a shelf of 200 files (each a tile with
// its thumbnail) and a file dropped from another program write a handful of lines, none of
// them naming a file of the user's.
TEST_F(ProgramStart, AShelfOfFilesAndADropWriteAHandfulOfLines)
{
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const QList<ShelfItem> items = fileItems(files.path(), 200);
    ASSERT_EQ(items.size(), 200);
    ShelfPersistenceService store(QFileInfo(shelfFile()).path());
    store.save(items);
    ASSERT_TRUE(QFile::exists(shelfFile()));
    const QString dropped = files.filePath(QStringLiteral("dropped report.txt"));
    {
        QFile file(dropped);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("dropped\n");
    }
    // Counted from the file as it is, without a store of our own: a store that loads tidies
    // the folder, and would take the program's save from under it.
    const auto stored = [&] {
        QFile file(shelfFile());
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).array().size() : qsizetype(-1);
    };

    const QString display = m_x.displayName();
    FileDragSource source(display, QPoint(100, 500), dropped);
    ASSERT_EQ(source.waitForLine(QStringLiteral("ready")), QStringLiteral("ready"));
    XTestPointer pointer(display);
    ASSERT_TRUE(pointer.ok());
    QString dragEnded;
    const auto dropOnTheIsland = [&] { return ::ProgramStartTests::dropOnTheIsland(display, source, pointer, dragEnded); };
    bool droppedOnce = false;
    const QString output = startAndQuit([&] {
        if (!droppedOnce)
            droppedOnce = dropOnTheIsland();
        return droppedOnce && stored() == 201;
    });
    if (output.contains(QLatin1String("is already running")))
        GTEST_SKIP() << "another Pelmora Island of this user runs on this machine";
    EXPECT_TRUE(droppedOnce) << qPrintable(dragEnded);
    EXPECT_TRUE(m_ready) << "the drop never reached the shelf's file";

    const QStringList lines = linesOf(output);
    EXPECT_LE(lines.size(), 5) << qPrintable(output);
    EXPECT_FALSE(output.contains(files.path())) << qPrintable(output);
    EXPECT_FALSE(output.contains(QLatin1String("ALSA lib"))) << qPrintable(output);
    EXPECT_FALSE(output.contains(QLatin1String("QObject::"))) << qPrintable(output);
}

// A drag from another program towards the top centre of the screen that never touches the
// closed island, on a desktop with a window manager: the island opens on the shelf before
// the hand arrives, and a drop on its panel lands on the shelf. The hand moves the pointer as
// a device does, or as a program that warps it (a remote-control tool) does; the source is a
// toolkit's drag, which grabs the pointer, of a file or of a file it only promises.
struct TowardsTheIslandCase {
    const char *name;
    bool warped;
    bool composited;
    bool promised;
};

class ProgramDragTowardsTheIsland : public ProgramStart, public ::testing::WithParamInterface<TowardsTheIslandCase> {};

TEST_P(ProgramDragTowardsTheIsland, OpensOnTheShelfBeforeTheHandArrivesAndTakesTheDrop)
{
    const TowardsTheIslandCase &c = GetParam();
    OpenboxProcess openbox(m_x);
    ASSERT_TRUE(openbox.isRunning()) << qPrintable(openbox.output());
    std::optional<PicomProcess> picom;
    if (c.composited) {
        picom.emplace(m_x);
        ASSERT_TRUE(picom->isRunning()) << qPrintable(picom->output());
    }
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const QString dropped = files.filePath(QStringLiteral("dropped.txt"));
    {
        QFile file(dropped);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("dropped\n");
    }
    const QString display = m_x.displayName();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), display);
    const QStringList arguments = c.promised ? QStringList{QStringLiteral("100"), QStringLiteral("500"),
                                                           QStringLiteral("notes.txt"), QStringLiteral("S"),
                                                           QStringLiteral("promised words")}
                                             : QStringList{QStringLiteral("100"), QStringLiteral("500"), dropped,
                                                           QStringLiteral("a note")};
    PeerProgram source(QString::fromUtf8(c.promised ? PELMORA_PROMISE_SOURCE_PROGRAM : PELMORA_DRAG_SOURCE_PROGRAM),
                       arguments, environment);
    ASSERT_EQ(source.waitForLine(QStringLiteral("ready")), QStringLiteral("ready"));
    XTestPointer pointer(display);
    ASSERT_TRUE(pointer.ok());
    xcb_connection_t *warper = pelmora::x11::openConnection(display);
    ASSERT_NE(warper, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(warper)).data->root;
    const auto moveTo = [&](QPoint at) {
        if (c.warped) {
            xcb_warp_pointer(warper, XCB_NONE, root, 0, 0, 0, 0, int16_t(at.x()), int16_t(at.y()));
            pelmora::x11::roundTrip(warper);
        } else {
            pointer.moveTo(at);
        }
    };
    const auto stored = [&] {
        QFile file(shelfFile());
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).array().size() : qsizetype(0);
    };

    bool openedBeforeArrival = false;
    QString dragEnded;
    bool tried = false;
    const auto dragTowardsTheIsland = [&] {
        tried = true;
        const xcb_window_t island = findWindow(display, {.name = "Pelmora Island"});
        const QRect window = island == XCB_NONE ? QRect() : screenGeometryOf(display, island);
        if (window.isEmpty())
            return;
        // The shelf's drop area on the open island's panel, right of its share field and
        // below the header; the closed pill is far above it.
        const QPoint onPanel(window.width() * 2 / 3, 100);
        const QPoint target = window.topLeft() + onPanel;
        const QPoint start(150, 550);
        moveTo(start);
        bool yes = false;
        pointer.press();
        if (source.waitForLine(QStringLiteral("dragging")).isEmpty())
            return;
        // Up to the lower edge of the open island's place, as a hand moves, and no further
        // until the island has opened there.
        const QPoint approach(target.x(), window.top() + 170);
        constexpr int steps = 20;
        for (int i = 1; i <= steps; ++i)
            moveTo(start + (approach - start) * i / steps);
        openedBeforeArrival =
            nudgeUntil(moveTo, approach, [&] { return inputShapeContains(display, island, onPanel); });
        for (int i = 1; i <= 5; ++i)
            moveTo(approach + (target - approach) * i / 5);
        (void)nudgeUntil(moveTo, target, [&] { return hasTheYes(source, yes); });
        pointer.release();
        dragEnded = source.waitForLine(QStringLiteral("finished"));
        // On a busy machine the source may let go before the island's yes reached it: the
        // island is open by now, and the drop is made again straight onto its panel.
        for (int again = 0; openedBeforeArrival && dragEnded == QLatin1String("finished none") && again < 3; ++again) {
            moveTo(start);
            (void)hasTheYes(source, yes); // what it told of the drag before
            yes = false;
            pointer.press();
            if (source.waitForLine(QStringLiteral("dragging")).isEmpty())
                return;
            for (int i = 1; i <= steps; ++i)
                moveTo(start + (target - start) * i / steps);
            (void)nudgeUntil(moveTo, target, [&] { return hasTheYes(source, yes); });
            pointer.release();
            dragEnded = source.waitForLine(QStringLiteral("finished"));
        }
    };
    const QString output = startAndQuit([&] {
        if (!tried)
            dragTowardsTheIsland();
        return stored() == 1 || !openedBeforeArrival;
    });
    xcb_disconnect(warper);
    if (output.contains(QLatin1String("is already running")))
        GTEST_SKIP() << "another Pelmora Island of this user runs on this machine";
    EXPECT_TRUE(openedBeforeArrival) << "the island never opened to the drag";
    EXPECT_EQ(dragEnded, QStringLiteral("finished copy"));
    EXPECT_EQ(stored(), 1) << qPrintable(output);
}

INSTANTIATE_TEST_SUITE_P(
    Drags, ProgramDragTowardsTheIsland,
    ::testing::Values(TowardsTheIslandCase{"ByHand", false, false, false},
                      TowardsTheIslandCase{"ByHandComposited", false, true, false},
                      TowardsTheIslandCase{"ByWarps", true, false, false},
                      TowardsTheIslandCase{"PromisedByWarpsComposited", true, true, true}),
    [](const ::testing::TestParamInfo<TowardsTheIslandCase> &info) { return std::string(info.param.name); });

// The routine lines are there when asked for, by the switch or by the logging rules, one
// subsystem's alone when its category is named (the shelf says which of its items it could
// not read).
TEST_F(ProgramStart, VerboseOrTheLoggingRulesShowTheRoutineLines)
{
    struct Case {
        const char *name;
        QStringList arguments;
        QString rules;
        bool shown;
    };
    const Case cases[] = {
        {"--verbose", {QStringLiteral("--verbose")}, {}, true},
        {"QT_LOGGING_RULES", {}, QStringLiteral("pelmora.*.debug=true"), true},
        {"the shelf's category", {}, QStringLiteral("pelmora.shelf.debug=true"), true},
        {"another category", {}, QStringLiteral("pelmora.media.debug=true"), false},
        {"neither", {}, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_environment.clear();
        if (!c.rules.isEmpty())
            m_environment.insert(QStringLiteral("QT_LOGGING_RULES"), c.rules);
        // A shelf with an item that cannot be read: the shelf says so for the item in a
        // routine line (its count is said in any case). The start sets the shelf right, so it
        // is written again for every case.
        QFile shelf(shelfFile());
        ASSERT_TRUE(shelf.open(QIODevice::WriteOnly | QIODevice::Truncate));
        shelf.write(R"(["not an item"])");
        shelf.close();
        const QString output = startAndQuit({}, c.arguments);
        if (output.contains(QLatin1String("is already running")))
            GTEST_SKIP() << "another Pelmora Island of this user runs on this machine";
        ASSERT_TRUE(output.contains(QLatin1String(" started on "))) << qPrintable(output);
        EXPECT_EQ(output.contains(QLatin1String("Failed to decode shelf item at index 0")), c.shown)
            << qPrintable(output);
    }
}

// The closed island at rest has mapped none of the libraries that only some features want
// (the visualizer's player, GIO, a device library, the network stack) and runs no thread of
// the file search: they come with their features. Its panel
// is made as it first opens, and a click on the island shows it.
TEST_F(ProgramStart, AtRestMapsNoFeaturesLibrariesAndItsFirstOpeningShowsThePanel)
{
    const QString display = m_x.displayName();
    XTestPointer pointer(display);
    ASSERT_TRUE(pointer.ok());
    QStringList atRest;
    QStringList fontsAtRest;
    QStringList threadsAtRest;
    int closedBright = -1;
    int openBright = -1;
    xcb_window_t island = XCB_NONE;
    QRect window;
    QRect body; // below the island's top row, in the window
    // The start's last step says so in a routine line.
    m_environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("pelmora.shell.debug=true"));
    const QString output = startAndQuit([&] {
        if (atRest.isEmpty()) {
            if (!m_output.contains(QLatin1String("Start-up done")))
                return false;
            atRest = mappedObjects(m_pid);
            fontsAtRest = mappedFontFiles(m_pid);
            threadsAtRest = threadNames(m_pid);
            island = findWindow(display, {.name = "Pelmora Island"});
            window = screenGeometryOf(display, island);
            if (window.isEmpty())
                return false;
            body = QRect(window.width() / 4, 50, window.width() / 2, window.height() - 70);
            closedBright = brightPixels(display, island, body);
            // A click on the closed island opens it.
            pointer.moveTo(window.topLeft() + QPoint(window.width() / 2 - 2, 8));
            pointer.moveTo(window.topLeft() + QPoint(window.width() / 2, 10));
            pointer.press();
            pointer.release();
            return false;
        }
        openBright = brightPixels(display, island, body);
        return openBright > 200;
    });
    if (output.contains(QLatin1String("is already running")))
        GTEST_SKIP() << "another Pelmora Island of this user runs on this machine";
    ASSERT_FALSE(atRest.isEmpty()) << "the start never ended: " << qPrintable(output);
    // The volume is wanted only with the media keys taken, which a default start does not.
    for (const char *library : {"librlottie", "libgio-2.0", "libgobject-2.0", "libudev", "libQt6Network",
                                "libQt6WebSockets", "pelmora-network", "pelmora-audio-pulse", "libpulse"})
        EXPECT_FALSE(std::ranges::any_of(atRest, [library](const QString &name) {
            return name.startsWith(QLatin1String(library));
        })) << library << " is mapped at rest";
    // Without a tray host the tray icon is never drawn, and with no battery the closed island
    // shows no drawing of ours: no SVG code is brought in.
    if (QDir(QStringLiteral("/sys/class/power_supply")).isEmpty()) {
        EXPECT_FALSE(std::ranges::any_of(atRest, [](const QString &name) {
            return name.startsWith(QLatin1String("libQt6Svg"));
        })) << "libQt6Svg is mapped at rest";
    }
    // The closed island with nothing to show writes no text: no font was looked for.
    EXPECT_EQ(fontsAtRest, QStringList()) << "fonts loaded at rest";
    // The file search's thread comes with the System tab.
    EXPECT_FALSE(threadsAtRest.contains(QStringLiteral("file index"))) << qPrintable(threadsAtRest.join(u' '));
    EXPECT_EQ(closedBright, 0) << "the closed island drew into its open body";
    EXPECT_TRUE(m_ready) << "the opened island showed no panel (" << openBright << " bright pixels)";
}

// A first start: the walk-through shows beside the island, the launch sound plays at the
// sound server, and once it has been heard the island holds none of the sound server's
// libraries (a child played it); closed from outside, the walk-through goes and the island stays.
TEST_F(ProgramStart, AFirstStartShowsTheWalkThroughAndKeepsNoSoundLibraries)
{
    {
        QFile preferences(m_folder.filePath(QStringLiteral("config/PelmoraIsland/preferences.json")));
        ASSERT_TRUE(preferences.remove());
    }
    PulseAudioServer pulse;
    ASSERT_TRUE(pulse.isRunning()) << qPrintable(pulse.errorString());
    m_environment.insert(QStringLiteral("PULSE_SERVER"), pulse.server());
    const QString display = m_x.displayName();
    const auto walkThrough = [&display] {
        for (const QByteArray &title : {QByteArray("Welcome to Pelmora Island"), QByteArray("欢迎使用 Pelmora Island")})
            if (const xcb_window_t w = findWindow(display, {.name = title, .netWmName = true}); w != XCB_NONE)
                return w;
        return xcb_window_t(XCB_NONE);
    };
    bool heard = false;
    bool soundOver = false;
    QStringList afterSound;
    xcb_window_t shown = XCB_NONE;
    bool closedAlone = false;
    const QString output = startAndQuit([&] {
        if (shown == XCB_NONE) {
            shown = walkThrough();
            return false;
        }
        if (!soundOver) {
            // Asked for with the start line; heard while its player runs.
            // Its player ends once the server says the sound has ended.
            heard = heard || pulse.sinkInputs().contains(QLatin1String("vantel.oga"));
            if (!heard || soundPlayerRuns(m_pid))
                return false;
            soundOver = true;
            afterSound = mappedObjects(m_pid);
        }
        // As a window manager closes it, asked again while it stays (a close that comes
        // while the loaded program has not yet taken the window's first events may be lost).
        if (const xcb_window_t open = walkThrough(); open != XCB_NONE) {
            xcb_connection_t *c = xcb_connect(display.toLatin1().constData(), nullptr);
            askToClose(c, open);
            xcb_disconnect(c);
            return false;
        }
        closedAlone = findWindow(display, {.name = "Pelmora Island"}) != XCB_NONE;
        return closedAlone;
    });
    if (output.contains(QLatin1String("is already running")))
        GTEST_SKIP() << "another Pelmora Island of this user runs on this machine";
    ASSERT_NE(shown, XCB_NONE) << "no walk-through on a first start\n" << qPrintable(output);
    ASSERT_TRUE(heard) << "the launch sound never reached the sound server\n" << qPrintable(output);
    ASSERT_TRUE(soundOver) << "the launch sound's player never ended\n" << qPrintable(output);
    for (const char *library : {"libcanberra", "libpulse", "libsndfile"})
        EXPECT_FALSE(std::ranges::any_of(afterSound, [library](const QString &name) {
            return name.startsWith(QLatin1String(library));
        })) << library << " is mapped in the island after the launch sound";
    EXPECT_TRUE(closedAlone) << "the walk-through did not go alone when closed\n" << qPrintable(output);
}

// items.json replaced by a folder while the program runs: its saves are refused, and a drop
// then says so under the island, where the user dropped, not only in the output.
TEST_F(ProgramStart, ADropThatCannotBeSavedIsSaidUnderTheIsland)
{
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const QList<ShelfItem> items = fileItems(files.path(), 1);
    ASSERT_EQ(items.size(), 1);
    {
        ShelfPersistenceService store(QFileInfo(shelfFile()).path());
        store.save(items);
    }
    const QString dropped = files.filePath(QStringLiteral("dropped.txt"));
    {
        QFile file(dropped);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("dropped\n");
    }
    const QString display = m_x.displayName();
    FileDragSource source(display, QPoint(100, 500), dropped);
    ASSERT_EQ(source.waitForLine(QStringLiteral("ready")), QStringLiteral("ready"));
    XTestPointer pointer(display);
    ASSERT_TRUE(pointer.ok());
    bool replaced = false;
    bool droppedOnce = false;
    QString dragEnded;
    // The warning's window, by its title in either language.
    const auto warningShows = [&](const char *title) {
        return findWindow(display, {.name = title, .match = WindowByName::Match::beginning, .netWmName = true,
                                    .depth = 0})
               != XCB_NONE;
    };
    const QString output = startAndQuit([&] {
        if (!replaced) {
            QFile::remove(shelfFile());
            replaced = QDir().mkdir(shelfFile());
        }
        if (!droppedOnce)
            droppedOnce = dropOnTheIsland(display, source, pointer, dragEnded);
        return droppedOnce
               && (warningShows("The Shelf Cannot Be Saved") || warningShows("文件架无法保存"));
    });
    if (output.contains(QLatin1String("is already running")))
        GTEST_SKIP() << "another Pelmora Island of this user runs on this machine";
    EXPECT_TRUE(replaced);
    EXPECT_TRUE(droppedOnce) << qPrintable(dragEnded);
    EXPECT_TRUE(m_ready) << "no warning under the island: " << qPrintable(output);
    EXPECT_TRUE(QFileInfo(shelfFile()).isDir()) << "the folder in the store's place was replaced";
}

// A FIFO on the shelf is never opened for its tile (the open would wait for a writer for
// ever, and quitting with it): with the island open on the shelf, the program quits when
// told, its shelf as it was.
TEST_F(ProgramStart, QuitsWithAFifoOnTheOpenShelf)
{
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    QList<ShelfItem> items = fileItems(files.path(), 1);
    ASSERT_EQ(items.size(), 1);
    const QString fifo = files.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const auto bookmark = BookmarkHelpers::create(fifo);
    ASSERT_TRUE(bookmark.has_value());
    ShelfItem pipe;
    pipe.kind = ShelfItemKind::file(*bookmark);
    items.append(pipe);
    {
        ShelfPersistenceService store(QFileInfo(shelfFile()).path());
        store.save(items);
    }
    QByteArray storedBefore;
    {
        QFile file(shelfFile());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        storedBefore = file.readAll();
    }

    const QString display = m_x.displayName();
    XTestPointer pointer(display);
    ASSERT_TRUE(pointer.ok());
    bool clicked = false;
    xcb_window_t island = XCB_NONE;
    QRect window;
    const QString output = startAndQuit([&] {
        if (!clicked) {
            island = findWindow(display, {.name = "Pelmora Island"});
            window = screenGeometryOf(display, island);
            if (window.isEmpty())
                return false;
            // A click on the closed island opens it, on the shelf, whose tiles ask for their
            // pictures.
            pointer.moveTo(window.topLeft() + QPoint(window.width() / 2 - 2, 8));
            pointer.moveTo(window.topLeft() + QPoint(window.width() / 2, 10));
            pointer.press();
            pointer.release();
            clicked = true;
            return false;
        }
        return brightPixels(display, island, QRect(window.width() / 4, 50, window.width() / 2, window.height() - 70))
               > 200;
    });
    if (output.contains(QLatin1String("is already running")))
        GTEST_SKIP() << "another Pelmora Island of this user runs on this machine";
    EXPECT_TRUE(m_ready) << "the island never showed its open panel";
    QFile file(shelfFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), storedBefore);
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
        QString language = {}; // LC_ALL, when set
    };
    const Case cases[] = {
        {"help", {QStringLiteral("--help")}, QStringLiteral("unset"), {}, 0, QStringLiteral("--replace")},
        {"help names --verbose", {QStringLiteral("--help")}, QStringLiteral("unset"), {}, 0, QStringLiteral("--verbose")},
        {"version", {QStringLiteral("--version")}, QStringLiteral("unset"), {}, 0,
         QStringLiteral("Pelmora Island " PELMORA_VERSION)},
        {"no display", {}, QStringLiteral("unset"), {}, 1, QStringLiteral("no X display: DISPLAY is not set")},
        {"a display that is not there", {}, QStringLiteral(":9731"), {}, 1,
         QStringLiteral("no X display: cannot open :9731")},
        {"a Wayland session without XWayland", {}, QStringLiteral("unset"), QStringLiteral("wayland-9731"), 1,
         QStringLiteral("no X display: this Wayland session has no XWayland")},
        // An option it does not know is refused before anything starts, as a Qt program does.
        {"an unknown option", {QStringLiteral("--bogus")}, QStringLiteral("unset"), {}, 1,
         QStringLiteral("pelmora-island: Unknown option 'bogus'.")},
        {"an unknown short option", {QStringLiteral("-x")}, QStringLiteral(":9731"), {}, 1,
         QStringLiteral("pelmora-island: Unknown option 'x'.")},
        {"Qt's own options are known", {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("-style"),
                                         QStringLiteral("Fusion"), QStringLiteral("--reverse"), QStringLiteral("--version")},
         QStringLiteral("unset"), {}, 0, QStringLiteral("Pelmora Island " PELMORA_VERSION)},
        // Its own lines in the desktop's language, as --help is.
        {"an unknown option in Chinese", {QStringLiteral("--bogus")}, QStringLiteral("unset"), {}, 1,
         QStringLiteral("pelmora-island: 未知选项“bogus”。"), QStringLiteral("zh_CN.UTF-8")},
        {"no display in Chinese", {}, QStringLiteral("unset"), {}, 1, QStringLiteral("没有 X 显示：未设置 DISPLAY"),
         QStringLiteral("zh_CN.UTF-8")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        if (!c.wayland.isEmpty())
            env.insert(QStringLiteral("WAYLAND_DISPLAY"), c.wayland);
        env.remove(QStringLiteral("LANGUAGE"));
        env.insert(QStringLiteral("LC_ALL"), c.language.isEmpty() ? QStringLiteral("C.UTF-8") : c.language);
        if (c.display == QLatin1String("unset"))
            env.remove(QStringLiteral("DISPLAY"));
        else
            env.insert(QStringLiteral("DISPLAY"), c.display);
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(PELMORA_ISLAND_PROGRAM), c.arguments);
        ASSERT_TRUE(program.waitForFinished(120'000)) << "it started an island";
        const QString output = QString::fromUtf8(program.readAll());
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(program.exitCode(), c.status) << output.toStdString();
        EXPECT_TRUE(output.contains(c.says)) << output.toStdString();
        EXPECT_FALSE(output.contains(QLatin1String("Reinstalling"))) << output.toStdString();
    }
}

} // namespace ProgramStartTests
