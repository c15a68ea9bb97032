// FullScreenMonitor over a scanner the test sets by hand and screens described by hand.
#include "island/FullScreenMonitor.h"
#include "tests/support/FakeScreenProvider.h"
#include "tests/support/PumpEvents.h"

#include <QMutex>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

namespace FullScreenMonitorTests {

using pelmora::FullScreenWindowSpace;

// The monitor scans on its own thread, so the list is guarded.
class FakeFullScreenWindows final : public pelmora::FullScreenWindows {
public:
    QList<FullScreenWindowSpace> scan() const override
    {
        // The lock covers the copy of the list, so a set() from the test thread cannot change it
        // halfway through.
        QMutexLocker lock(&m_mutex);
        ++scans;
        return m_windows;
    }

    // Replaces the list silently: a monitor learns of it only when it next scans for some other
    // reason.
    void set(QList<FullScreenWindowSpace> windows)
    {
        QMutexLocker lock(&m_mutex);
        m_windows = std::move(windows);
    }

    void change(QList<FullScreenWindowSpace> windows)
    {
        set(std::move(windows));
        // Emitted after set() has released the mutex, so a scan started straight from the signal
        // can take the lock.
        emit changed();
    }

    // Mutable because scan() is const, and atomic because the tests read it without the mutex
    // while a scan may be running.
    mutable std::atomic<int> scans = 0;

private:
    mutable QMutex m_mutex;
    QList<FullScreenWindowSpace> m_windows;
};

const QString kVideo = QStringLiteral("org.example.Video");
const QString kBrowser = QStringLiteral("org.example.Browser");

FullScreenWindowSpace fullScreen(const QString &monitor, QStringList apps)
{
    return {monitor, QRect(0, 0, 1920, 1080), std::move(apps)};
}

class FullScreenMonitorTest : public ::testing::Test {
protected:
    FullScreenMonitorTest()
    {
        screens.setScreens({FakeScreenProvider::plainScreen(QStringLiteral("DP-1")),
                            FakeScreenProvider::plainScreen(QStringLiteral("HDMI-1"))});
    }

    // Looks the connector up in the current screens, so the answer turns to nullopt once that
    // screen has been removed.
    std::optional<QString> uuidOf(const QString &connector) const
    {
        for (const pelmora::ScreenInfo &s : screens.screens())
            if (s.connector == connector)
                return displayUUID(s);
        return std::nullopt;
    }

    std::unique_ptr<FullScreenMonitor> makeMonitor()
    {
        // The constructor has already scanned by the time the signal is connected, so the first
        // list never lands in announced; tests read it from currentSpaces().
        auto monitor = std::make_unique<FullScreenMonitor>(&scanner, &cache);
        QObject::connect(monitor.get(), &FullScreenSpaceSource::spacesChanged,
                         [this](const QList<FullScreenSpace> &spaces) { announced.append(spaces); });
        return monitor;
    }

