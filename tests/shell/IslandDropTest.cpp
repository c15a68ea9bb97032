// A drop from another program, end to end: a real island window on a private Xvfb, the
// real X11 drag monitor and window system, a real Qt program dragging a file (started on
// its own, moved by XTest) and the real shelf store writing items.json.
#include "island/IslandContentView.h"
#include "island/IslandCoordinator.h"
#include "island/IslandViewModel.h"
#include "platform/linux/X11DragMonitor.h"
#include "platform/linux/X11DropTransfer.h"
#include "platform/linux/X11FilePromises.h"
#include "platform/linux/X11Support.h"
#include "shelf/files/BookmarkHelpers.h"
#include "shelf/files/TemporaryFileStorageService.h"
#include "shelf/items/ShelfPersistenceService.h"
#include "shelf/items/TemporaryItems.h"
#include "shelf/model/ShelfStateViewModel.h"
#include "shell/IslandWindow.h"
#include "tests/support/ArchiveManager.h"
#include "tests/support/DiagnosticsRecorder.h"
#include "tests/support/DragOnto.h"
#include "tests/support/FakeDragMonitor.h"
#include "tests/support/IslandOnDisplay.h"
#include "tests/support/IslandWorld.h"
#include "tests/support/OpenboxProcess.h"
#include "tests/support/PeerProgram.h"
#include "tests/support/PumpEvents.h"
#include "tests/support/RawDropSource.h"
#include "tests/support/ScopedEnvironmentVariable.h"
#include "tests/support/XShape.h"
#include "tests/support/XTestClient.h"
#include "tests/support/XTestPointer.h"
#include "tests/support/XvfbServer.h"

#include <QDir>
#include <QMap>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWindow>

#include <gtest/gtest.h>

#include <xcb/shape.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>

#include <unistd.h>

namespace IslandDropTests {

using namespace std::chrono_literals;

struct DropCase {
    const char *name;
    bool openOnShelf; // the island is open on the Shelf tab before the drag comes
    bool composited;  // a compositing manager runs (else the window is cut to its shape)
    QPoint dropAt;    // in the island window
};

void PrintTo(const DropCase &c, std::ostream *os)
{
    *os << c.name;
}

// A compositing manager on the Xvfb display: xcompmgr, ready once it holds _NET_WM_CM_S0.
class Compositor {
public:
    explicit Compositor(const QString &display)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral("xcompmgr"), {});
        xcb_connection_t *c = pelmora::x11::openConnection(display);
        if (!c)
            return;
        const xcb_atom_t atom = pelmora::x11::internAtom(c, "_NET_WM_CM_S0");
        m_ready = pumpEventsUntil([&] {
            const auto owner = pelmora::x11::take(c, &xcb_get_selection_owner_reply, xcb_get_selection_owner(c, atom));
            return owner && owner->owner != XCB_NONE;
        });
        xcb_disconnect(c);
    }
    ~Compositor()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(120'000))
            m_process.kill();
        m_process.waitForFinished();
    }
    bool isReady() const { return m_ready; }

private:
    QProcess m_process;
    bool m_ready = false;
};

// The entries of a folder (none when it is missing).
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Where the file dropped on the shelf is, as the island's items.json tells it once `store`
// has written what it was given.
QStringList storedFiles(ShelfPersistenceService &store)
{
    QStringList files;
    store.flush();
    ShelfPersistenceService reader(QFileInfo(store.filePath()).path());
    for (const ShelfItem &item : reader.load())
        if (const QByteArray *bookmark = item.kind.bookmark())
            if (const auto resolved = BookmarkHelpers::resolve(*bookmark))
                files << resolved->path;
    return files;
}

// Runs the current test again in a child on a private Xvfb (with a compositing manager when
// `composited`), where it makes its checks.
void runOnItsOwnDisplay(bool composited)
{
    XvfbServer xvfb(QSize(1280, 800));
    ASSERT_TRUE(xvfb.isRunning()) << xvfb.errorString().toStdString();
    std::optional<Compositor> compositor;
    if (composited) {
        compositor.emplace(xvfb.displayName());
        ASSERT_TRUE(compositor->isReady()) << "xcompmgr did not start";
    }
    expectTheTestPassesOn(xvfb);
}

