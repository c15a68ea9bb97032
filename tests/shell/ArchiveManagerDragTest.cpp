// A drag out of a real archive manager (engrampa) towards the top centre of the screen, as
// the island's drag monitor and detector see it from outside: the real X11 monitor on a
// private Xvfb with openbox, the real program, the pointer and keyboard moved by XTest.
#include "island/DragDetector.h"
#include "platform/linux/X11DragMonitor.h"
#include "tests/support/ArchiveManager.h"
#include "tests/support/PumpEvents.h"
#include "tests/support/XTestClient.h"
#include "tests/support/XTestPointer.h"
#include "tests/support/XvfbServer.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <X11/keysym.h>

namespace {

struct RowsCase {
    const char *name;
    bool twoRows; // selected with a click and then Shift+click, else the one row pressed
};

void PrintTo(const RowsCase &c, std::ostream *os)
{
    *os << c.name;
}

class ArchiveManagerDrag : public ::testing::TestWithParam<RowsCase> {};

// engrampa offers its rows only as files it promises to write (and as a type of its own):
// such a drag counts as one of files, whether one row goes or several.
TEST_P(ArchiveManagerDrag, OpensTheIslandAsItNearsTheTopCentre)
{
    if (!ArchiveManager::isInstalled())
        GTEST_SKIP() << "engrampa is not installed";
    if (!isXcbTestChild()) {
        expectTheTestPassesOnXvfb({.openbox = true});
        return;
    }

    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    for (const char *name : {"first.txt", "second.txt", "third.txt"}) {
        QFile f(QDir(work.path()).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write("words\n") == 6);
    }
    QProcess zip;
    zip.setWorkingDirectory(work.path());
    zip.start(QStringLiteral("/usr/bin/zip"), {QStringLiteral("-q"), QStringLiteral("rows.zip"), QStringLiteral("first.txt"),
                                               QStringLiteral("second.txt"), QStringLiteral("third.txt")});
    ASSERT_TRUE(zip.waitForFinished(60'000) && zip.exitCode() == 0);

    pelmora::X11DragMonitor drags;
    ASSERT_TRUE(drags.isAvailable());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    DragDetector detector(DragDetector::dragRegion(screen, 510, 184), &drags);
    int entered = 0;
    detector.onDragEntersNotchRegion = [&] { ++entered; };
    detector.startMonitoring();

    XTestPointer pointer(qEnvironmentVariable("DISPLAY"));
    XTestClient keyboard(qEnvironmentVariable("DISPLAY"));
    ASSERT_TRUE(pointer.ok());
    ArchiveManager engrampa(QDir(work.path()).filePath(QStringLiteral("rows.zip")), work.path());
    ASSERT_TRUE(engrampa.showAt(pointer, QPoint(40, 420))) << engrampa.output().toStdString();

    // Where the rows are: the first one is where a drag starts. That probe's drag is given up.
    const std::optional<QPoint> firstRow = engrampa.startDragOnFirstRow(pointer);
    ASSERT_TRUE(firstRow) << "no drag started in engrampa's list";
    keyboard.tap({XK_Escape});
    pointer.release();
    ASSERT_TRUE(pumpEventsUntil([&] { return dragSelectionOwner(pointer.connection()) == XCB_NONE; }));
    drainEventLoop();
    entered = 0;

    // Rows are 20 to 30 pixels high: this is within the second row. No press lands within a
    // few pixels of the one before it, which would make a double click (opening the row).
    const QPoint secondRow = *firstRow + QPoint(0, 24);
    const auto click = [&](QPoint at) {
        pointer.moveTo(at);
        pointer.press();
        pointer.release();
        drainEventLoop();
    };
    QPoint pressAt = secondRow;
    if (GetParam().twoRows) {
        click(*firstRow + QPoint(40, 0));
        keyboard.press({XK_Shift_L});
        click(secondRow);
        keyboard.release({XK_Shift_L});
        pressAt = *firstRow + QPoint(80, 0);
    }
    // The hand pauses before it drags what it selected, as it does after the probe's drag:
    // pressed again at once, the archive manager takes the press as part of a double click,
    // or as one while its given-up drag still flies back, and starts no drag.
    QTest::qWait(600);

    // Pressed on a row and pulled up to the top centre of the screen.
    pointer.moveTo(pressAt);
    pointer.press();
    const QPoint topCentre(screen.center().x(), screen.top() + 60);
    pointer.glide(pressAt, topCentre, 24, [] { drainEventLoop(); });
    const bool opened = pumpEventsUntil([&] {
        pointer.moveTo(topCentre + QPoint(entered % 2, 0));
        return entered > 0;
    });
    const xcb_window_t owner = dragSelectionOwner(pointer.connection());
    keyboard.tap({XK_Escape});
    pointer.release();
    EXPECT_TRUE(opened) << "drag owner " << owner << ", detector under way " << detector.isDragUnderWay();
    EXPECT_EQ(entered, 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, ArchiveManagerDrag,
                         ::testing::Values(RowsCase{"OneRow", false}, RowsCase{"TwoRowsByShiftClick", true}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
