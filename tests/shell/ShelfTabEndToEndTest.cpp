// The Shelf tab end to end on a private Xvfb: a picture dragged in from another program
// (a real XDND drag driven by XTest) becomes a tile with its thumbnail and name, and that
// tile dragged out onto another program's window gives it the file's URL, as a copy. And the
// open tab, drawn into the real translucent window, is the island's opaque black around its tiles.
#include "island/IslandContentView.h"
#include "island/IslandCoordinator.h"
#include "island/IslandViewModel.h"
#include "platform/linux/X11DragMonitor.h"
#include "shelf/files/BookmarkHelpers.h"
#include "shelf/images/ThumbnailService.h"
#include "shelf/items/ShelfItemPresentation.h"
#include "shelf/items/ShelfPersistenceService.h"
#include "shelf/items/ShelfSelectionModel.h"
#include "shelf/model/ShelfStateViewModel.h"
#include "shelf/views/ShelfView.h"
#include "shell/IslandWindow.h"
#include "tests/support/DragOnto.h"
#include "tests/support/IslandOnDisplay.h"
#include "tests/support/IslandWorld.h"
#include "tests/support/PeerProgram.h"
#include "tests/support/PumpEvents.h"
#include "tests/support/ShelfServices.h"
#include "tests/support/XTestPointer.h"
#include "tests/support/XvfbServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace ShelfTabEndToEndTests {

using namespace std::chrono_literals;