// A small PDF in `folder`, the file the tests drop; empty when it could not be written.
QString reportIn(const QTemporaryDir &folder)
{
    const QString path = folder.filePath(QStringLiteral("report.pdf"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write("%PDF-1.4\n") < 0)
        return {};
    return path;
}

class IslandDrop : public ::testing::TestWithParam<DropCase> {};

TEST_P(IslandDrop, AFileDraggedFromAnotherProgramLandsInTheShelfFile)
{
    const DropCase &c = GetParam();
    if (!isXcbTestChild()) {
        runOnItsOwnDisplay(c.composited);
        return;
    }

    QTemporaryDir dataHome;
    QTemporaryDir files;
    ASSERT_TRUE(dataHome.isValid() && files.isValid());
    ScopedEnvironmentVariable xdgDataHome("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
    const QString file = reportIn(files);
    ASSERT_FALSE(file.isEmpty());

    // The program's pieces: the shelf store and model, the window system, the drag monitor.
    ShelfPersistenceService store(ShelfPersistenceService::defaultFolder());
    const QString folder = QFileInfo(store.filePath()).path();
    ASSERT_TRUE(folder.startsWith(dataHome.path())) << folder.toStdString();
    ShelfStateViewModel shelf(store);
    pelmora::X11DragMonitor drags;
    ASSERT_TRUE(drags.isAvailable());
    pelmora::X11DropTransfer transfer;

    IslandOnDisplay onDisplay(shelf);
    onDisplay.dropTransfer = &transfer;
    ASSERT_EQ(onDisplay.windowSystem.translucencyAvailable(nullptr), c.composited);
    ASSERT_NO_FATAL_FAILURE(onDisplay.show(false, &drags));
    if (c.openOnShelf) {
        onDisplay.openOnShelf();
    } else {
        onDisplay.world.clock.advance(2s); // the island where it is going
        IslandWorld::turn();
    }
    IslandWorld &world = onDisplay.world;
    IslandViewModel &vm = *onDisplay.vm;
    IslandWindow &window = *onDisplay.window;
    ASSERT_EQ(vm.notchState(), c.openOnShelf ? NotchState::open : NotchState::closed);
    const QRect closedIsland = window.contentView()->targetIslandRect().toAlignedRect();
    ASSERT_TRUE(c.openOnShelf || !closedIsland.contains(c.dropAt)) << "the drop goes beside the closed island";

    PeerProgram source(QStringLiteral(PELMORA_DRAG_SOURCE_PROGRAM),
                       {QStringLiteral("100"), QStringLiteral("500"), file, QStringLiteral("a note")});
    ASSERT_EQ(source.waitForLine(QStringLiteral("ready")), QStringLiteral("ready"));

    xcb_connection_t *x = pelmora::x11::openConnection(qEnvironmentVariable("DISPLAY"));
    ASSERT_NE(x, nullptr);
    const auto island = xcb_window_t(window.winId());
    // A desktop of a colour of its own.
    const uint32_t desktop = 0x2060a0;
    xcb_change_window_attributes(x, xcb_setup_roots_iterator(xcb_get_setup(x)).data->root, XCB_CW_BACK_PIXEL,
                                 &desktop);
    xcb_clear_area(x, 0, xcb_setup_roots_iterator(xcb_get_setup(x)).data->root, 0, 0, 0, 0);
    pelmora::x11::roundTrip(x);
    XTestPointer pointer(qEnvironmentVariable("DISPLAY"));
    ASSERT_TRUE(pointer.ok());
    const QPoint start(150, 550);
    pointer.moveTo(start);
    pointer.press();
    ASSERT_EQ(source.waitForLine(QStringLiteral("dragging")), QStringLiteral("dragging"));

    // On to the island in steps, the way a hand moves, until the island takes the drag.
    const QPoint target = window.geometry().topLeft() + c.dropAt;
    ASSERT_TRUE(dragOnto(pointer, window, start, target, [&] { return vm.anyDropZoneTargeting(); }))
        << "the drag never reached the island";
    ASSERT_TRUE(vm.anyDropZoneTargeting());
    EXPECT_EQ(vm.notchState(), NotchState::open);
    EXPECT_EQ(world.coordinator->currentView(), NotchViews::shelf);
    EXPECT_TRUE(shapeOf(x, island, XCB_SHAPE_SK_INPUT).contains(c.dropAt));
    if (!c.composited) {
        EXPECT_TRUE(shapeOf(x, island, XCB_SHAPE_SK_BOUNDING).contains(c.dropAt));
        if (!c.openOnShelf) {
            // Opened by the drag: once it stands open (its last hundredths of a pixel still to
            // come), the window is cut to its outline again.
            world.clock.advance(700ms);
            const QRect drawn = window.contentView()->drawnIslandRect().toAlignedRect();
            const QPoint corner(drawn.left() + 1, drawn.bottom() - 1);
            EXPECT_TRUE(pumpEventsUntil([&] { return !shapeOf(x, island, XCB_SHAPE_SK_BOUNDING).contains(corner); }))
                << "a black box stays round the open island";
        }
        if (c.openOnShelf) {
            // The open island keeps its outline while the drag hovers: beside its rounded
            // bottom corner the desktop shows, not a black rectangle.
            const QRect drawn = window.contentView()->drawnIslandRect().toAlignedRect();
            const QPoint corner(drawn.left() + 1, drawn.bottom() - 1);
            ASSERT_FALSE(window.contentView()->shapeRegion().contains(corner));
            const QPoint topLeft = window.geometry().topLeft();
            EXPECT_EQ(screenPixel(x, topLeft + corner), desktop);
            EXPECT_NE(screenPixel(x, topLeft + c.dropAt), desktop);
        }
    }
    pointer.release();

    // Copied, not moved: the shelf refers to the file where it is.
    EXPECT_EQ(source.waitForLine(QStringLiteral("finished")), QStringLiteral("finished copy"));
    EXPECT_TRUE(pumpEventsUntil([&] { return storedFiles(store) == QStringList{file}; }))
        << "items.json holds " << storedFiles(store).join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(vm.dropEvent());

    // The drag is over: the window takes input over the island alone again.
    IslandContentView &content = *window.contentView();
    EXPECT_TRUE(pumpEventsUntil([&] { return shapeOf(x, island, XCB_SHAPE_SK_INPUT) == content.inputRegion(); }));
    EXPECT_FALSE(content.inputRegion().contains(QPoint(2, 198))) << "no drop area left in the input region";
    if (!c.composited) {
        EXPECT_EQ(shapeOf(x, island, XCB_SHAPE_SK_BOUNDING), content.shapeRegion());
    }
    xcb_disconnect(x);
}

INSTANTIATE_TEST_SUITE_P(Drops, IslandDrop,
                         ::testing::Values(
                             // Beside the closed island, below its pill: its drop area.
                             DropCase{"ClosedDropArea", false, false, QPoint(70, 110)},
                             DropCase{"ClosedDropAreaComposited", false, true, QPoint(70, 110)},
                             // The middle of the open island, where the shelf's panel is.
                             DropCase{"OpenOnTheShelf", true, false, QPoint(255, 120)},
                             DropCase{"OpenOnTheShelfComposited", true, true, QPoint(255, 120)}),
                         [](const ::testing::TestParamInfo<DropCase> &info) { return std::string(info.param.name); });

// The drag monitor may learn of the release before the window gets the drag's last moves and
// its drop, which the source sends after the release (or before the drag, on its way to the
// drop, comes back over the window): on a desktop without a compositing manager, the window is
// still or again open to the drag where the drop comes, and the file lands. Once the drop is
// in, or the drag left, or its source went quiet for good, the window is cut back to the island.
struct LateDropCase {
    const char *name;
    bool leavesBeforeTheRelease; // the drag leaves the window before the release, to come back after it
    enum class Then { moveAndDrop, leave, nothing } then;
};

void PrintTo(const LateDropCase &c, std::ostream *os)
{
    *os << c.name;
}

class IslandLateDrop : public ::testing::TestWithParam<LateDropCase> {};

TEST_P(IslandLateDrop, TheDragsLastMovesAndDropStillFindTheWindowAfterTheRelease)
{
    const LateDropCase &c = GetParam();
    if (!isXcbTestChild()) {
        runOnItsOwnDisplay(false);
        return;
    }

    QTemporaryDir dataHome;
    QTemporaryDir files;
    ASSERT_TRUE(dataHome.isValid() && files.isValid());
    ScopedEnvironmentVariable xdgDataHome("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
    const QString file = reportIn(files);
    ASSERT_FALSE(file.isEmpty());
    ShelfPersistenceService store(ShelfPersistenceService::defaultFolder());
    ShelfStateViewModel shelf(store);
    FakeDragMonitor drags;
    IslandOnDisplay onDisplay(shelf);
    ASSERT_FALSE(onDisplay.windowSystem.translucencyAvailable(nullptr));
    ASSERT_NO_FATAL_FAILURE(onDisplay.show(false, &drags));
    onDisplay.world.clock.advance(2s);
    IslandWorld::turn();
    IslandWindow &window = *onDisplay.window;
    const QPoint beside(70, 110); // the closed island's drop area
    // What of the window shows, as the X server has it once it has what we sent.
    xcb_connection_t *x = pelmora::x11::openConnection(qEnvironmentVariable("DISPLAY"));
    ASSERT_NE(x, nullptr);
    const auto shown = [&] {
        pelmora::x11::roundTrip(pelmora::x11::qtConnection());
        return shapeOf(x, xcb_window_t(window.winId()), XCB_SHAPE_SK_BOUNDING);
    };

    // Another program drags a file over the window, which lets the drag in there.
    drags.press();
    drags.beginDrag(true);
    drags.drag(window.geometry().topLeft() + beside);
    const QRegion letIn = shown();
    ASSERT_TRUE(letIn.contains(beside) && letIn.contains(QPoint(2, 198)));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file)});
    QWindow *handle = window.windowHandle();
    QDragEnterEvent enter(beside, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &enter);
    ASSERT_TRUE(enter.isAccepted());

    if (c.leavesBeforeTheRelease) {
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(handle, &leave);
    }
    // The release comes first...
    drags.release();
    IslandWorld::turn();
    switch (c.then) {
    case LateDropCase::Then::moveAndDrop: {
        // ...then the move the source sent before it (or its coming back), and the drop.
        const QPoint at = beside + QPoint(1, 0);
        if (c.leavesBeforeTheRelease) {
            QDragEnterEvent back(at, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(handle, &back);
            EXPECT_TRUE(back.isAccepted());
        }
        EXPECT_TRUE(shown().contains(at)) << "the window was cut to the island before the drop came";
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &move);
        EXPECT_TRUE(move.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &drop);
        EXPECT_TRUE(drop.isAccepted());
        EXPECT_TRUE(pumpEventsUntil([&] { return storedFiles(store) == QStringList{file}; }))
            << "items.json holds " << storedFiles(store).join(QLatin1Char(' ')).toStdString();
        break;
    }
    case LateDropCase::Then::leave: {
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(handle, &leave);
        break;
    }
    case LateDropCase::Then::nothing:
        // The source went quiet: the window stays open to the drag for a while, on the
        // island's clock, and no longer.
        onDisplay.world.clock.advance(9s);
        IslandWorld::turn();
        EXPECT_TRUE(window.contentView()->isDragUnderWay()) << "the window gave up on the drop too soon";
        onDisplay.world.clock.advance(1s);
        IslandWorld::turn();
        EXPECT_FALSE(window.contentView()->isDragUnderWay()) << "the window still waits for a drop";
        break;
    }
    // The drag is over: the window is cut back to the island, which never reaches its corner.
    EXPECT_TRUE(pumpEventsUntil([&] { return !window.contentView()->isDragUnderWay(); }));
    EXPECT_TRUE(pumpEventsUntil([&] { return !shown().contains(QPoint(2, 198)); }));
    xcb_disconnect(x);
}

