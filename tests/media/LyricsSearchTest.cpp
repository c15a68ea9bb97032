// LyricsSearch against a real HTTPS server on the loopback interface whose self-signed
// certificate the searches trust.
#include "media/LyricsSearch.h"

#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/ManualClock.h"
#include "tests/support/PumpEvents.h"

#include <QElapsedTimer>
#include "platform/Network.h"
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

// Global like the type: gtest finds printers by argument-dependent lookup.
void PrintTo(const LyricsSearchResult &result, std::ostream *os)
{
    // Indexed by the enumerator's number, so the names must stand in the order of `Outcome`. An
    // enumerator added or moved there needs the same change here, or a failure message names the
    // wrong outcome or reads past the array.
    static const char *const names[] = {"invalidQuery", "requestFailed", "notOk", "unusableBody", "found"};
    *os << names[int(result.outcome)] << " plain=\"" << result.plain.toStdString() << "\" timed=";
    // An empty timed text prints as `""` and an absent one as `none`. The two are different
    // results, and ReadsOnlyTheFirstResultObject expects each of them.
    if (result.timed)
        *os << '"' << result.timed->toStdString() << '"';
    else
        *os << "none";
}

namespace LyricsSearchTests {

using namespace std::chrono_literals;
using Outcome = LyricsSearchResult::Outcome;

// The length is counted from the body's bytes, so the client knows where the answer ends although
// the connection stays open. An empty body gives `Content-Length: 0`.
QByteArray jsonResponse(int status, const QByteArray &body)
{
    return "HTTP/1.1 " + QByteArray::number(status) + " Status\r\nContent-Type: application/json\r\nContent-Length: "
         + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Leaving `timed` out means no timed lyrics at all; passing `QString()` means timed lyrics that
// are present but empty.
LyricsSearchResult found(const QString &plain, std::optional<QString> timed = std::nullopt)
{
    return {Outcome::found, plain, std::move(timed)};
}

// The texts are empty in the expected value too, so comparing whole results also checks that a
// failed lookup carries no lyrics along.
LyricsSearchResult bare(Outcome outcome)
{
    return {outcome, {}, {}};
}

class LyricsSearchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tls = &sharedSelfSignedCertificate(); }

