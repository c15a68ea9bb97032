// ImageService against real HTTP and HTTPS servers on the loopback interface, and the
// application icons over temporary XDG folders.
#include "platform/Network.h"
#include "media/ImageService.h"

#include "core/PreferenceKeys.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/MemoryPreferenceBackend.h"
#include "tests/support/PumpEvents.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace ImageServiceTests {

using namespace std::chrono_literals;

// The length is taken from the body, so the client knows where the answer ends while the
// connection stays open. Each extra header must bring its own line break, because the blank line
// that ends the headers follows directly.
QByteArray httpResponse(int status, const QByteArray &body, const QByteArray &extraHeaders = {})
{
    return "HTTP/1.1 " + QByteArray::number(status) + " Status\r\nContent-Type: image/png\r\nContent-Length: "
         + QByteArray::number(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
}

// The flag tells an answer that has not come yet from an empty one, since a default result already
// holds an empty value.
struct Outcome {
    bool called = false;
    ImageService::Result result;
};

// Each test gets its own temporary folder and preferences, and all services made within one test
// share that cache folder. The purge test needs this to see what an earlier service left behind.
// Services keep to the test bodies, so they are gone before the store they were given.
class ImageServiceTest : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running without a folder.
    void SetUp() override { ASSERT_TRUE(cacheRoot.isValid()); }

    std::unique_ptr<ImageService> makeService(ImageService::Options options = {})
    {
        // Replaces any cache directory the caller set, so no test can write outside its temporary
        // folder.
        options.cacheDirectory = cacheRoot.filePath(QStringLiteral("artwork_cache"));
        return std::make_unique<ImageService>(*preferences, std::move(options));
    }

    // Runs one download to its end.
    ImageService::Result fetch(ImageService &service, const QUrl &url)
    {
        Outcome outcome;
        QObject context;
        // The context is declared after the outcome and so destroyed before it. If the wait runs
        // out, the callback is cut off before the variables it captures disappear. The caller then
        // gets the default result along with a recorded failure.
        service.imageData(url, &context, [&](ImageService::Result result) {
            outcome.called = true;
            outcome.result = std::move(result);
        });
        EXPECT_TRUE(pumpEventsUntil([&] { return outcome.called; }, 120'000, DeferredDeletes::run)) << url.toString().toStdString();
        return outcome.result;
    }

    QTemporaryDir cacheRoot;
    // The flag starts as set, so a new service leaves the cache alone. Only the purge test clears
    // it.
    std::unique_ptr<pelmora::PreferenceStore> preferences = [] {
        auto store = MemoryPreferenceBackend::makeStore();
        store->setValue(PreferenceKeys::didClearLegacyURLCache_v1, true);
        return store;
    }();
};

TEST_F(ImageServiceTest, AnswersTheBytesOfThePageWhateverItsStatus)
{
    LoopbackHttpServer server([](QTcpSocket *socket, const HttpRequestHead &request) {
        // The first body has an explicit length of 12, eight signature bytes and four letters. The
        // 404 answer carries HTML, yet its bytes must come back as a success: judging status or
        // content is left to the caller.
        if (request.target == "/art.png")
            socket->write(httpResponse(200, QByteArray("\x89PNG\r\n\x1a\n-art", 12)));
        else
            socket->write(httpResponse(404, "<html>no such artwork</html>"));
    });
    auto service = makeService();

    EXPECT_EQ(fetch(*service, server.url("http", "/art.png")), QByteArray("\x89PNG\r\n\x1a\n-art", 12));
    EXPECT_EQ(fetch(*service, server.url("http", "/missing.png")), QByteArray("<html>no such artwork</html>"));
}

TEST_F(ImageServiceTest, RefusesOtherSchemesWithoutNetworkOrFileAccess)
{
    LoopbackHttpServer server([](QTcpSocket *socket, const HttpRequestHead &) { socket->write(httpResponse(200, "x")); });
    // The file really exists, so a service that followed the local URL would answer with its bytes
    // instead of an error.
    QFile artwork(cacheRoot.filePath(QStringLiteral("local.png")));
    ASSERT_TRUE(artwork.open(QIODevice::WriteOnly));
    artwork.write("local bytes");
    artwork.close();
    auto service = makeService();

    // The ftp, ws and scheme-less host addresses point at the running server, so an attempt to
    // connect would show in its counters. The last two have no scheme at all and must be refused
    // as well.
    const QList<QUrl> urls{
        QUrl::fromLocalFile(artwork.fileName()),
        server.url("ftp", "/art.png"),
        server.url("ws", "/art.png"),
        QUrl(QStringLiteral("data:image/png;base64,AAAA")),
        QUrl(QStringLiteral("//127.0.0.1:%1/art.png").arg(server.port())),
        QUrl(QStringLiteral("art.png")),
    };
    for (const QUrl &url : urls) {
        Outcome outcome;
        QObject context;
        service->imageData(url, &context, [&](ImageService::Result result) {
            outcome.called = true;
            outcome.result = std::move(result);
        });
        // A refusal needs no network, yet it still comes through the event loop, so callers see
        // the same order of events as for a download.
        EXPECT_FALSE(outcome.called) << "answered before the call returned";
        ASSERT_TRUE(pumpEventsUntil([&] { return outcome.called; }, 120'000, DeferredDeletes::run)) << url.toString().toStdString();
        EXPECT_EQ(outcome.result, std::unexpected(ImageService::unsupportedURLError)) << url.toString().toStdString();
    }
    // A download asked for after them reaches the server; one of theirs would have come first.
    EXPECT_EQ(fetch(*service, server.url("http", "/art.png")), QByteArray("x"));
    // One connection and one request belong to the last download alone, so none of the six refused
    // addresses got through.
    EXPECT_EQ(server.connections, 1);
    EXPECT_EQ(server.requests, 1);
}

TEST_F(ImageServiceTest, AcceptsHttpsInCapitals)
{
    const auto tls = makeSelfSignedCertificate(cacheRoot.path());
    // Only missing TLS support takes this branch. If the certificate could not be made for another
    // reason, the assertion after it fails the test instead of skipping it.
    if (!tls && tls.error().unavailable) {
        // Without TLS here, at least the scheme must pass the check and reach the network.
        auto service = makeService();
        // Port 0 lets the system choose a free port. Closing the listener again leaves an address
        // where the connection should be refused.
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        const auto result = fetch(*service, QUrl(QStringLiteral("HTTPS://127.0.0.1:%1/art.png").arg(port)));
        ASSERT_FALSE(result.has_value());
        // Which network error comes back is left open. What counts is that the address passed the
        // scheme check.
        EXPECT_NE(result.error(), ImageService::unsupportedURLError);
        GTEST_SKIP() << "no TLS support (" << tls.error().message.toStdString() << "): only the scheme check was tested";
    }
    ASSERT_TRUE(tls.has_value()) << tls.error().message.toStdString();

    LoopbackHttpServer server([](QTcpSocket *socket, const HttpRequestHead &) { socket->write(httpResponse(200, "secure art")); },
                              tls->serverConfiguration());

    // Trust exactly this certificate, nothing else changes.
    ImageService::Options options;
    // The certificate is self-signed, so no system authority vouches for it and the handshake
    // depends on this entry.
    options.trustedCertificates = {tls->certificate.toPem()};
    auto service = makeService(options);

    const QUrl url(QStringLiteral("HTTPS://127.0.0.1:%1/art.png").arg(server.port()));
    EXPECT_EQ(fetch(*service, url), QByteArray("secure art"));

    // The same server is not trusted without that certificate.
    auto untrusting = makeService();
    // Same address and server as before, only the extra certificate is missing. The check below
    // makes sure that the refusal is not the one for unsupported schemes, which would say nothing
    // about trust.
    const auto refused = fetch(*untrusting, url);
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error(), ImageService::unsupportedURLError);
}

TEST_F(ImageServiceTest, GivesUpOnStalledAndEndlessTransfers)
{
    // Each case makes one limit short and leaves the other at 60 seconds, so it is clear which one
    // ended the transfer.
    struct Case {
        const char *name;
        std::chrono::milliseconds transfer;
        std::chrono::milliseconds overall;
    };
    // "/silent" never answers (the transfer limit); "/drip" keeps sending a byte at a time
    // and would never finish (the overall limit).
    LoopbackHttpServer server([](QTcpSocket *socket, const HttpRequestHead &request) {
        // Returning without an answer leaves the connection open, so the client sees silence and
        // not a closed socket.
        if (request.target != "/drip")
            return;
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
        // The timer is a child of the socket and stops with it, so nothing is written after the
        // socket has been deleted.
        auto *drip = new QTimer(socket);
        QObject::connect(drip, &QTimer::timeout, socket, [socket] { socket->write("x"); });
        // A byte every 20 ms keeps the transfer from ever looking stalled, while 100000 of them
        // would take over half an hour. The overall limit of 300 ms ends it after about 15.
        drip->start(20);
    });
    for (const auto &[path, options] : {std::pair{"/silent", Case{"silent", 200ms, 60s}},
                                        std::pair{"/drip", Case{"drip", 60s, 300ms}}}) {
        ImageService::Options limits;
        limits.transferTimeout = options.transfer;
        limits.overallTimeout = options.overall;
        auto service = makeService(limits);
        const auto result = fetch(*service, server.url("http", path));
        // Both limits report the same error, so a caller cannot tell them apart.
        EXPECT_EQ(result, std::unexpected(ImageService::timedOutError)) << options.name;
    }
}

TEST_F(ImageServiceTest, GivesUpOnAnswersLongerThanItsLimit)
{
    // Being constexpr, the limit can be used in the server's lambda without a capture.
    constexpr qint64 limit = 4096;
    // "/exact" is as long as the limit; "/announced" says it is longer and sends a little of
    // it; "/endless" names no length and never stops.
    LoopbackHttpServer server([](QTcpSocket *socket, const HttpRequestHead &request) {
        if (request.target == "/exact") {
            socket->write(httpResponse(200, QByteArray(limit, 'a')));
        } else if (request.target == "/announced") {
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(limit * 1000) + "\r\n\r\n");
            // Only 2048 bytes are sent, below the limit, so just the announced length of 4096000
            // can give the excess away.
            socket->write(QByteArray(limit / 2, 'b'));
        } else {
            // Without a length the body lasts until the connection closes, so the service has to
            // count what arrives.
            socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
            auto *pour = new QTimer(socket);
            QObject::connect(pour, &QTimer::timeout, socket, [socket] {
                // Writes only while less than 256 KiB wait to be sent; otherwise a client that
                // stops reading would let the socket's buffer grow without end.
                if (socket->bytesToWrite() < 256 * 1024)
                    socket->write(QByteArray(64 * 1024, 'c'));
            });
            pour->start(0);
        }
    });
    ImageService::Options options;
    options.maximumBytes = limit;
    // Long enough that only the length can end "/announced" and "/endless".
    options.transferTimeout = 100s;
    options.overallTimeout = 100s;
    auto service = makeService(options);

    // The limit is inclusive: 4096 bytes are still accepted.
    EXPECT_EQ(fetch(*service, server.url("http", "/exact")), QByteArray(limit, 'a'));
    for (const char *path : {"/announced", "/endless"})
        EXPECT_EQ(fetch(*service, server.url("http", path)), std::unexpected(ImageService::tooLargeError)) << path;
    EXPECT_EQ(ImageService::Options().maximumBytes, 10 * 1024 * 1024);
}

TEST_F(ImageServiceTest, ServesRepeatedArtworkFromItsCacheWhenTheServerAllows)
{
    LoopbackHttpServer server([](QTcpSocket *socket, const HttpRequestHead &request) {
        // Any path but "/fresh.png" is marked as not to be stored.
        const QByteArray policy = request.target == "/fresh.png" ? "max-age=3600" : "no-store";
        socket->write(httpResponse(200, "art of " + request.target, "Cache-Control: " + policy + "\r\n"));
    });
    auto service = makeService();

    for (const char *path : {"/fresh.png", "/fresh.png"})
        EXPECT_EQ(fetch(*service, server.url("http", path)), QByteArray("art of /fresh.png"));
    // Two downloads but one request, so the second was answered from the cache.
    EXPECT_EQ(server.requests, 1);

    for (const char *path : {"/nostore.png", "/nostore.png"})
        EXPECT_EQ(fetch(*service, server.url("http", path)), QByteArray("art of /nostore.png"));
    // The earlier request plus two more: with no-store, each download goes to the server.
    EXPECT_EQ(server.requests, 3);
}

TEST_F(ImageServiceTest, KeepsArtworkReadBackInMemoryUpToItsSizeLeastRecentFirstOut)
{
    EXPECT_EQ(ImageService::Options().memoryCacheSize, 52428800);
    LoopbackHttpServer server([](QTcpSocket *socket, const HttpRequestHead &request) {
        socket->write(httpResponse(200, "art of " + request.target, "Cache-Control: max-age=3600\r\n"));
    });
    ImageService::Options options;
    // "art of " has 7 bytes and "/one.png" 8. The three paths are equally long, so each answer
    // takes exactly half of the space.
    options.memoryCacheSize = 30; // two answers of 15 bytes
    auto service = makeService(options);

    const QUrl one = server.url("http", "/one.png"), two = server.url("http", "/two.png"),
               six = server.url("http", "/six.png");
    for (const QUrl &url : {one, one, two, two}) // the second reading comes from the cache
        EXPECT_EQ(fetch(*service, url), "art of " + url.path().toUtf8());
    EXPECT_TRUE(service->client().isInMemoryCache(one));
    EXPECT_TRUE(service->client().isInMemoryCache(two));
    // Memory is now exactly full, so a third answer can only enter if another leaves.
    EXPECT_EQ(service->client().memoryCacheBytes(), 30);

    // Reading six back needs 15 bytes, and dropping the one used longest ago frees just that many.
    for (const QUrl &url : {two, six, six}) // two is used again; one is now the oldest
        EXPECT_EQ(fetch(*service, url), "art of " + url.path().toUtf8());
    EXPECT_FALSE(service->client().isInMemoryCache(one));
    EXPECT_TRUE(service->client().isInMemoryCache(two));
    EXPECT_TRUE(service->client().isInMemoryCache(six));
    // Seven downloads so far, but only the first of each address reached the server.
    EXPECT_EQ(server.requests, 3);
    // Forgotten in memory, still on disk.
    EXPECT_EQ(fetch(*service, one), QByteArray("art of /one.png"));
    // The count has not moved, so losing its place in memory did not remove the answer from disk.
    EXPECT_EQ(server.requests, 3);
}

TEST_F(ImageServiceTest, PurgesTheCacheOnceWhenTheFlagIsUnset)
{
    LoopbackHttpServer server([](QTcpSocket *socket, const HttpRequestHead &) {
        // The answer stays fresh for an hour, so a repeated request can only mean that the cache
        // was emptied.
        socket->write(httpResponse(200, "art", "Cache-Control: max-age=3600\r\n"));
    });
    const QUrl url = server.url("http", "/art.png");
    {
        // The block destroys this service before the next one opens the same cache folder.
        auto filler = makeService();
        fetch(*filler, url);
    }
    ASSERT_EQ(server.requests, 1);

    // A first launch of this version: the cache is emptied and the flag is set.
    preferences->setValue(PreferenceKeys::didClearLegacyURLCache_v1, false);
    {
        auto first = makeService();
        // Checked before any download: creating the service is enough to set the flag.
        EXPECT_TRUE(preferences->value(PreferenceKeys::didClearLegacyURLCache_v1));
        fetch(*first, url);
        EXPECT_EQ(server.requests, 2) << "the cache was not emptied";
    }

    // Later launches keep what is cached.
    auto later = makeService();
    fetch(*later, url);
    // The flag is set and the previous service stored its answer again, so the count stays at two.
    EXPECT_EQ(server.requests, 2);
}

TEST_F(ImageServiceTest, DropsTheAnswerWhenTheCallerIsGone)
{
    LoopbackHttpServer server([](QTcpSocket *socket, const HttpRequestHead &) { socket->write(httpResponse(200, "art")); });
    auto service = makeService();

    bool called = false;
    // Held by pointer so that the test can destroy it in the middle of a download.
    auto context = std::make_unique<QObject>();
    service->imageData(server.url("http", "/art.png"), context.get(), [&](ImageService::Result) { called = true; });
    // No events have run since the request was made, so the answer cannot have been delivered yet.
    context.reset();
    // The request still reaches the server: losing the caller drops the answer, not the download.
    ASSERT_TRUE(pumpEventsUntil([&] { return server.requests == 1; }, 120'000, DeferredDeletes::run));
    // The reply is gone once its answer has been handled.
    ASSERT_TRUE(pumpEventsUntil(
        [&] { return service->client().runningCount() == 0; }, 120'000, DeferredDeletes::run));
    // Meaningful only after the wait above; earlier it would hold simply because the answer was
    // still on its way.
    EXPECT_FALSE(called);
}

} // namespace ImageServiceTests