INSTANTIATE_TEST_SUITE_P(ReleaseFirst, IslandLateDrop,
                         ::testing::Values(LateDropCase{"ThenTheDrop", false, LateDropCase::Then::moveAndDrop},
                                           LateDropCase{"ThenTheDragComesBackAndDrops", true,
                                                        LateDropCase::Then::moveAndDrop},
                                           LateDropCase{"ThenTheDragLeaves", false, LateDropCase::Then::leave},
                                           LateDropCase{"ThenTheSourceIsGone", false, LateDropCase::Then::nothing}),
                         [](const ::testing::TestParamInfo<LateDropCase> &info) { return std::string(info.param.name); });

// A drag that only promises a file, from another program, onto the open shelf.
struct PromiseCase {
    const char *name;
    const char *answer; // what the source answers: S saved, L saved but written after the drag,
                        // F its bytes instead, E an error
    bool lands;         // a shelf item comes of it
};

void PrintTo(const PromiseCase &c, std::ostream *os)
{
    *os << c.name;
}

class IslandPromiseDrop : public ::testing::TestWithParam<PromiseCase> {};

TEST_P(IslandPromiseDrop, APromisedFileIsWrittenIntoTheTemporaryFolderOrSaysWhyNot)
{
    const PromiseCase &c = GetParam();
    if (!isXcbTestChild()) {
        runOnItsOwnDisplay(false);
        return;
    }

    QTemporaryDir dataHome;
    ASSERT_TRUE(dataHome.isValid());
    ScopedEnvironmentVariable xdgDataHome("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
    // A temporary folder of the test's own: other programs' promises, made at the same time by
    // tests running beside this one, come and go in the shared one.
    QTemporaryDir temporaryRoot;
    ASSERT_TRUE(temporaryRoot.isValid());
    ScopedEnvironmentVariable tmpdir("TMPDIR", QFile::encodeName(temporaryRoot.path()));
    const std::optional<QString> temporary = TemporaryFileStorageService::temporaryBase();
    ASSERT_TRUE(temporary.has_value());
    const QString promises = *temporary + QStringLiteral("/file-promises");
    const QStringList promisesBefore = entriesOf(promises);

    ShelfPersistenceService store(ShelfPersistenceService::defaultFolder());
    ShelfStateViewModel shelf(store);
    // As the program reads other programs' drops and their promises.
    pelmora::X11DropTransfer transfer;
    pelmora::X11FilePromises filePromises(&transfer);

    IslandOnDisplay onDisplay(shelf);
    onDisplay.filePromises = &filePromises;
    onDisplay.dropTransfer = &transfer;
    ASSERT_NO_FATAL_FAILURE(onDisplay.show(false));
    onDisplay.openOnShelf();
    IslandViewModel &vm = *onDisplay.vm;
    IslandWindow &window = *onDisplay.window;
    ASSERT_EQ(vm.notchState(), NotchState::open);

    DiagnosticsRecorder lines;
    // A source that only promises the file, answering as the case says.
    PeerProgram source(QStringLiteral(PELMORA_PROMISE_SOURCE_PROGRAM),
                       {QStringLiteral("100"), QStringLiteral("500"), QStringLiteral("notes.txt"),
                        QString::fromLatin1(c.answer), QStringLiteral("promised words")});
    ASSERT_EQ(source.waitForLine(QStringLiteral("ready")), QStringLiteral("ready"));
    XTestPointer pointer(qEnvironmentVariable("DISPLAY"));
    ASSERT_TRUE(pointer.ok());
    const QPoint start(150, 550);
    pointer.moveTo(start);
    pointer.press();
    ASSERT_EQ(source.waitForLine(QStringLiteral("dragging")), QStringLiteral("dragging"));
    const QPoint target = window.geometry().topLeft() + QPoint(255, 120);
    ASSERT_TRUE(dragOnto(pointer, window, start, target, [&] { return vm.anyDropZoneTargeting(); }))
        << "the drag never reached the island";
    pointer.release();

    // The source is told where to write: a file URL with this host's name, in a folder of
    // its own among the promises, under the name it suggested.
    const QString asked = source.waitForLine(QStringLiteral("asked "));
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    const QUrl askedUrl = QUrl::fromEncoded(asked.mid(6).toUtf8());
    EXPECT_EQ(askedUrl.scheme(), QStringLiteral("file")) << asked.toStdString();
    EXPECT_EQ(askedUrl.host(), QString::fromLocal8Bit(host).toLower());
    const QString promisedPath = askedUrl.path();
    EXPECT_EQ(QFileInfo(promisedPath).dir().absolutePath().section(QLatin1Char('/'), 0, -2), promises);
    EXPECT_EQ(QFileInfo(promisedPath).fileName(), QStringLiteral("notes.txt"));
    EXPECT_EQ(source.waitForLine(QStringLiteral("finished")), QStringLiteral("finished copy"));
    if (QString::fromLatin1(c.answer) == u"L") {
        EXPECT_EQ(source.waitForLine(QStringLiteral("wrote")), QStringLiteral("wrote"));
    }

    // The import is over once the shelf has stopped loading after the drop.
    ASSERT_TRUE(pumpEventsUntil([&] { return vm.dropEvent() && !shelf.isLoading(); }));
    drainEventLoop();
    const QList<ShelfItem> items = shelf.items();
    if (c.lands) {
        ASSERT_EQ(items.size(), 1) << lines.lines.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(items.first().isTemporary);
        const QStringList stored = storedFiles(store);
        ASSERT_EQ(stored.size(), 1);
        // A new folder of the temporary folder, named by a UUID, holds the file under its name.
        const QFileInfo file(stored.first());
        EXPECT_EQ(file.fileName(), QStringLiteral("notes.txt"));
        EXPECT_EQ(file.dir().dirName().size(), 36);
        EXPECT_EQ(QFileInfo(file.dir().absolutePath()).dir().absolutePath(), *temporary);
        QFile f(file.filePath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("promised words"));
        cleanupTemporaryFile(items.first());
    } else {
        EXPECT_TRUE(items.isEmpty());
        EXPECT_EQ(lines.lines.filter(pelmora::diag::markerText(pelmora::diag::Marker::Failure)).size(), 1)
            << lines.lines.join(QLatin1Char('\n')).toStdString();
    }
    // Nothing of the promise is left: neither the file the source wrote nor its folder.
    EXPECT_FALSE(QFileInfo::exists(promisedPath));
    EXPECT_EQ(entriesOf(promises), promisesBefore);
    if (c.lands && QString::fromLatin1(c.answer) != u"F") {
        EXPECT_TRUE(lines.contains(QStringLiteral("Moved file: ") + promisedPath + QStringLiteral(" to ")));
        EXPECT_TRUE(lines.contains(QStringLiteral("Folder was empty, deleted folder: ")
                                   + QFileInfo(promisedPath).absolutePath()));
    }
}

INSTANTIATE_TEST_SUITE_P(Promises, IslandPromiseDrop,
                         ::testing::Values(PromiseCase{"Saved", "S", true},
                                           PromiseCase{"SavedOnceTheDragIsOver", "L", true},
                                           PromiseCase{"BytesInstead", "F", true},
                                           PromiseCase{"Error", "E", false}),
                         [](const ::testing::TestParamInfo<PromiseCase> &info) { return std::string(info.param.name); });

// A program with no toolkit drops a file onto the open shelf, offering many formats it never
// sends: the file lands with what came, the island's event loop turned while the drop was
// being read, and one line names what never came.
TEST(IslandRawDrop, AFileLandsThoughMostFormatsNeverCome)
{
    if (!isXcbTestChild()) {
        runOnItsOwnDisplay(false);
        return;
    }
    QTemporaryDir dataHome;
    QTemporaryDir files;
    ASSERT_TRUE(dataHome.isValid() && files.isValid());
    ScopedEnvironmentVariable xdgDataHome("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
    const QString file = reportIn(files);
    ASSERT_FALSE(file.isEmpty());
    ShelfPersistenceService store(ShelfPersistenceService::defaultFolder());
    ShelfStateViewModel shelf(store);
    // As the program reads other programs' drops.
    pelmora::X11DropTransfer transfer;

    IslandOnDisplay onDisplay(shelf);
    onDisplay.dropTransfer = &transfer;
    ASSERT_NO_FATAL_FAILURE(onDisplay.show(false));
    onDisplay.openOnShelf();
    IslandViewModel &vm = *onDisplay.vm;
    IslandWindow &window = *onDisplay.window;
    ASSERT_EQ(vm.notchState(), NotchState::open);

    DiagnosticsRecorder lines;
    using Answer = RawDropSource::Answer;
    const QByteArray url = QUrl::fromLocalFile(file).toEncoded() + "\r\n";
    RawDropSource source(qEnvironmentVariable("DISPLAY"), {{"x-special/never-1", Answer::never, {}},
                                                           {"text/uri-list", Answer::data, url},
                                                           {"x-test/never-2", Answer::never, {}},
                                                           {"x-test/never-3", Answer::never, {}},
                                                           {"x-test/never-4", Answer::never, {}},
                                                           {"x-test/never-5", Answer::never, {}}});
    ASSERT_TRUE(source.ok());
    TurnsWhileRead turns(source);
    source.dropOn(xcb_window_t(window.winId()), window.geometry().topLeft() + QPoint(255, 120));
    ASSERT_TRUE(source.waitUntilFinished()) << source.events().join(QLatin1Char('\n')).toStdString();

    EXPECT_TRUE(pumpEventsUntil([&] { return storedFiles(store) == QStringList{file}; }))
        << "items.json holds " << storedFiles(store).join(QLatin1Char(' ')).toStdString();
    const QStringList events = source.events();
    // The file's list first; each format asked for once at most (a busy machine may reach the
    // bound before the last ones).
    ASSERT_GE(events.size(), 2);
    EXPECT_TRUE(events.at(1).startsWith(QStringLiteral("request text/uri-list "))) << events.join(QLatin1Char('\n')).toStdString();
    QStringList asked;
    for (const QString &event : events.filter(QStringLiteral("request ")))
        asked << event.section(QLatin1Char(' '), 1, 1);
    EXPECT_EQ(asked.size(), QSet<QString>(asked.begin(), asked.end()).size()) << events.join(QLatin1Char('\n')).toStdString();
    // At least once for each format asked for: it turns every 10 ms while nothing blocks it.
    EXPECT_GE(turns.turns(), asked.size()) << "the island stood still while it waited";
    const QStringList warned = lines.shown.filter(QStringLiteral("did not send"));
    ASSERT_EQ(warned.size(), 1) << lines.shown.join(QLatin1Char('\n')).toStdString();
    for (const char *never : {"x-special/never-1", "x-test/never-2", "x-test/never-3", "x-test/never-4", "x-test/never-5"})
        EXPECT_TRUE(warned.first().contains(QLatin1String(never))) << warned.first().toStdString();
}

// Texts that a program with no toolkit drops onto the open shelf, one drop after another:
// `check` sees the shelf once each drop has been imported.
void dropTexts(const QList<QList<RawDropSource::Offer>> &drops,
               const std::function<void(ShelfStateViewModel &, const QString &storeFolder, const DiagnosticsRecorder &)> &check)
{
    QTemporaryDir dataHome;
    ASSERT_TRUE(dataHome.isValid());
    ScopedEnvironmentVariable xdgDataHome("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
    ShelfPersistenceService store(ShelfPersistenceService::defaultFolder());
    ShelfStateViewModel shelf(store);
    int imported = 0;
    QObject::connect(&shelf, &ShelfStateViewModel::isLoadingChanged, [&](bool loading) { imported += loading ? 0 : 1; });
    pelmora::X11DropTransfer transfer;
    IslandOnDisplay onDisplay(shelf);
    onDisplay.dropTransfer = &transfer;
    ASSERT_NO_FATAL_FAILURE(onDisplay.show(false));
    onDisplay.openOnShelf();
    IslandWindow &window = *onDisplay.window;
    DiagnosticsRecorder lines;
    for (qsizetype i = 0; i < drops.size(); ++i) {
        RawDropSource source(qEnvironmentVariable("DISPLAY"), drops[i]);
        ASSERT_TRUE(source.ok());
        source.dropOn(xcb_window_t(window.winId()), window.geometry().topLeft() + QPoint(255, 120));
        ASSERT_TRUE(source.waitUntilFinished()) << source.events().join(QLatin1Char('\n')).toStdString();
        // A drop of nothing usable is imported too, into nothing.
        ASSERT_TRUE(pumpEventsUntil([&] { return imported > i; })) << "drop " << i << " was never imported";
    }
    drainEventLoop();
    check(shelf, QFileInfo(store.filePath()).path(), lines);
}

// The same text of more than 1 MiB dropped twice is one item, kept once, as a short text is.
TEST(IslandRawDrop, TheSameLargeTextDroppedTwiceIsOneItem)
{
    if (!isXcbTestChild()) {
        runOnItsOwnDisplay(false);
        return;
    }
    QByteArray large("Minutes of the meeting\n");
    while (large.size() <= (3 << 20) / 2)
        large += "Every word that was said, and then some more of them.\n";
    using Answer = RawDropSource::Answer;
    const QList<RawDropSource::Offer> drop{{"text/plain;charset=utf-8", Answer::incr, large}};
    dropTexts({drop, drop}, [&](ShelfStateViewModel &shelf, const QString &storeFolder, const DiagnosticsRecorder &lines) {
        ASSERT_EQ(shelf.items().size(), 1) << lines.lines.join(QLatin1Char('\n')).toStdString();
        const std::optional<QString> path = shelf.resolvedURL(shelf.items().first());
        ASSERT_TRUE(path);
        QFile kept(*path);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), large);
        EXPECT_EQ(entriesOf(storeFolder + QStringLiteral("/Texts")).size(), 1);
    });
}

// A text in UTF-16 (text/plain;charset=utf-16, with or without a byte-order mark) lands as
// its text; one in a character set nobody reads is refused with a line.
TEST(IslandRawDrop, AUtf16TextLandsAndOneNotReadIsSaid)
{
    if (!isXcbTestChild()) {
        runOnItsOwnDisplay(false);
        return;
    }
    const QString words = QStringLiteral("Notes \u2014 \u4f1a\u8bae\u8bb0\u5f55\r\nline two");
    QByteArray utf16("\xff\xfe", 2);
    utf16.append(reinterpret_cast<const char *>(words.utf16()), words.size() * 2);
    const QString other = QStringLiteral("Without a mark");
    const QByteArray bare(reinterpret_cast<const char *>(other.utf16()), other.size() * 2);
    using Answer = RawDropSource::Answer;
    dropTexts({{{"text/plain;charset=utf-16", Answer::data, utf16}},
               {{"text/plain;charset=utf-16", Answer::data, bare}},
               {{"text/plain;charset=x-no-such-set", Answer::data, "bytes"}}},
              [&](ShelfStateViewModel &shelf, const QString &, const DiagnosticsRecorder &lines) {
                  QStringList texts;
                  for (const ShelfItem &item : shelf.items())
                      if (const QString *text = item.kind.text())
                          texts << *text;
                  EXPECT_EQ(texts, (QStringList{QStringLiteral("Notes \u2014 \u4f1a\u8bae\u8bb0\u5f55\nline two"), other}));
                  EXPECT_EQ(lines.shown.filter(QStringLiteral("A dropped text was not read")).size(), 1)
                      << lines.shown.join(QLatin1Char('\n')).toStdString();
              });
}

} // namespace IslandDropTests

