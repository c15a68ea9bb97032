// The System tab's results under a real pointer while the files they list keep changing:
// the view on Xvfb over a real index of a folder where a matching file is written every
// 0.1 s, so that the index answers again and again while the test clicks a result, opens its
// menu and takes each entry, and uses its hover buttons. Each test runs itself again on the
// Xvfb display with the xcb platform (see XvfbServer.h); the click's wait and the search's
// pause run on the manual clock.
#include "core/PreferenceKeys.h"
#include "hub/FileSearchManager.h"
#include "hub/SystemHubView.h"
#include "hub/SystemMonitorManager.h"
#include "platform/FileViewer.h"
#include "tests/support/ManualClock.h"
#include "tests/support/MemoryPreferenceBackend.h"
#include "tests/support/PumpEvents.h"
#include "tests/support/RecordingFileViewer.h"
#include "tests/support/RecordingUrlOpener.h"
#include "tests/support/XServerSync.h"
#include "tests/support/XTestPointer.h"
#include "tests/support/XvfbServer.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QCursor>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>

namespace HubResultsPointerTests {

constexpr int kWaitMs = 120'000;
constexpr QPoint kAway(1100, 700);

// The hub view in a window, searching a folder of three "busy" files, one of which is
// written every 0.1 s in turn, so that their order changes with nearly every answer.
struct BusyResults {
    QTemporaryDir proc, tree;
    QString root;
    ManualClock clock;
    std::unique_ptr<pelmora::PreferenceStore> prefs = MemoryPreferenceBackend::makeStore();
    std::unique_ptr<SystemMonitorManager> monitor;
    std::unique_ptr<FileSearchManager> search;
    RecordingFileViewer viewer;
    RecordingUrlOpener opener;
    QWidget window;
    SystemHubView *view = nullptr;
    XTestPointer pointer;
    QTimer writer;
    int written = 0;
    std::unique_ptr<QSignalSpy> answers;