TEST(ShelfTabEndToEnd, APictureComesInAsATileAndGoesOutAsItsURL)
{
    if (!isXcbTestChild()) {
        expectTheTestPassesOnXvfb();
        return;
    }

    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("photo.png"));
    {
        QImage image(300, 200, QImage::Format_RGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(picture));
    }

    ShelfServices services(dir);
    ShelfStateViewModel &shelf = services.shelf;
    ShelfSelectionModel &selection = services.selection;
    pelmora::X11DragMonitor drags;
    ASSERT_TRUE(drags.isAvailable());

    IslandOnDisplay island(services);
    ASSERT_NO_FATAL_FAILURE(island.show(true, &drags));
    island.openOnShelf();
    IslandViewModel &vm = *island.vm;
    IslandWindow &window = *island.window;
    ShelfView *shelfView = island.shelfView;

    // In: the picture from another program onto the open shelf.
    XTestPointer pointer(qEnvironmentVariable("DISPLAY"));
    ASSERT_TRUE(pointer.ok());
    {
        PeerProgram source(QStringLiteral(PELMORA_DRAG_SOURCE_PROGRAM),
                           {QStringLiteral("100"), QStringLiteral("500"), picture, QStringLiteral("x")});
        ASSERT_EQ(source.waitForLine(QStringLiteral("ready")), QStringLiteral("ready"));
        const QPoint start(150, 550);
        pointer.moveTo(start);
        pointer.press();
        ASSERT_EQ(source.waitForLine(QStringLiteral("dragging")), QStringLiteral("dragging"));
        // Onto the shelf, until the island takes the drag.
        const QPoint target = window.geometry().topLeft() + QPoint(255, 120);
        ASSERT_TRUE(dragOnto(pointer, window, start, target, [&] { return vm.anyDropZoneTargeting(); }))
            << "the drag never reached the island";
        EXPECT_TRUE(shelfView->isDropTargeted()) << "the panel shows the drag over it";
        pointer.release();
        EXPECT_EQ(source.waitForLine(QStringLiteral("finished")), QStringLiteral("finished copy"));
        // The source's drag ends when it has sent the drop: the island may not have read the
        // data yet, and it reads it from the source, which must still be there.
        ASSERT_TRUE(pumpEventsUntil([&] { return shelfView->tiles().size() == 1; })) << "no tile came";
    }
    ShelfItemView *tile = shelfView->tiles().first();
    EXPECT_EQ(ShelfItemPresentation::displayName(tile->viewModel()->item(), &tile->viewModel()->shelf()), QStringLiteral("photo.png"));
    EXPECT_TRUE(pumpEventsUntil([&] { return !tile->viewModel()->thumbnail().isNull(); })) << "no thumbnail";
    EXPECT_TRUE(tile->isVisible());

    // Out: the tile onto another program's window.
    const QString movesFile = dir.filePath(QStringLiteral("moves"));
    QProcessEnvironment receiverEnvironment = QProcessEnvironment::systemEnvironment();
    receiverEnvironment.insert(QStringLiteral("PELMORA_TEST_DRAG_MOVES"), movesFile);
    PeerProgram receiver(QStringLiteral(PELMORA_DROP_TARGET_PROGRAM), {QStringLiteral("100"), QStringLiteral("500")},
                         receiverEnvironment);
    ASSERT_EQ(receiver.waitForLine(QStringLiteral("ready")), QStringLiteral("ready"));
    vm.open(); // the island may have closed while the pointer was away
    island.world.clock.advance(2s);
    IslandWorld::turn();
    const QPoint onTile = tile->mapToGlobal(ShelfItemTileLayout::pictureRect().center().toPoint());
    pointer.moveTo(onTile);
    // The press goes where the toolkit has seen the pointer arrive.
    ASSERT_TRUE(pumpEventsUntil([&] { return tile->underMouse(); })) << "the pointer never reached the tile";
    pointer.press();
    // The drag runs its own event loop until the drop: the pointer goes on from a thread of
    // its own, with a connection of its own. It moves over the receiver until the receiver
    // has taken two positions in (the island then holds its answer to the first), and lets go.
    const QPoint drop(150, 550);
    const auto movesTaken = [movesFile] {
        QFile file(movesFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll().toInt() : 0;
    };
    // What the hand saw, for a drop that does not come.
    int nudges = 0, movesBeforeRelease = 0;
    bool dragStarted = false;
    const QMetaObject::Connection watching = QObject::connect(
        &selection, &ShelfSelectionModel::isDraggingChanged, [&] { dragStarted = dragStarted || selection.isDragging(); });
    std::thread hand([onTile, drop, movesTaken, &nudges, &movesBeforeRelease] {
        XTestPointer own(qEnvironmentVariable("DISPLAY"));
        own.glide(onTile, drop, 16, {});
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        // Round the drop point, a few pixels each way, as a hand resting on the target: when
        // the drag starts late, its queued moves along the way take it off the receiver and
        // back, and the toolkit's drag source ignores moves within two pixels of where it
        // last came onto a target.
        const QPoint around[] = {{-6, 0}, {0, -6}, {6, 0}, {0, 6}};
        for (; movesTaken() < 2 && std::chrono::steady_clock::now() < deadline; ++nudges) {
            own.moveTo(drop + around[nudges % 4]);
            std::this_thread::sleep_for(50ms);
        }
        movesBeforeRelease = movesTaken();
        own.release();
    });
    const QString dropped = receiver.waitForLine(QStringLiteral("dropped"));
    const QString text = receiver.waitForLine(QStringLiteral("text"));
    hand.join();
    QObject::disconnect(watching);
    EXPECT_EQ(dropped, QStringLiteral("dropped copy ") + QUrl::fromLocalFile(picture).toString(QUrl::FullyEncoded))
        << "the drag " << (dragStarted ? "started" : "never started") << "; the receiver had taken "
        << movesBeforeRelease << " positions when the hand let go, after " << nudges << " nudges";
    EXPECT_EQ(text, QStringLiteral("text ") + picture);
    EXPECT_TRUE(pumpEventsUntil([&] { return !selection.isDragging(); }));
    EXPECT_TRUE(QFile::exists(picture)) << "the user's file stays where it is";
    EXPECT_EQ(shelf.items().size(), 1) << "without autoRemoveShelfItems the item stays";
}