    void SetUp() override
    {
        // Only a machine without TLS skips the tests; any other certificate error fails at the
        // assertion below. `error()` may be read only after `!*tls`, since an expected that holds
        // a value has no error.
        if (!*tls && tls->error().unavailable)
            GTEST_SKIP() << "no TLS here: " << tls->error().message.toStdString();
        ASSERT_TRUE(tls->has_value()) << tls->error().message.toStdString();
        // The head is recorded before the handler runs, so a test can wait for a request that it
        // leaves unanswered. The handler is looked up for each request, which lets a test swap it
        // between lookups; with none set, the request simply waits.
        server = std::make_unique<LoopbackHttpServer>(
            [this](QTcpSocket *socket, const HttpRequestHead &request) {
                heads.append(request);
                if (handler)
                    handler(socket, request);
            },
            (*tls)->serverConfiguration());
        // Comes after the server, because `host()` reads the port the server was given.
        search = makeSearch(host());
    }

    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(server->port()); }

    // Every search made here trusts the server's certificate and shares the fixture's `network`.
    // Only the host and the clock vary: a test of time limits passes its own clock.
    std::unique_ptr<LyricsSearch> makeSearch(const QString &searchHost,
                                             pelmora::Clock &clock = pelmora::Clock::system())
    {
        return std::make_unique<LyricsSearch>(clock, network.get(), searchHost,
                                              QList<QByteArray>{(*tls)->certificate.toPem()});
    }

    // Every request gets this answer.
    void answer(const QByteArray &response)
    {
        // The response is captured by value, since requests arrive long after the argument is
        // gone.
        handler = [response](QTcpSocket *socket, const HttpRequestHead &) { socket->write(response); };
    }

    // Runs one lookup to its end; none when it did not answer in time.
    std::optional<LyricsSearchResult> run(LyricsSearch &lyrics, const QString &title,
                                          const QString &artist = QStringLiteral("Artist"))
    {
        std::optional<LyricsSearchResult> result;
        // Destroyed before `result` when this returns. After a wait that timed out, a late answer
        // therefore finds its context gone instead of writing to a dead local.
        QObject context;
        lyrics.search(title, artist, &context, [&](LyricsSearchResult answered) {
            EXPECT_FALSE(result.has_value()) << "answered twice";
            result = std::move(answered);
        });
        // Holds for queries refused without any request too: their answer must also come from the
        // event loop, never from inside the call.
        EXPECT_FALSE(result.has_value()) << "answered before the call returned";
        EXPECT_TRUE(pumpEventsUntil([&] { return result.has_value(); }, 120'000, DeferredDeletes::run)) << title.toStdString();
        return result;
    }

    static inline const std::expected<SelfSignedCertificate, SelfSignedCertificateError> *tls = nullptr;

    // Members go in reverse order: the search first, while the client it points to still exists,
    // then the server, while the handler and the list its callback uses are still there. Keep this
    // order when adding members.
    std::unique_ptr<pelmora::HttpClient> network = pelmora::makeHttpClient();
    std::function<void(QTcpSocket *, const HttpRequestHead &)> handler;
    QList<HttpRequestHead> heads;
    std::unique_ptr<LoopbackHttpServer> server;
    std::unique_ptr<LyricsSearch> search;
};

TEST_F(LyricsSearchTest, SendsOneGetWithTheFoldedPercentEncodedTitleAndArtist)
{
    answer(jsonResponse(200, R"([{"plainLyrics":"words"}])"));
    // `query` is the exact text expected after the `?`, still percent-encoded.
    struct Case {
        QString title, artist;
        QByteArray query;
    };
    // Accents go whether composed or not: `é` and `e` plus U+0301 both become `e`, and Greek `ά`
    // becomes `α` (%CE%B1). Replacement characters are dropped. A percent sign in the input is
    // data, so `x%41;y` turns into `x%2541%3By` and is not decoded to `xA;y`. An empty artist
    // still sends `artist_name=`.
    const QList<Case> cases{
        {QStringLiteral("Café"), QStringLiteral("Beyoncé"), "track_name=Cafe&artist_name=Beyonce"},
        {QStringLiteral("Cafe\u0301 ÑANDÚ"), QStringLiteral("Ελλάδα"),
         "track_name=Cafe%20NANDU&artist_name=%CE%95%CE%BB%CE%BB%CE%B1%CE%B4%CE%B1"},
        {QStringLiteral("A&B=C+D#E"), QStringLiteral("AC/DC?"), "track_name=A%26B%3DC%2BD%23E&artist_name=AC%2FDC%3F"},
        {QStringLiteral(" Two  Words "), QStringLiteral("x%41;y"), "track_name=%20Two%20%20Words%20&artist_name=x%2541%3By"},
        {QStringLiteral("Keep-._~ !*'(),:@$"), QStringLiteral("a\tb"),
         "track_name=Keep-._~%20%21%2A%27%28%29%2C%3A%40%24&artist_name=a%09b"},
        {QStringLiteral("Bro\uFFFDken\uFFFD"), QStringLiteral("\uFFFD"), "track_name=Broken&artist_name="},
        {QStringLiteral("夜に駆ける"), QStringLiteral("YOASOBI"),
         "track_name=%E5%A4%9C%E3%81%AB%E9%A7%86%E3%81%91%E3%82%8B&artist_name=YOASOBI"},
        // Voicing marks and Hangul are spelling, not accents; compatibility forms stay too.
        {QStringLiteral("ドラゴン"), QStringLiteral("사랑 ﬁ"),
         "track_name=%E3%83%89%E3%83%A9%E3%82%B4%E3%83%B3&artist_name=%EC%82%AC%EB%9E%91%20%EF%AC%81"},
        {QStringLiteral("🎵 Song"), QString(), "track_name=%F0%9F%8E%B5%20Song&artist_name="},
    };
    for (const Case &c : cases) {
        // Each case starts from an empty list, so the size check below means one request for this
        // lookup, and `heads[0]` is that request.
        heads.clear();
        EXPECT_EQ(run(*search, c.title, c.artist), found(QStringLiteral("words"))) << c.title.toStdString();
        ASSERT_EQ(heads.size(), 1) << c.title.toStdString();
        EXPECT_EQ(heads[0].method, "GET");
        EXPECT_EQ(heads[0].target, "/api/search?" + c.query) << c.title.toStdString();
        // The URL is compared apart from the request line, so a re-encoding between building the
        // URL and sending it would show as a difference between the two checks.
        EXPECT_EQ(LyricsSearch::searchUrl(host(), c.title, c.artist)->toEncoded(),
                  "https://" + host().toUtf8() + "/api/search?" + c.query);
    }
}

TEST_F(LyricsSearchTest, SendsOnlyWhatAPlainRequestSends)
{
    answer(jsonResponse(200, "[]"));
    // The baseline: a request with nothing set but its URL and the certificate it needs to
    // connect. Comparing with it, rather than with a fixed list, keeps the test independent of the
    // headers the network library adds by itself.
    pelmora::HttpRequest plain;
    plain.url = server->url(QStringLiteral("https"), QStringLiteral("/plain"));
    plain.trustedCertificates = {(*tls)->certificate.toPem()};
    bool answered = false;
    network->send(plain, [&](const pelmora::HttpAnswer &) { answered = true; });
    ASSERT_TRUE(pumpEventsUntil([&] { return answered; }, 120'000, DeferredDeletes::run));
    ASSERT_EQ(heads.size(), 1);

    run(*search, QStringLiteral("Song"));
    ASSERT_EQ(heads.size(), 2);
    // `heads[0]` is the plain request and `heads[1]` the lookup. A header that only the lookup
    // sent, or only the plain request, would make the lists differ.
    EXPECT_EQ(heads[1].headerNames(), heads[0].headerNames());
    EXPECT_EQ(heads[1].header("Host"), host().toUtf8());
}

TEST_F(LyricsSearchTest, ReadsOnlyTheFirstResultObject)
{
    const QString timed = QStringLiteral("[00:01.00] Line one\n[00:02.50] Line two");
    // In these raw strings `\n` is two characters that the JSON parser turns into a line break.
    // Texts are trimmed at both ends and keep their inner breaks. A value that is null or not a
    // string counts as absent, while a blank `syncedLyrics` gives an empty text, not none. Later
    // objects are ignored, yet a later element that is no object, as in `[{...},null]`, spoils the
    // whole answer.
    const QList<std::pair<QByteArray, LyricsSearchResult>> cases{
        {R"([{"id":7,"plainLyrics":" \n Line one\nLine two \n","syncedLyrics":"\n[00:01.00] Line one\n[00:02.50] Line two\n "}])",
         found(QStringLiteral("Line one\nLine two"), timed)},
        {R"([{"plainLyrics":null,"syncedLyrics":"[00:01.00] Line one\n[00:02.50] Line two"}])", found({}, timed)},
        {R"([{"plainLyrics":"Plain only","syncedLyrics":null}])", found(QStringLiteral("Plain only"))},
        {R"([{"plainLyrics":42,"syncedLyrics":["[00:01.00] x"]}])", found({})},
        {R"([{"plainLyrics":"   ","syncedLyrics":" \n "}])", found({}, QString())},
        {R"([{}])", found({})},
        {R"([{"plainLyrics":"First"},{"plainLyrics":"Second","syncedLyrics":"[00:01.00] Second"}])",
         found(QStringLiteral("First"))},
        {"not json", bare(Outcome::unusableBody)},
        {"", bare(Outcome::unusableBody)},
        {R"({"plainLyrics":"an object, not an array"})", bare(Outcome::unusableBody)},
        {R"("text")", bare(Outcome::unusableBody)},
        {"[]", bare(Outcome::unusableBody)},
        {"[1]", bare(Outcome::unusableBody)},
        {R"([{"plainLyrics":"x"},null])", bare(Outcome::unusableBody)},
        {R"([{"plainLyrics":"x"})", bare(Outcome::unusableBody)},
    };
    for (const auto &[body, expected] : cases) {
        answer(jsonResponse(200, body));
        EXPECT_EQ(run(*search, QStringLiteral("Song")), expected) << body.toStdString();
    }
}

TEST_F(LyricsSearchTest, AnyStatusBut200IsNotOkWhateverTheBody)
{
    // With status 200 this body would be found, so only the status can turn it down.
    const QByteArray lyrics = R"([{"plainLyrics":"words"}])";
    for (const int status : {404, 500, 201, 204, 403}) {
        // A 204 answer has no body by the HTTP standard, so it gets none here.
        answer(jsonResponse(status, status == 204 ? QByteArray() : lyrics));
        EXPECT_EQ(run(*search, QStringLiteral("Song")), bare(Outcome::notOk)) << status;
    }
}

TEST_F(LyricsSearchTest, NoHttpAnswerIsARequestFailure)
{
    QTcpServer closed;
    // Port 0 lets the system pick a free one. It has to be read before `close()`, after which the
    // server no longer reports it.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QString closedHost = QStringLiteral("127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    EXPECT_EQ(run(*makeSearch(closedHost), QStringLiteral("Song")), bare(Outcome::requestFailed)) << "closed port";

    handler = [](QTcpSocket *socket, const HttpRequestHead &) { socket->disconnectFromHost(); };
    EXPECT_EQ(run(*search, QStringLiteral("Song")), bare(Outcome::requestFailed)) << "hung up";

    // A 200 whose body is cut short is no answer either.
    handler = [](QTcpSocket *socket, const HttpRequestHead &) {
        // Promises 100 bytes and sends 16 before hanging up. The status line has already said 200
        // by then, so the search must also notice that the body is incomplete.
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n[{\"plainLyrics\":");
        socket->disconnectFromHost();
    };
    EXPECT_EQ(run(*search, QStringLiteral("Song")), bare(Outcome::requestFailed)) << "cut short";

    // The server's certificate is trusted only because the tests say so.
    answer(jsonResponse(200, R"([{"plainLyrics":"words"}])"));
    heads.clear();
    // A client of its own, so that no connection the shared one may have kept from the earlier
    // lookups can carry this request.
    std::unique_ptr<pelmora::HttpClient> otherNetwork = pelmora::makeHttpClient();
    LyricsSearch untrusting(pelmora::Clock::system(), otherNetwork.get(), host());
    EXPECT_EQ(run(untrusting, QStringLiteral("Song")), bare(Outcome::requestFailed)) << "untrusted";
    // No request head arrived, so the lookup failed before any title or artist was sent. The
    // trusted lookup that follows shows the server itself was answering.
    EXPECT_TRUE(heads.isEmpty());
    EXPECT_EQ(run(*search, QStringLiteral("Song")), found(QStringLiteral("words"))) << "trusted";
}

TEST_F(LyricsSearchTest, GivesUpOnAStalledOrEndlessAnswer)
{
    // "silent" never answers; "drip" sends a byte at a time and would never finish.
    handler = [](QTcpSocket *socket, const HttpRequestHead &request) {
        if (!request.target.contains("track_name=drip"))
            return;
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n[");
        // One byte every 20 ms in real time would take about 2,000 s for the promised 100,000, so
        // data keeps arriving for the whole test. The timer belongs to the socket and ends with
        // it.
        auto *drip = new QTimer(socket);
        QObject::connect(drip, &QTimer::timeout, socket, [socket] { socket->write(" "); });
        drip->start(20);
    };
    ManualClock clock;
    search = makeSearch(host(), clock);
    search->setTimeLimit(400ms);
    for (const char *title : {"silent", "drip"}) {
        std::optional<LyricsSearchResult> result;
        QObject context;
        // The list is not cleared between the two titles, so the wait below looks for growth
        // beyond this count. The clock moves only once the server has the request.
        const qsizetype asked = heads.size();
        search->search(QString::fromLatin1(title), QStringLiteral("Artist"), &context,
                       [&](LyricsSearchResult answered) { result = std::move(answered); });
        ASSERT_TRUE(pumpEventsUntil([&] { return heads.size() > asked; }, 120'000, DeferredDeletes::run)) << title;
        // 399 of the 400 ms: draining the loop gives an early answer the chance to show up. The
        // last millisecond then reaches the limit exactly. For "drip" this also shows that
        // arriving bytes do not extend the limit.
        clock.advance(399ms);
        drainEventLoop();
        EXPECT_FALSE(result.has_value()) << title << ": given up before the time limit";
        clock.advance(1ms);
        ASSERT_TRUE(pumpEventsUntil([&] { return result.has_value(); }, 120'000, DeferredDeletes::run)) << title;
        EXPECT_EQ(*result, bare(Outcome::requestFailed)) << title;
    }
    EXPECT_EQ(LyricsSearch::defaultTimeLimit, 15s);
}

TEST_F(LyricsSearchTest, QueriesThatCannotBeSentNeverReachTheNetwork)
{
    answer(jsonResponse(200, R"([{"plainLyrics":"words"}])"));
    // Half of a surrogate pair has no UTF-8 form and so cannot be percent-encoded. The title here
    // ends in a lone high half; the artist below is a lone low half.
    const QString loneSurrogate = QStringLiteral("Song ") + QChar(0xD800);
    EXPECT_EQ(LyricsSearch::searchUrl(host(), loneSurrogate, QStringLiteral("Artist")), std::nullopt);
    EXPECT_EQ(LyricsSearch::searchUrl(host(), QStringLiteral("Song"), QString(QChar(0xDC00))), std::nullopt);
    EXPECT_EQ(LyricsSearch::searchUrl(QStringLiteral("bad host"), QStringLiteral("Song"), QStringLiteral("Artist")),
              std::nullopt);

    EXPECT_EQ(run(*search, loneSurrogate), bare(Outcome::invalidQuery));
    EXPECT_EQ(run(*makeSearch(QStringLiteral("bad host")), QStringLiteral("Song")), bare(Outcome::invalidQuery));
    // A lookup sent after them reaches the server; one of theirs would have come first.
    EXPECT_EQ(run(*search, QStringLiteral("Song")), found(QStringLiteral("words")));
    // One connection and one request, both from the valid lookup: the refused ones did not even
    // connect.
    EXPECT_EQ(server->connections, 1);
    EXPECT_EQ(heads.size(), 1);
}

TEST_F(LyricsSearchTest, LookupsRunSideBySideEachWithItsOwnAnswer)
{
    // The first request is held until the second has been answered.
    QPointer<QTcpSocket> held;
    handler = [&](QTcpSocket *socket, const HttpRequestHead &request) {
        if (request.target.contains("track_name=First")) {
            held = socket;
            return;
        }
        socket->write(jsonResponse(200, R"([{"plainLyrics":"Second"}])"));
        // Runs 100 ms after the second answer was written, so that answer reaches the client
        // first. The held socket is the timer's context, so nothing is written if it has gone by
        // then.
        QTimer::singleShot(100, held.data(), [first = held.data()] {
            first->write(jsonResponse(200, R"([{"plainLyrics":"First"}])"));
        });
    };
    QList<QString> order;
    QObject context;
    search->search(QStringLiteral("First"), {}, &context, [&](LyricsSearchResult r) { order.append(r.plain); });
    // The second lookup must not start earlier: arriving first, it would find no held socket to
    // answer later.
    ASSERT_TRUE(pumpEventsUntil([&] { return !held.isNull(); }, 120'000, DeferredDeletes::run));
    search->search(QStringLiteral("Second"), {}, &context, [&](LyricsSearchResult r) { order.append(r.plain); });
    ASSERT_TRUE(pumpEventsUntil([&] { return order.size() == 2; }, 120'000, DeferredDeletes::run));
    EXPECT_EQ(order, (QList<QString>{QStringLiteral("Second"), QStringLiteral("First")}));
}

TEST_F(LyricsSearchTest, NoAnswerOnceTheCallerOrTheSearchIsGone)
{
    answer(jsonResponse(200, R"([{"plainLyrics":"words"}])"));
    bool called = false;
    auto context = std::make_unique<QObject>();
    search->search(QStringLiteral("Song"), {}, context.get(), [&](LyricsSearchResult) { called = true; });
    context.reset();
    // Once nothing is running, no answer can still be on its way, so `called` being false is
    // final. The request itself still went out, as the count below shows.
    ASSERT_TRUE(pumpEventsUntil([&] { return network->runningCount() == 0; }, 120'000, DeferredDeletes::run));
    EXPECT_EQ(server->requests, 1);
    EXPECT_FALSE(called);

    // The search goes while its request waits for an answer that never comes.
    handler = {};
    QObject caller;
    search->search(QStringLiteral("Song"), {}, &caller, [&](LyricsSearchResult) { called = true; });
    ASSERT_TRUE(pumpEventsUntil([&] { return server->requests == 2; }, 120'000, DeferredDeletes::run));
    search.reset();
    // The server never answers this one, so the count can fall to zero only because destroying the
    // search ended its request.
    ASSERT_TRUE(pumpEventsUntil([&] { return network->runningCount() == 0; }, 120'000, DeferredDeletes::run));
    EXPECT_FALSE(called);
}

} // namespace LyricsSearchTests