    void put(const QString &folder, const QString &name, const QByteArray &text)
    {
        QFile file(folder + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    void start()
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(pointer.ok());
        pointer.moveTo(kAway);
        QDir(proc.path()).mkpath(QStringLiteral("net"));
        put(proc.path(), QStringLiteral("stat"), "cpu0 100 0 100 800 0 0 0 0\n");
        put(proc.path(), QStringLiteral("meminfo"), "MemTotal: 16777216 kB\nMemAvailable: 8388608 kB\n");
        put(proc.path(), QStringLiteral("net/dev"), "x\ny\n lo: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
        root = QFileInfo(tree.path()).canonicalFilePath();
        for (const char *name : {"busy-one.txt", "busy-two.txt", "busy-three.txt"})
            put(root, QString::fromLatin1(name), "x");
        prefs->setValue(PreferenceKeys::systemHubSearchFullDisk, false);
        prefs->setValue(PreferenceKeys::systemHubSearchCustomPaths, QStringList{root});
        monitor = std::make_unique<SystemMonitorManager>(
            SystemMonitorManager::Services{prefs.get(), &clock, {proc.path(), proc.path(), nullptr}});
        search = std::make_unique<FileSearchManager>(FileSearchManager::Services{prefs.get(), &clock, root});
        answers = std::make_unique<QSignalSpy>(search.get(), &FileSearchManager::resultsChanged);

        view = new SystemHubView({prefs.get(), &clock, monitor.get(), search.get(),
                                  {&viewer, &opener}, root},
                                 &window);
        window.setStyleSheet(QStringLiteral("background: black"));
        window.setGeometry(200, 100, 480, 160);
        view->setGeometry(0, 0, 480, 160);
        window.show();
        ASSERT_TRUE(pumpEventsUntil([&] { return window.windowHandle()->isExposed(); }, kWaitMs));

        view->searchField()->setText(QStringLiteral("busy"));
        clock.advance(FileSearchManager::debounce);
        ASSERT_TRUE(pumpEventsUntil([&] { return view->rows().size() == 3; }, kWaitMs));

        // Something on the disk changes all the time: the file listed last is written again
        // and dated a second after the one before. The index keeps whole seconds, so each
        // answer then lists the files in another order than the answer before it, however
        // many writes fall between two answers.
        const time_t firstStamp = ::time(nullptr) + 1;
        QObject::connect(&writer, &QTimer::timeout, &writer, [this, firstStamp] {
            const QList<FileSearchResult> results = search->results();
            if (results.isEmpty())
                return;
            const QByteArray path = results.last().localPath();
            const int n = ++written;
            {
                QFile file(QFile::decodeName(path));
                if (file.open(QIODevice::WriteOnly))
                    file.write(QByteArray::number(n));
            }
            const timespec stamp{firstStamp + n, 0};
            const timespec times[2] = {stamp, stamp};
            ::utimensat(AT_FDCWD, path.constData(), times, 0);
        });
        writer.start(100);
    }

    // Waits until the index has answered `count` more times.
    bool answersArrive(int count = 2)
    {
        const qsizetype until = answers->count() + count;
        return pumpEventsUntil([&] { return answers->count() >= until; }, kWaitMs);
    }
    QPoint onScreen(QWidget *widget, QPointF at) const
    {
        return pointer.rootPosition(xcb_window_t(window.winId())) + widget->mapTo(&window, at.toPoint());
    }
    QPoint onMenu(QMenu *menu, QAction *action) const
    {
        return pointer.rootPosition(xcb_window_t(menu->winId())) + menu->actionGeometry(action).center();
    }
    // A point on the row's name, clear of its buttons.
    QPoint onName(FileResultRow *row) const { return onScreen(row, QPointF(40, row->height() / 3.0)); }
    void click(QPoint at, int button = 1)
    {
        pointer.moveTo(at);
        pointer.press(button);
        pointer.release(button);
    }
    // Until the row is hovered with the pointer really on it. Rows hold still while one is
    // under the user's hand, but an answer may move this one away just before the pointer
    // arrives, and the hand follows it. The hover counts only once the view has handled all
    // the pointer did so far: a hover left over from before the pointer went away and came
    // back ends with the leave still on its way, the rows move, and the press lands on the
    // row that took this one's place.
    bool hovered(const QPointer<FileResultRow> &row)
    {
        return pumpEventsUntil(
            [&] {
                if (!syncWithXServer(window.windowHandle()) || !row)
                    return false;
                const bool under = row->rect().contains(row->mapFromGlobal(QCursor::pos()));
                if (!under)
                    pointer.moveTo(onName(row));
                return under && row->isHovered();
            },
            kWaitMs);
    }
    QStringList shownOrder() const
    {
        QStringList out;
        for (FileResultRow *row : view->rows())
            out.append(row->result().path);
        return out;
    }
    QStringList resultOrder() const
    {
        QStringList out;
        for (const FileSearchResult &r : search->results())
            out.append(r.path);
        return out;
    }
};

// An answer in another order puts the rows in their new places at once, so that the next
// pointer event the toolkit handles finds each row where it is drawn: a row entered at the
// place it is about to leave would hold the hover while another row takes the press.
TEST(HubResultsPointer, EachAnswerPutsTheRowsInTheirNewPlacesAtOnce)
{
    if (!isXcbTestChild()) {
        expectTheTestPassesOnXvfb();
        return;
    }
    BusyResults b;
    ASSERT_NO_FATAL_FAILURE(b.start());
    QStringList last = b.shownOrder();
    int reordered = 0;
    QStringList misplaced;
    // After the view's own handling of the same answer.
    QObject::connect(b.search.get(), &FileSearchManager::resultsChanged, &b.window, [&] {
        const QList<FileResultRow *> rows = b.view->rows();
        for (qsizetype i = 1; i < rows.size(); ++i) {
            if (rows[i]->y() < rows[i - 1]->geometry().bottom())
                misplaced.append(b.shownOrder().join(u' '));
        }
        if (b.shownOrder() != last)
            ++reordered;
        last = b.shownOrder();
    });
    ASSERT_TRUE(pumpEventsUntil([&] { return reordered >= 3; }, kWaitMs));
    EXPECT_TRUE(misplaced.isEmpty()) << misplaced.join(u'\n').toStdString();
}

TEST(HubResultsPointer, AClickRevealsWhileTheFilesChange)
{
    if (!isXcbTestChild()) {
        expectTheTestPassesOnXvfb();
        return;
    }
    BusyResults b;
    ASSERT_NO_FATAL_FAILURE(b.start());
    QPointer<FileResultRow> row = b.view->rows()[1];
    const QByteArray path = row->result().localPath();

    b.pointer.moveTo(b.onName(row));
    ASSERT_TRUE(b.hovered(row));
    b.pointer.press();
    b.pointer.release();
    ASSERT_TRUE(pumpEventsUntil([&] { return row && row->isBusy(); }, kWaitMs)) << "the press never reached the row";
    // The index answers while the click waits for a possible second one.
    ASSERT_TRUE(b.answersArrive());
    b.clock.advance(std::chrono::milliseconds(QApplication::doubleClickInterval()));
    EXPECT_TRUE(pumpEventsUntil([&] { return !b.viewer.native.isEmpty(); }, kWaitMs)) << "the click did nothing";
    EXPECT_EQ(b.viewer.native.value(0), QByteArrayList{path});
    EXPECT_TRUE(row) << "the row under the pointer was destroyed";
}

// Every press after the first of a quick series opens the file once; none reveals it. The
// toolkit tells the third press as a plain one and the fourth as a double click again.
TEST(HubResultsPointer, EachPressOfAQuickSeriesAfterTheFirstOpensOnce)
{
    if (!isXcbTestChild()) {
        expectTheTestPassesOnXvfb();
        return;
    }
    // Wide, so that the presses stay one series on a busy machine.
    QApplication::setDoubleClickInterval(5000);
    BusyResults b;
    ASSERT_NO_FATAL_FAILURE(b.start());
    b.writer.stop();
    QPointer<FileResultRow> row = b.view->rows()[1];
    const QUrl url = row->result().url();
    b.pointer.moveTo(b.onName(row));
    ASSERT_TRUE(b.hovered(row));
    for (int press = 0; press < 4; ++press) {
        b.pointer.press();
        b.pointer.release();
    }
    // The pointer's leaving comes after the presses: once it has, they all have.
    b.pointer.moveTo(kAway);
    ASSERT_TRUE(pumpEventsUntil([&] { return row && !row->isHovered(); }, kWaitMs));
    b.clock.advance(std::chrono::milliseconds(QApplication::doubleClickInterval()) * 2);
    drainEventLoop();
    EXPECT_EQ(b.opener.opened, (QList<QUrl>{url, url, url}));
    EXPECT_TRUE(b.viewer.revealed.isEmpty()) << "a series of clicks also revealed the file";
}

TEST(HubResultsPointer, EveryMenuEntryActsWhileTheFilesChange)
{
    if (!isXcbTestChild()) {
        expectTheTestPassesOnXvfb();
        return;
    }
    BusyResults b;
    ASSERT_NO_FATAL_FAILURE(b.start());
    const struct {
        int entry; // in the menu, the divider counted
        const char *name;
    } entries[] = {{0, "reveal"}, {1, "open"}, {3, "copy path"}, {4, "copy file name"}};
    for (const auto &e : entries) {
        SCOPED_TRACE(e.name);
        QGuiApplication::clipboard()->clear();
        b.viewer.native.clear();
        b.opener.opened.clear();
        QPointer<FileResultRow> row = b.view->rows()[2];
        const FileSearchResult result = row->result();

        b.pointer.moveTo(b.onName(row));
        ASSERT_TRUE(b.hovered(row));
        b.pointer.press(3);
        b.pointer.release(3);
        QPointer<QMenu> menu;
        ASSERT_TRUE(pumpEventsUntil(
            [&] {
                menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                return menu && menu->isVisible() && menu->windowHandle()->isExposed();
            },
            kWaitMs));
        ASSERT_EQ(menu->actions().size(), 5);
        // The menu stays up while the index answers again.
        ASSERT_TRUE(b.answersArrive());
        QAction *action = menu->actions()[e.entry];
        b.click(b.onMenu(menu, action));

        bool acted = false;
        switch (e.entry) {
        case 0:
            acted = pumpEventsUntil([&] { return !b.viewer.native.isEmpty(); }, kWaitMs);
            EXPECT_EQ(b.viewer.native.value(0), QByteArrayList{result.localPath()});
            break;
        case 1:
            acted = pumpEventsUntil([&] { return !b.opener.opened.isEmpty(); }, kWaitMs);
            EXPECT_EQ(b.opener.opened.value(0), result.url());
            break;
        case 3:
            acted = pumpEventsUntil([&] { return QGuiApplication::clipboard()->text() == result.path; }, kWaitMs);
            break;
        case 4:
            acted = pumpEventsUntil([&] { return QGuiApplication::clipboard()->text() == result.fileName(); }, kWaitMs);
            break;
        }
        EXPECT_TRUE(acted) << "the entry did nothing";
        b.pointer.moveTo(kAway);
        ASSERT_TRUE(pumpEventsUntil([&] { return !menu; }, kWaitMs));
    }
}

TEST(HubResultsPointer, HoverButtonsActAndTheRowsHoldStillUnderThePointer)
{
    if (!isXcbTestChild()) {
        expectTheTestPassesOnXvfb();
        return;
    }
    BusyResults b;
    ASSERT_NO_FATAL_FAILURE(b.start());
    QPointer<FileResultRow> row = b.view->rows()[0];
    const FileSearchResult result = row->result();

    b.pointer.moveTo(b.onName(row));
    ASSERT_TRUE(b.hovered(row));
    const QStringList before = b.shownOrder();
    ASSERT_TRUE(b.answersArrive(3));
    EXPECT_EQ(b.shownOrder(), before) << "the rows moved under the pointer";
    ASSERT_TRUE(row) << "the row under the pointer was destroyed";
    EXPECT_TRUE(row->isHovered());

    QGuiApplication::clipboard()->clear();
    b.click(b.onScreen(row, row->copyButtonRect().center()));
    EXPECT_TRUE(pumpEventsUntil([&] { return QGuiApplication::clipboard()->text() == result.path; }, kWaitMs))
        << "the copy button did nothing";
    ASSERT_TRUE(b.answersArrive());
    ASSERT_TRUE(row);
    b.click(b.onScreen(row, row->revealButtonRect().center()));
    EXPECT_TRUE(pumpEventsUntil([&] { return !b.viewer.native.isEmpty(); }, kWaitMs))
        << "the reveal button did nothing";
    EXPECT_EQ(b.viewer.native.value(0), QByteArrayList{result.localPath()});

    // Left alone, the rows follow the results again.
    b.pointer.moveTo(kAway);
    b.writer.stop();
    EXPECT_TRUE(pumpEventsUntil([&] { return b.shownOrder() == b.resultOrder(); }, kWaitMs))
        << b.shownOrder().join(u' ').toStdString() << " / " << b.resultOrder().join(u' ').toStdString();
}

} // namespace HubResultsPointerTests