    // Waits until the scans the last notices started have been applied.
    static void settle(const FullScreenMonitor &monitor)
    {
        // Results are applied through the event loop, so it has to be pumped while waiting. A
        // failed ASSERT returns from this helper only; the calling test carries on.
        ASSERT_TRUE(pumpEventsUntil([&] { return !monitor.isRefreshing(); }, 120'000, DeferredDeletes::run));
    }

    // The cache points at screens and therefore comes after it. Monitors are locals of the tests,
    // so they are gone before these members are.
    FakeFullScreenWindows scanner;
    FakeScreenProvider screens;
    pelmora::ScreenUUIDCache cache{&screens};
    QList<QList<FullScreenSpace>> announced;
};

TEST_F(FullScreenMonitorTest, TheFirstScanIsThereBeforeAnySubscriber)
{
    {
        auto monitor = makeMonitor();
        EXPECT_TRUE(monitor->currentSpaces().isEmpty());
    }
    // set() rather than change(): with no notice sent, the space found below can only come from
    // the constructor's own scan.
    scanner.set({fullScreen("DP-1", {kVideo})});
    auto monitor = makeMonitor();
    EXPECT_EQ(monitor->currentSpaces(), (QList<FullScreenSpace>{{{kVideo}, uuidOf("DP-1")}}));
    settle(*monitor);
    EXPECT_TRUE(announced.isEmpty());
}

TEST_F(FullScreenMonitorTest, AnnouncesOnlyChangedLists)
{
    auto monitor = makeMonitor();

    scanner.change({}); // something restacked, nothing went full screen
    settle(*monitor);
    EXPECT_TRUE(announced.isEmpty());

    scanner.change({fullScreen("DP-1", {kVideo, kBrowser})});
    settle(*monitor);
    const QList<FullScreenSpace> one{{{kVideo, kBrowser}, uuidOf("DP-1")}};
    ASSERT_EQ(announced, (QList<QList<FullScreenSpace>>{one}));
    EXPECT_EQ(monitor->currentSpaces(), one);

    // The same list again triggers a scan but no announcement, so the count stays at 1.
    scanner.change({fullScreen("DP-1", {kVideo, kBrowser})});
    settle(*monitor);
    EXPECT_EQ(announced.size(), 1);

    // A monitor the screens do not know still counts, without a screen.
    scanner.change({fullScreen("DP-1", {kVideo, kBrowser}), fullScreen("VGA-9", {kBrowser})});
    settle(*monitor);
    const QList<FullScreenSpace> two{{{kVideo, kBrowser}, uuidOf("DP-1")}, {{kBrowser}, std::nullopt}};
    ASSERT_EQ(announced.size(), 2);
    EXPECT_EQ(announced.last(), two);

    // A space that goes away is announced as the shorter list of those that remain.
    scanner.change({fullScreen("VGA-9", {kBrowser})}); // DP-1 left full screen
    settle(*monitor);
    ASSERT_EQ(announced.size(), 3);
    EXPECT_EQ(announced.last(), (QList<FullScreenSpace>{{{kBrowser}, std::nullopt}}));
    EXPECT_EQ(monitor->currentSpaces(), announced.last());
}

TEST_F(FullScreenMonitorTest, ScreenChangesRenameTheSpaces)
{
    scanner.set({fullScreen("HDMI-1", {kVideo})});
    auto monitor = makeMonitor();
    // value(0) gives a default space if the list is empty, so a missing entry fails the comparison
    // instead of reading out of range.
    ASSERT_EQ(monitor->currentSpaces().value(0).screenUUID, uuidOf("HDMI-1"));
    EXPECT_EQ(monitor->screen(uuidOf("HDMI-1"))->connector, "HDMI-1");

    // The scanner still reports HDMI-1; only the screens changed. The space must stay in the list
    // and lose its UUID, without any notice from the scanner.
    screens.setScreens({FakeScreenProvider::plainScreen(QStringLiteral("DP-1"))}); // HDMI-1 unplugged
    settle(*monitor);
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced.last(), (QList<FullScreenSpace>{{{kVideo}, std::nullopt}}));
    EXPECT_EQ(monitor->screen(std::nullopt), std::nullopt);
    EXPECT_EQ(monitor->screen(QStringLiteral("00000000-0000-0000-0000-000000000000")), std::nullopt);
}

TEST_F(FullScreenMonitorTest, ABurstOfNoticesCostsAtMostOneScanMore)
{
    auto monitor = makeMonitor();
    // Taken after construction so that the constructor's scan is not counted.
    const int before = scanner.scans;
    // No events are pumped between the notices, so the monitor cannot apply a result before the
    // burst is over.
    for (int i = 0; i < 5; ++i)
        scanner.change({fullScreen("DP-1", {QStringLiteral("app%1").arg(i)})});
    settle(*monitor);
    // One scan may already be running when later notices arrive; a single further scan covers them
    // all and must see app4, the last list set.
    EXPECT_LE(scanner.scans - before, 2);
    EXPECT_EQ(monitor->currentSpaces(), (QList<FullScreenSpace>{{{QStringLiteral("app4")}, uuidOf("DP-1")}}));
    ASSERT_FALSE(announced.isEmpty());
    // How many lists were announced depends on what the first scan caught, so only the last one is
    // compared.
    EXPECT_EQ(announced.last(), monitor->currentSpaces());
}

TEST_F(FullScreenMonitorTest, DescribesASpaceForTheLog)
{
    struct Case {
        FullScreenSpace space;
        QString expected;
    };
    // The screen is shown by the part of its UUID before the first hyphen, so ABC, which has none,
    // appears whole. A missing screen and an empty app list both read Unknown.
    const Case cases[] = {
        {{{kVideo, kBrowser}, QStringLiteral("1A2B3C4D-0000-5000-8000-000000000000")},
         "Screen: 1A2B3C4D - Full Screen: org.example.Video, org.example.Browser"},
        {{{kVideo}, std::nullopt}, "Screen: Unknown - Full Screen: org.example.Video"},
        {{{}, QStringLiteral("ABC")}, "Screen: ABC - Full Screen: Unknown"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FullScreenMonitor::describe(c.space), c.expected);
}

} // namespace FullScreenMonitorTests
