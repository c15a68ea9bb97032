// The visualizer: the animation that ships inside the program, custom animations from a
// file and over https (a real TLS server on the loopback interface), the size and time
// limits, joined loads, and a failed load tried again after its back-off.
#include "core/PreferenceKeys.h"
#include "island/VisualizerAnimationContainer.h"
#include "tests/support/WidgetImage.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/ManualClock.h"
#include "tests/support/MemoryPreferenceBackend.h"
#include "tests/support/PumpEvents.h"

#include <QFile>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace VisualizerTests {

using namespace std::chrono_literals;

// Reads the animation from the Qt resources and returns empty bytes if it cannot be opened. Other
// tests use these bytes as known good content for files and server answers.
QByteArray shippedBars()
{
    QFile file(QStringLiteral(":/pelmora/visualizer/bars.json"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes a result comparable in one step: nullopt for a loaded animation, otherwise its error.
// error() may be asked only of a failed result, so success is tested first.
std::optional<VisualizerLoadError> errorOf(const VisualizerAnimationLoader::Result &result)
{
    return result ? std::nullopt : std::optional(result.error());
}

// Builds a complete answer by hand. Without a Content-Length the body lasts until the connection
// closes, so a caller passing withLength as false must also have the server close the socket. A
// status other than 200 is given the phrase "Not Found".
QByteArray httpResponse(int status, const QByteArray &body, bool withLength = true)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Not Found") +
                      "\r\nContent-Type: application/json\r\nConnection: close\r\n";
    if (withLength)
        head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return head + "\r\n" + body;
}

// The loader is built from the clock, so the clock is declared first. Members are destroyed in
// reverse order, which ends the loader before the clock and the folder.
struct VisualizerTest : ::testing::Test {
    ManualClock clock;
    QTemporaryDir folder;
    std::unique_ptr<VisualizerAnimationLoader> loader = std::make_unique<VisualizerAnimationLoader>(clock);

    // Starts a load and pumps events until the callback has stored its answer. The check before
    // pumping requires the answer to come later, from the event loop, even for an error that could
    // be known at once, such as an unsupported scheme. An empty return means no answer arrived, so
    // callers assert on it before reading the Result inside.
    std::optional<VisualizerAnimationLoader::Result> run(VisualizerAnimationLoader &from, const QUrl &url)
    {
        std::optional<VisualizerAnimationLoader::Result> result;
        from.load(url, nullptr, [&](const VisualizerAnimationLoader::Result &r) { result = r; });
        EXPECT_FALSE(result) << "answered before the call returned";
        EXPECT_TRUE(pumpEventsUntil([&] { return result.has_value(); }, 120'000, DeferredDeletes::run)) << url.toString().toStdString();
        return result;
    }

    // Writes the bytes into the temporary folder. The QFile is closed as the function returns,
    // which flushes what was written, so a load started afterwards sees the whole file.
    QUrl file(const QString &name, const QByteArray &bytes)
    {
        QFile f(folder.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return QUrl::fromLocalFile(f.fileName());
    }
};

struct HttpsVisualizerTest : VisualizerTest {
    static void SetUpTestSuite() { tls = &sharedSelfSignedCertificate(); }
    void SetUp() override
    {
        // Missing TLS support skips the test, while any other certificate error fails at the
        // assertion below. Both leave SetUp at once, so no server is made in those cases.
        if (!*tls && tls->error().unavailable)
            GTEST_SKIP() << "no TLS here: " << tls->error().message.toStdString();
        ASSERT_TRUE(tls->has_value()) << tls->error().message.toStdString();
        server = std::make_unique<LoopbackHttpServer>(
            [this](QTcpSocket *socket, const HttpRequestHead &) {
                // Each request takes the oldest queued answer. With the queue empty the request
                // gets no reply, which the timeout test relies on.
                if (!answers.isEmpty())
                    answers.takeFirst()(socket);
            },
            (*tls)->serverConfiguration());
        VisualizerAnimationLoader::Options options;
        // A self-signed certificate is vouched for by no authority, so the loader must be given it
        // explicitly or the TLS handshake would fail.
        options.trustedCertificates = {(*tls)->certificate.toPem()};
        loader = std::make_unique<VisualizerAnimationLoader>(clock, options);
    }
    // Queues one answer for one request. The lambda runs only when a request arrives, after this
    // call has returned, so it holds copies of both arguments. disconnectFromHost sends the bytes
    // still waiting before it closes, so the body is not cut short.
    void answer(const QByteArray &response, bool close = false)
    {
        answers.append([response, close](QTcpSocket *socket) {
            socket->write(response);
            if (close)
                socket->disconnectFromHost();
        });
    }
    QUrl url() const { return server->url(QStringLiteral("https"), QStringLiteral("/bars.json")); }

    // Static because SetUpTestSuite runs without a fixture object. It points at either the shared
    // certificate or the error that prevented it.
    static inline const std::expected<SelfSignedCertificate, SelfSignedCertificateError> *tls = nullptr;
    // The server's handler reads this list, so it is declared before the server and outlives it.
    QList<std::function<void(QTcpSocket *)>> answers;
    std::unique_ptr<LoopbackHttpServer> server;
};

TEST_F(VisualizerTest, TheDefaultAnimationShipsInsideAndPlaysLoopedWhileShown)
{
    ASSERT_FALSE(shippedBars().isEmpty());
    auto prefs = MemoryPreferenceBackend::makeStore();
    VisualizerAnimationContainer container(prefs.get(), loader.get(), clock);
    container.resize(60, 40);
    EXPECT_EQ(container.choice(), (VisualizerChoice{VisualizerAnimationLoader::defaultAnimationUrl(), 1.0, false}));
    EXPECT_EQ(container.choice().url.scheme(), QStringLiteral("qrc")) << "nothing downloaded";
    VisualizerPlayerView *player = container.player();
    ASSERT_TRUE(pumpEventsUntil([&] { return player->hasAnimation(); }, 120'000, DeferredDeletes::run));
    // The animation has finished loading but the container has not been shown, so being loaded and
    // playing are separate states.
    EXPECT_FALSE(player->isPlaying()) << "hidden: no frames";
    container.show();
    EXPECT_TRUE(player->isPlaying());
    const size_t first = player->currentFrame();
    clock.advance(500ms);
    // At 30 frames a second, 500 ms is 15 frames. The remainder covers a start near the end of the
    // loop: from frame 50 the next check expects frame 5. Another 1500 ms makes 2 s in all, or 60
    // frames, which is back at the first.
    EXPECT_EQ(player->currentFrame(), (first + 15) % 60) << "30 frames a second";
    clock.advance(1500ms);
    EXPECT_EQ(player->currentFrame(), first) << "a loop of 60 frames starts over";
    EXPECT_GT(maxAlpha(widgetImage(container), container.rect()), 0) << "the bars are drawn";
    container.hide();
    EXPECT_FALSE(player->isPlaying());
    // Playing depends on timers of this clock, so none may be left once the container is hidden.
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(VisualizerTest, AStoredVisualizerPlaysItsFileAtItsSpeedAndSwitchingKeepsOrReplacesThePlayer)
{
    auto prefs = MemoryPreferenceBackend::makeStore();
    // Both files hold the same bytes, so the installed URL is what tells them apart.
    const QUrl one = file(QStringLiteral("one.json"), shippedBars());
    const QUrl two = file(QStringLiteral("two.json"), shippedBars());
    prefs->setValue(PreferenceKeys::selectedVisualizer, CustomVisualizer{QUuid::createUuid(), QStringLiteral("One"), one, 2});
    VisualizerAnimationContainer container(prefs.get(), loader.get(), clock);
    container.resize(60, 40);
    container.show();
    // A QPointer turns null when its object is deleted, so the end of the test can ask whether the
    // old player is gone without touching freed memory.
    QPointer<VisualizerPlayerView> player = container.player();
    ASSERT_TRUE(pumpEventsUntil([&] { return player->installedUrl() == one; }, 120'000, DeferredDeletes::run));
    const size_t first = player->currentFrame();
    clock.advance(500ms);
    // Speed 2 doubles the 15 frames that 500 ms takes at normal speed.
    EXPECT_EQ(player->currentFrame(), (first + 30) % 60) << "twice the normal speed";

    prefs->setValue(PreferenceKeys::selectedVisualizer, CustomVisualizer{QUuid::createUuid(), QStringLiteral("Two"), two, 1});
    EXPECT_EQ(container.player(), player) << "one record to another keeps the player";
    ASSERT_TRUE(pumpEventsUntil([&] { return player->installedUrl() == two; }, 120'000, DeferredDeletes::run));

    // An empty optional removes the stored choice. No events are pumped before the next check, so
    // the old player must already be deleted when setValue returns.
    prefs->setValue(PreferenceKeys::selectedVisualizer, std::optional<CustomVisualizer>());
    EXPECT_FALSE(player) << "back to the default: a new player";
    EXPECT_EQ(container.player()->url(), VisualizerAnimationLoader::defaultAnimationUrl());
}

TEST_F(VisualizerTest, LocalFilesOverTheCapNotRegularOrMalformedAreRefused)
{
    QByteArray big = shippedBars();
    // Spaces after a JSON document are valid, so padding changes the size and not the content.
    // This one ends at 2097153 bytes and the next at 2097152, which pins the cap to the byte:
    // exactly two mebibytes still load and one byte more is refused.
    big += QByteArray(2 * 1024 * 1024 + 1 - big.size(), ' ');
    QByteArray fits = shippedBars();
    fits += QByteArray(2 * 1024 * 1024 - fits.size(), ' ');
    struct Case {
        QUrl url;
        // nullopt means the load must succeed.
        std::optional<VisualizerLoadError> error;
    } cases[] = {
        {file(QStringLiteral("fits.json"), fits), std::nullopt},
        {file(QStringLiteral("big.json"), big), VisualizerLoadError::tooLarge},
        {file(QStringLiteral("bad.json"), "{\"v\":\"5.7\",\"layers\":"), VisualizerLoadError::malformed},
        {QUrl::fromLocalFile(folder.filePath(QStringLiteral("missing.json"))), VisualizerLoadError::unreadable},
        {QUrl::fromLocalFile(folder.path()), VisualizerLoadError::unreadable},
        {QUrl(QStringLiteral("ftp://127.0.0.1/bars.json")), VisualizerLoadError::unsupportedScheme},
    };
    for (const Case &c : cases) {
        const auto result = run(*loader, c.url);
        ASSERT_TRUE(result);
        EXPECT_EQ(errorOf(*result), c.error) << c.url.toString().toStdString();
    }
}

TEST_F(HttpsVisualizerTest, LoadsOverHttpsAndJoinsLoadsOfTheSameUrl)
{
    answer(httpResponse(200, shippedBars()));
    QList<VisualizerAnimationLoader::Result> results;
    // Both loads start before any event is handled, so the second finds the first still under way.
    // Only one answer is queued, so a second request would go without a reply.
    for (int i = 0; i < 2; ++i)
        loader->load(url(), nullptr, [&](const VisualizerAnimationLoader::Result &r) { results.append(r); });
    ASSERT_TRUE(pumpEventsUntil([&] { return results.size() == 2; }, 120'000, DeferredDeletes::run));
    ASSERT_TRUE(results[0].has_value());
    EXPECT_EQ(*results[0], *results[1]) << "one animation for both";
    EXPECT_EQ(server->requests, 1) << "joined";
    // The answer queue is empty by now, so this load can succeed only without a new request. It
    // returns an optional around a Result, hence the double dereference to reach the animation.
    const auto again = run(*loader, url());
    ASSERT_TRUE(again && again->has_value());
    EXPECT_EQ(**again, *results[0]);
    EXPECT_EQ(server->requests, 1) << "answered from the cache";
}

// The address is that of the running server, so an attempt to connect would be counted. No
// connection means the scheme alone decided.
TEST_F(HttpsVisualizerTest, PlainHttpIsRefusedWithoutConnecting)
{
    const QUrl plain = server->url(QStringLiteral("http"), QStringLiteral("/bars.json"));
    const auto result = run(*loader, plain);
    ASSERT_TRUE(result);
    EXPECT_EQ(errorOf(*result), VisualizerLoadError::unsupportedScheme);
    EXPECT_EQ(server->connections, 0);
}

TEST_F(HttpsVisualizerTest, BodiesOverTwoMebibytesAreCutOffWithOrWithoutALength)
{
    QByteArray big = shippedBars();
    big += QByteArray(2 * 1024 * 1024 + 1 - big.size(), ' ');
    for (bool withLength : {true, false}) {
        // Without a length the end of the body is marked by closing the connection, so close is
        // the opposite of withLength. A declared length can reveal the excess from the header;
        // without one, the bytes have to be counted as they arrive.
        answer(httpResponse(200, big, withLength), !withLength);
        const auto result = run(*loader, url());
        ASSERT_TRUE(result);
        EXPECT_EQ(errorOf(*result), VisualizerLoadError::tooLarge) << withLength;
    }
}

TEST_F(HttpsVisualizerTest, AServerThatNeverAnswersTimesOutAfterTenSeconds)
{
    std::optional<VisualizerAnimationLoader::Result> result;
    loader->load(url(), nullptr, [&](const VisualizerAnimationLoader::Result &r) { result = r; });
    // No answer is queued, so the request stays open. The clock is moved only once the request has
    // reached the server.
    ASSERT_TRUE(pumpEventsUntil([&] { return server->requests == 1; }, 120'000, DeferredDeletes::run));
    // 9999 ms and then 1 ms add up to exactly 10 s, so the limit may fire neither early nor late.
    // Events are drained in between, so that an early failure waiting in the queue would be
    // delivered and seen.
    clock.advance(9999ms);
    drainEventLoop();
    EXPECT_FALSE(result);
    clock.advance(1ms);
    ASSERT_TRUE(pumpEventsUntil([&] { return result.has_value(); }, 120'000, DeferredDeletes::run));
    EXPECT_EQ(errorOf(*result), VisualizerLoadError::timedOut);
}

TEST_F(HttpsVisualizerTest, AFailedLoadIsNotInstalledAndIsTriedAgainAfterItsBackOff)
{
    // Answers are used in the order queued, so the first request fails and the second gets the
    // animation.
    answer(httpResponse(404, "no"));
    answer(httpResponse(200, shippedBars()));
    VisualizerPlayerView player(loader.get(), clock);
    player.resize(60, 40);
    player.show();
    QSignalSpy failed(&player, &VisualizerPlayerView::loadFailed);
    player.setAnimation(url(), 1.0);
    ASSERT_TRUE(pumpEventsUntil([&] { return failed.size() == 1; }, 120'000, DeferredDeletes::run));
    EXPECT_FALSE(player.hasAnimation());
    EXPECT_TRUE(player.installedUrl().isEmpty()) << "counts as installed only once loaded";
    ASSERT_TRUE(player.retryDue());
    // The manual clock stood still while the failure arrived, so the due time can be compared
    // exactly.
    EXPECT_EQ(*player.retryDue(), clock.now() + VisualizerPlayerView::firstRetry);

    // Asking for the same URL again must neither start a load at once nor push the retry back.
    // After 29 s there is still one request, and at 30 s the second goes out.
    player.setAnimation(url(), 1.0);
    clock.advance(29s);
    drainEventLoop();
    EXPECT_EQ(server->requests, 1) << "not before the back-off";
    clock.advance(1s);
    ASSERT_TRUE(pumpEventsUntil([&] { return player.installedUrl() == url(); }, 120'000, DeferredDeletes::run));
    EXPECT_EQ(server->requests, 2);
    EXPECT_FALSE(player.retryDue());
}

} // namespace VisualizerTests