// The strip lies inside the island: where no tile is, the window shows the island's black,
// fully opaque, not a clear hole through which a compositor would show the desktop.
TEST(ShelfTabEndToEnd, TheStripIsOpaqueBlackAroundItsTiles)
{
    if (!isXcbTestChild()) {
        expectTheTestPassesOnXvfb();
        return;
    }

    QTemporaryDir dir;
    ShelfServices services(dir);
    ShelfStateViewModel &shelf = services.shelf;
    shelf.add({ShelfItem{QUuid::createUuid(), ShelfItemKind::text(QStringLiteral("a note")), false}});

    IslandOnDisplay island(services);
    ASSERT_NO_FATAL_FAILURE(island.show(true));
    IslandWindow &window = *island.window;
    ShelfView *shelfView = island.shelfView;
    auto *strip = shelfView->findChild<QScrollArea *>();
    ASSERT_NE(strip, nullptr);
    island.openOnShelf();
    ASSERT_EQ(shelfView->tiles().size(), 1);
    ShelfItemView *tile = shelfView->tiles().first();

    // What the X server holds for the window, alpha and all: what a compositor blends.
    const auto windowPixels = [&] { return window.screen()->grabWindow(window.winId()).toImage(); };
    const auto inWindow = [&](QWidget *widget, QPoint at) { return widget->mapTo(&window, at); };
    QWidget *viewport = strip->viewport();
    // The empty rest of the strip, right of the one tile.
    const QRect tileInViewport(tile->mapTo(viewport, QPoint(0, 0)), tile->size());
    ASSERT_LT(tileInViewport.right() + 20, viewport->width() - 20) << "the strip has room beside its tile";
    const QList<QPoint> empty = {
        inWindow(viewport, QPoint(tileInViewport.right() + 20, viewport->height() / 2)),
        inWindow(viewport, QPoint(viewport->width() / 2, 4)),
        inWindow(viewport, QPoint(viewport->width() - 20, viewport->height() / 2)),
    };
    // Beside the panel, within the island: black once the open island has been drawn.
    const QPoint beside = inWindow(shelfView, QPoint(shelfView->width() / 2, -2));
    ASSERT_TRUE(window.rect().contains(beside));
    ASSERT_TRUE(pumpEventsUntil([&] {
        const QImage image = windowPixels();
        return tile->isVisible() && image.pixel(beside) == qRgba(0, 0, 0, 255);
    })) << "the open island was never drawn";
    IslandWorld::turn();
    const QImage image = windowPixels();
    for (const QPoint &at : empty) {
        const QRgb pixel = image.pixel(at);
        EXPECT_EQ(qAlpha(pixel), 255) << "clear at " << at.x() << "," << at.y();
        EXPECT_EQ(pixel & 0xffffff, 0u) << "not black at " << at.x() << "," << at.y();
    }
}

// Every opening of the island on the Shelf tab looks for files that went while it was
// closed, not only a switch to the tab: a file deleted meanwhile leaves the shelf, a text
// stays.
TEST(ShelfTabEndToEnd, EachOpeningOnTheShelfDropsFilesThatWent)
{
    if (!isXcbTestChild()) {
        expectTheTestPassesOnXvfb();
        return;
    }

    // In a home of the test's own: the search for a file that went stops at the home folder.
    QTemporaryDir dir;
    qputenv("HOME", QFile::encodeName(dir.path()));
    const QString path = dir.filePath(QStringLiteral("minutes.txt"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("minutes\n");
    }
    const auto bookmark = BookmarkHelpers::create(path);
    ASSERT_TRUE(bookmark);
    ShelfServices services(dir);
    ShelfStateViewModel &shelf = services.shelf;
    shelf.add({ShelfItem{QUuid::createUuid(), ShelfItemKind::file(*bookmark), false},
               ShelfItem{QUuid::createUuid(), ShelfItemKind::text(QStringLiteral("a note")), false}});

    IslandOnDisplay island(services);
    ASSERT_NO_FATAL_FAILURE(island.show(true));
    island.openOnShelf();
    IslandWorld::turn();
    ASSERT_EQ(shelf.items().size(), 2) << "a file that is there left the shelf";

    island.vm->close();
    island.world.clock.advance(2s);
    IslandWorld::turn();
    ASSERT_TRUE(QFile::remove(path));
    island.vm->open();
    island.world.clock.advance(2s);
    EXPECT_TRUE(pumpEventsUntil([&] { return shelf.items().size() == 1; })) << "the deleted file stayed on the shelf";
    ASSERT_FALSE(shelf.items().isEmpty());
    EXPECT_NE(shelf.items().first().kind.text(), nullptr) << "the text left with the file";
}

} // namespace ShelfTabEndToEndTests