namespace IslandDropTests {

// Members of an archive open in engrampa (an archive manager that promises the files,
// answers at once and extracts them once the drag is over), dragged onto the open shelf:
// the row of the first member alone, or every row selected with Ctrl+A. Each member lands
// on the shelf under its own name, and nothing of the promise is left.
void dragOutOfEngrampa(const QList<std::pair<QString, QByteArray>> &members, bool selectAll)
{
    QTemporaryDir dataHome;
    QTemporaryDir work;
    ASSERT_TRUE(dataHome.isValid() && work.isValid());
    ScopedEnvironmentVariable xdgDataHome("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
    // A temporary folder of the test's own, as above.
    QTemporaryDir temporaryRoot;
    ASSERT_TRUE(temporaryRoot.isValid());
    ScopedEnvironmentVariable tmpdir("TMPDIR", QFile::encodeName(temporaryRoot.path()));
    const std::optional<QString> temporary = TemporaryFileStorageService::temporaryBase();
    ASSERT_TRUE(temporary.has_value());
    const QString promises = *temporary + QStringLiteral("/file-promises");
    const QStringList promisesBefore = entriesOf(promises);

    // An archive made by the real zip.
    QStringList zipArguments{QStringLiteral("-q"), QStringLiteral("sample.zip")};
    for (const auto &[name, bytes] : members) {
        QFile f(work.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        zipArguments << name;
    }
    QProcess zip;
    zip.setWorkingDirectory(work.path());
    zip.start(QStringLiteral("/usr/bin/zip"), zipArguments);
    ASSERT_TRUE(zip.waitForFinished(60'000) && zip.exitCode() == 0);
    for (const auto &member : members)
        ASSERT_TRUE(QFile::remove(work.filePath(member.first)));

    ShelfPersistenceService store(ShelfPersistenceService::defaultFolder());
    ShelfStateViewModel shelf(store);
    pelmora::X11FilePromises filePromises;
    IslandOnDisplay onDisplay(shelf);
    onDisplay.filePromises = &filePromises;
    ASSERT_NO_FATAL_FAILURE(onDisplay.show(false));
    onDisplay.openOnShelf();
    IslandViewModel &vm = *onDisplay.vm;
    IslandWindow &window = *onDisplay.window;
    ASSERT_EQ(vm.notchState(), NotchState::open);

    XTestPointer pointer(qEnvironmentVariable("DISPLAY"));
    ASSERT_TRUE(pointer.ok());
    xcb_connection_t *c = pointer.connection();
    ArchiveManager engrampa(work.filePath(QStringLiteral("sample.zip")), work.path());
    // Below the island, clear of it.
    ASSERT_TRUE(engrampa.showAt(pointer, QPoint(40, 420))) << engrampa.output().toStdString();

    if (selectAll) {
        // The window is given the keyboard, then Ctrl+A selects every row; a press on a
        // selected row drags them all.
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, engrampa.window(), XCB_CURRENT_TIME);
        xcb_flush(c);
        drainEventLoop();
        XTestClient keyboard(qEnvironmentVariable("DISPLAY"));
        ASSERT_TRUE(keyboard.keycode(XK_Control_L) && keyboard.keycode(XK_a));
        keyboard.tap({XK_Control_L, XK_a});
        drainEventLoop();
    }

    ASSERT_TRUE(engrampa.startDragOnFirstRow(pointer)) << "no drag started in engrampa's list";
    const std::optional<QPoint> start = pointer.position();

    DiagnosticsRecorder lines;
    const QPoint target = window.geometry().topLeft() + QPoint(255, 120);
    ASSERT_TRUE(dragOnto(pointer, window, *start, target, [&] { return vm.anyDropZoneTargeting(); }))
        << "the drag never reached the island: open " << (vm.notchState() == NotchState::open) << ", under the pointer "
        << pointer.topLevelUnder() << ", the island " << window.winId() << ", drag owner " << dragSelectionOwner(c);
    pointer.release();

    // engrampa writes the files only after the drop has been answered and the drag is over.
    const qsizetype expected = selectAll ? members.size() : 1;
    ASSERT_TRUE(pumpEventsUntil([&] { return vm.dropEvent() && !shelf.isLoading(); }));
    drainEventLoop();
    const QList<ShelfItem> items = shelf.items();
    const std::string shown = lines.lines.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(items.size(), expected) << shown;
    QStringList stored = storedFiles(store);
    ASSERT_EQ(stored.size(), expected);
    for (qsizetype i = 0; i < expected; ++i) {
        SCOPED_TRACE(members[i].first.toStdString());
        EXPECT_TRUE(items[i].isTemporary);
        // The file under its own name from the archive, in a new folder of the temporary folder.
        const auto found = std::find_if(stored.begin(), stored.end(),
                                        [&](const QString &path) { return QFileInfo(path).fileName() == members[i].first; });
        ASSERT_NE(found, stored.end()) << stored.join(u' ').toStdString();
        const QFileInfo file(*found);
        EXPECT_EQ(QFileInfo(file.dir().absolutePath()).dir().absolutePath(), *temporary);
        QFile f(file.filePath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), members[i].second);
    }
    EXPECT_EQ(lines.lines.filter(QStringLiteral("was not saved")).size(), 0) << shown;
    // Nothing of the promise is left.
    EXPECT_EQ(entriesOf(promises), promisesBefore);
    for (const ShelfItem &item : items)
        cleanupTemporaryFile(item);
}

// A drag that only promises, from the tests' promise source started with `arguments`
// (NAME MODE CONTENT [SUGGESTED]), dropped onto the open shelf. Once the source has written
// all it writes and the import is over, `check` looks at the shelf and the lines; then
// nothing of the promise may be left in the promises' folder.
void dropPromise(const QStringList &arguments,
                 const std::function<void(const QList<ShelfItem> &, const QStringList &stored, const DiagnosticsRecorder &)>
                     &check)
{
    QTemporaryDir dataHome;
    ASSERT_TRUE(dataHome.isValid());
    ScopedEnvironmentVariable xdgDataHome("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
    // A temporary folder of the test's own, as above.
    QTemporaryDir temporaryRoot;
    ASSERT_TRUE(temporaryRoot.isValid());
    ScopedEnvironmentVariable tmpdir("TMPDIR", QFile::encodeName(temporaryRoot.path()));
    const std::optional<QString> temporary = TemporaryFileStorageService::temporaryBase();
    ASSERT_TRUE(temporary.has_value());
    const QString promises = *temporary + QStringLiteral("/file-promises");
    const QStringList promisesBefore = entriesOf(promises);

    ShelfPersistenceService store(ShelfPersistenceService::defaultFolder());
    ShelfStateViewModel shelf(store);
    pelmora::X11DropTransfer transfer;
    pelmora::X11FilePromises filePromises(&transfer);
    IslandOnDisplay onDisplay(shelf);
    onDisplay.filePromises = &filePromises;
    onDisplay.dropTransfer = &transfer;
    ASSERT_NO_FATAL_FAILURE(onDisplay.show(false));
    onDisplay.openOnShelf();
    IslandViewModel &vm = *onDisplay.vm;
    IslandWindow &window = *onDisplay.window;
    ASSERT_EQ(vm.notchState(), NotchState::open);

    DiagnosticsRecorder lines;
    PeerProgram source(QStringLiteral(PELMORA_PROMISE_SOURCE_PROGRAM),
                       QStringList{QStringLiteral("100"), QStringLiteral("500")} + arguments);
    ASSERT_EQ(source.waitForLine(QStringLiteral("ready")), QStringLiteral("ready"));
    XTestPointer pointer(qEnvironmentVariable("DISPLAY"));
    ASSERT_TRUE(pointer.ok());
    const QPoint start(150, 550);
    pointer.moveTo(start);
    pointer.press();
    ASSERT_EQ(source.waitForLine(QStringLiteral("dragging")), QStringLiteral("dragging"));
    const QPoint target = window.geometry().topLeft() + QPoint(255, 120);
    ASSERT_TRUE(dragOnto(pointer, window, start, target, [&] { return vm.anyDropZoneTargeting(); }))
        << "the drag never reached the island";
    pointer.release();
    EXPECT_EQ(source.waitForLine(QStringLiteral("finished")), QStringLiteral("finished copy"));
    ASSERT_TRUE(source.waitForLine(QStringLiteral("wrote")).startsWith(QStringLiteral("wrote")));

    ASSERT_TRUE(pumpEventsUntil([&] { return vm.dropEvent() && !shelf.isLoading(); }));
    drainEventLoop();
    const QList<ShelfItem> items = shelf.items();
    check(items, storedFiles(store), lines);
    // Nothing of the promise is left, however the source wrote it.
    EXPECT_EQ(entriesOf(promises), promisesBefore);
    for (const ShelfItem &item : items)
        cleanupTemporaryFile(item);
}

// A source that writes more files for one promise than one drop takes: the first thousand
// land, and one line says how many more were left out.
TEST(IslandPromiseBounds, ASourceThatWritesMoreThanADropTakesHasTheRestLeftOut)
{
    if (!isXcbTestChild()) {
        runOnItsOwnDisplay(false);
        return;
    }
    dropPromise({QStringLiteral("notes.txt"), QStringLiteral("M"), QStringLiteral("1200")},
                [](const QList<ShelfItem> &items, const QStringList &stored, const DiagnosticsRecorder &lines) {
                    const std::string shown = lines.shown.join(QLatin1Char('\n')).toStdString();
                    EXPECT_EQ(items.size(), 1000) << shown;
                    EXPECT_EQ(stored.size(), 1000);
                    EXPECT_EQ(lines.shown.filter(QStringLiteral("left out")).size(), 1) << shown;
                    EXPECT_TRUE(lines.contains(
                        QStringLiteral("One drop takes at most 1000 files: 200 more that its program wrote were left out")))
                        << shown;
                });
}

// A source that writes nested folders at the promised name, deeper than any folder of ours:
// refused, and removed with the promise's folder.
TEST(IslandPromiseBounds, FoldersNestedDeepAtThePromisedNameGoWithThePromise)
{
    if (!isXcbTestChild()) {
        runOnItsOwnDisplay(false);
        return;
    }
    dropPromise({QStringLiteral("notes.txt"), QStringLiteral("D"), QStringLiteral("80")},
                [](const QList<ShelfItem> &items, const QStringList &, const DiagnosticsRecorder &lines) {
                    EXPECT_TRUE(items.isEmpty());
                    EXPECT_TRUE(lines.contains(QStringLiteral("The dragged file was not saved: it is a folder")))
                        << lines.lines.join(QLatin1Char('\n')).toStdString();
                });
}

// The name the drag suggests is the one of the file written under the promised name, or of
// the only file; any other keeps its own, and no two files end under one name.
struct SuggestedNameCase {
    const char *name;
    QString written;    // what the source writes, NAME=WORDS;...; it promised notes.txt
    QString suggested;
    QMap<QString, QByteArray> landed; // file name -> contents
};

void PrintTo(const SuggestedNameCase &c, std::ostream *os)
{
    *os << c.name;
}

class IslandPromiseSuggestedName : public ::testing::TestWithParam<SuggestedNameCase> {};

TEST_P(IslandPromiseSuggestedName, GoesToThePromisedFileOrTheOnlyOne)
{
    const SuggestedNameCase &c = GetParam();
    if (!isXcbTestChild()) {
        runOnItsOwnDisplay(false);
        return;
    }
    dropPromise({QStringLiteral("notes.txt"), QStringLiteral("P"), c.written, c.suggested},
                [&](const QList<ShelfItem> &, const QStringList &stored, const DiagnosticsRecorder &lines) {
                    QMap<QString, QByteArray> landed;
                    for (const QString &path : stored) {
                        QFile f(path);
                        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
                        landed.insert(QFileInfo(path).fileName(), f.readAll());
                    }
                    EXPECT_EQ(stored.size(), c.landed.size()) << lines.lines.join(QLatin1Char('\n')).toStdString();
                    EXPECT_EQ(landed, c.landed);
                });
}

INSTANTIATE_TEST_SUITE_P(
    Promises, IslandPromiseSuggestedName,
    ::testing::Values(
        SuggestedNameCase{"PromisedNameAfterAnother", QStringLiteral("photo-notes.txt=photo;notes.txt=promised"),
                          QStringLiteral("Suggested.txt"),
                          {{QStringLiteral("photo-notes.txt"), "photo"}, {QStringLiteral("Suggested.txt"), "promised"}}},
        SuggestedNameCase{"OnlyFileUnderItsOwnName", QStringLiteral("own.txt=words"), QStringLiteral("Suggested.txt"),
                          {{QStringLiteral("Suggested.txt"), "words"}}},
        SuggestedNameCase{"SuggestionIsAnotherMembersName", QStringLiteral("photo.txt=photo;notes.txt=promised"),
                          QStringLiteral("photo.txt"),
                          {{QStringLiteral("photo.txt"), "photo"}, {QStringLiteral("notes.txt"), "promised"}}},
        SuggestedNameCase{"SeveralWithoutThePromisedName", QStringLiteral("a.txt=first;b.txt=second"),
                          QStringLiteral("Suggested.txt"),
                          {{QStringLiteral("a.txt"), "first"}, {QStringLiteral("b.txt"), "second"}}}),
    [](const ::testing::TestParamInfo<SuggestedNameCase> &info) { return std::string(info.param.name); });

TEST(IslandArchiveManagerDrop, AFileDraggedOutOfAnArchiveLandsOnTheShelf)
{
    if (!ArchiveManager::isInstalled())
        GTEST_SKIP() << "engrampa is not installed";
    if (!isXcbTestChild()) {
        expectTheTestPassesOnXvfb({.openbox = true});
        return;
    }
    dragOutOfEngrampa({{QStringLiteral("report.txt"), "words from inside the archive\n"}}, false);
}

// Both rows selected with Ctrl+A: engrampa writes both files into the promise's folder after
// it has answered, and each becomes an item.
TEST(IslandArchiveManagerDrop, TwoFilesDraggedTogetherOutOfAnArchiveBothLandOnTheShelf)
{
    if (!ArchiveManager::isInstalled())
        GTEST_SKIP() << "engrampa is not installed";
    if (!isXcbTestChild()) {
        expectTheTestPassesOnXvfb({.openbox = true});
        return;
    }
    dragOutOfEngrampa({{QStringLiteral("inside.txt"), "words from inside the archive\n"},
                       {QStringLiteral("picture.png"), QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)}},
                      true);
}

// An archive manager's drag of a few hundred members, every row selected: all of them land,
// within what one drop takes.
TEST(IslandArchiveManagerDrop, ThreeHundredFilesDraggedTogetherOutOfAnArchiveAllLandOnTheShelf)
{
    if (!ArchiveManager::isInstalled())
        GTEST_SKIP() << "engrampa is not installed";
    if (!isXcbTestChild()) {
        expectTheTestPassesOnXvfb({.openbox = true});
        return;
    }
    QList<std::pair<QString, QByteArray>> members;
    for (int n = 1; n <= 300; ++n)
        members.append({QStringLiteral("member-%1.txt").arg(n, 3, 10, QLatin1Char('0')), QByteArray::number(n) + '\n'});
    dragOutOfEngrampa(members, true);
}

} // namespace IslandDropTests
