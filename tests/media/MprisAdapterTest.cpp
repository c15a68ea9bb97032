// The now-playing adapter program against a private bus with fake MPRIS players on it.
#include "media/JSONLinesPipeHandler.h"
#include "media/NowPlayingPayload.h"

#include "tests/support/DBusDaemon.h"
#include "tests/support/FakeMprisPlayer.h"
#include "tests/support/PumpEvents.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace MprisAdapterTests {

constexpr int waitMs = 120'000;

QString adapterPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/pelmora-nowplaying-adapter");
}

struct Line {
    NowPlayingUpdate update; // as the island takes it: with the artwork in force
    QJsonObject payload;     // as written: for our own keys (busName, trackId) and which keys came
    bool artworkSent() const { return payload.contains(QStringLiteral("artworkData")); }
};

// The adapter in stream mode, its lines collected as they come.
class Adapter {
public:
    explicit Adapter(const QString &busAddress, const QStringList &options = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] {
            while (process.canReadLine()) {
                QByteArray raw = process.readLine();
                raw.chop(1);
                auto update = decodeNowPlayingLine(raw);
                ASSERT_TRUE(update.has_value()) << raw.toStdString();
                artwork.carry(*update);
                lines.push_back({*update, QJsonDocument::fromJson(raw).object().value(QStringLiteral("payload")).toObject()});
            }
        });
        process.start(adapterPath(), QStringList{QStringLiteral("stream")} + options);
    }
    ~Adapter()
    {
        process.kill();
        process.waitForFinished(waitMs);
    }

    // The next line after those already taken; none within the deadline.
    std::optional<Line> next()
    {
        if (!pumpEventsUntil([this] { return lines.size() > taken; }, waitMs, DeferredDeletes::run))
            return std::nullopt;
        return lines[taken++];
    }
    // The line that follows a new track: its position, read once the track's line was out.
    std::optional<Line> positionLine()
    {
        auto line = next();
        if (line) {
            EXPECT_EQ(line->update.diff, true);
            EXPECT_EQ(line->payload.keys(), (QStringList{QStringLiteral("elapsedTime"), QStringLiteral("timestamp")}));
        }
        return line;
    }
    QProcess process;
    std::vector<Line> lines;
    size_t taken = 0;
    NowPlayingArtwork artwork; // the reader's
};

// The instant at which a line says the player was at `position`: when it read the position,
// if the line is right. The date has whole seconds; the position must make up for that.
QDateTime readingInstant(const NowPlayingPayload &p, double position)
{
    const QDateTime stamp = QDateTime::fromString(p.timestamp.value_or(QString()), Qt::ISODate);
    const double seconds = (position - p.elapsedTime.value_or(0)) / p.playbackRate.value_or(1.0);
    return stamp.addMSecs(std::llround(seconds * 1000));
}

QVariantMap song(const QString &title, const QString &artUrl = {})
{
    QVariantMap m{
        {QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/fake/track/1")))},
        {QStringLiteral("xesam:title"), title},
        {QStringLiteral("xesam:artist"), QStringList{QStringLiteral("Ana"), QStringLiteral("Bo")}},
        {QStringLiteral("xesam:album"), QStringLiteral("Harbour")},
        {QStringLiteral("mpris:length"), qlonglong(180'500'000)},
    };
    if (!artUrl.isEmpty())
        m.insert(QStringLiteral("mpris:artUrl"), artUrl);
    return m;
}

class MprisAdapterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(bus.isRunning()) << bus.errorString().toStdString(); }

    std::unique_ptr<FakeMprisPlayer> player(const QString &suffix)
    {
        auto p = std::make_unique<FakeMprisPlayer>(bus.connect(suffix), QStringLiteral("org.mpris.MediaPlayer2.") + suffix);
        return p;
    }

    DBusDaemon bus;
};

TEST_F(MprisAdapterTest, FirstLineIsTheWholeStateThenChangesComeAsDiffs)
{
    QTemporaryDir dir;
    const QByteArray art("\x89PNG\r\n\x1a\n not really an image \x00\xff", 32);
    {
        QFile f(dir.filePath(QStringLiteral("cover.png")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(art);
    }
    auto fake = player(QStringLiteral("fakeone"));
    fake->props.insert(QStringLiteral("Metadata"), song(QStringLiteral("Tide"), QUrl::fromLocalFile(dir.filePath(QStringLiteral("cover.png"))).toString()));
    fake->props.insert(QStringLiteral("PlaybackStatus"), QStringLiteral("Playing"));
    fake->props.insert(QStringLiteral("Shuffle"), true);
    fake->props.insert(QStringLiteral("LoopStatus"), QStringLiteral("Playlist"));
    fake->props.insert(QStringLiteral("Volume"), 0.25);
    fake->props.insert(QStringLiteral("Position"), qlonglong(12'000'000));
    ASSERT_TRUE(fake->publish());

    // Early in a second, so that a date cut to whole seconds falls before the reading.
    ASSERT_TRUE(pumpEventsUntil([] { return QTime::currentTime().msec() >= 50 && QTime::currentTime().msec() < 150; }, 120'000, DeferredDeletes::run));
    QDateTime before = QDateTime::currentDateTimeUtc();
    Adapter adapter(bus.address());
    const auto first = adapter.next();
    QDateTime after = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(first);
    const NowPlayingPayload &p = first->update.payload;
    EXPECT_EQ(first->update.diff, false);
    EXPECT_EQ(p.title, QStringLiteral("Tide"));
    EXPECT_EQ(p.artist, QStringLiteral("Ana, Bo"));
    EXPECT_EQ(p.album, QStringLiteral("Harbour"));
    EXPECT_EQ(p.duration, 180.5);
    EXPECT_EQ(p.playing, true);
    EXPECT_EQ(p.playbackRate, 1.0);
    EXPECT_EQ(p.shuffleMode, 3);
    EXPECT_EQ(p.repeatMode, 3);
    EXPECT_EQ(p.volume, 0.25);
    EXPECT_EQ(p.bundleIdentifier, QStringLiteral("fake-player"));
    EXPECT_EQ(p.artworkData, QString::fromLatin1(art.toBase64()));
    ASSERT_TRUE(p.timestamp);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$")).match(*p.timestamp).hasMatch())
        << p.timestamp->toStdString();
    // Playing: the position and its date together say when the player was at 12 s.
    const QDateTime readAt = readingInstant(p, 12.0);
    EXPECT_GE(readAt, before.addMSecs(-1)) << p.timestamp->toStdString() << ' ' << *p.elapsedTime;
    EXPECT_LE(readAt, after.addMSecs(1)) << p.timestamp->toStdString() << ' ' << *p.elapsedTime;
    EXPECT_EQ(first->payload.value(QStringLiteral("busName")).toString(), QStringLiteral("org.mpris.MediaPlayer2.fakeone"));
    EXPECT_EQ(first->payload.value(QStringLiteral("trackId")).toString(), QStringLiteral("/org/fake/track/1"));

    // A new title: only what changed, at once; the position, read right after, follows.
    fake->props.insert(QStringLiteral("Position"), qlonglong(13'500'000));
    before = QDateTime::currentDateTimeUtc();
    fake->change({{QStringLiteral("Metadata"), song(QStringLiteral("Undertow"), QUrl::fromLocalFile(dir.filePath(QStringLiteral("cover.png"))).toString())}});
    auto line = adapter.next();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->update.diff, true);
    EXPECT_EQ(line->update.payload.title, QStringLiteral("Undertow"));
    EXPECT_FALSE(line->update.payload.timestamp) << "the position comes in a line of its own";
    for (const char *unchanged : {"artist", "album", "duration", "playing", "volume", "busName"})
        EXPECT_FALSE(line->payload.contains(QLatin1String(unchanged))) << unchanged;
    // The same cover: it does not travel again, and the reader keeps it.
    EXPECT_FALSE(line->artworkSent());
    EXPECT_EQ(line->update.payload.artworkData, QString::fromLatin1(art.toBase64()));
    line = adapter.positionLine();
    after = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(line);
    EXPECT_GE(readingInstant(line->update.payload, 13.5), before.addMSecs(-1));
    EXPECT_LE(readingInstant(line->update.payload, 13.5), after.addMSecs(1));
    EXPECT_EQ(line->update.payload.artworkData, QString::fromLatin1(art.toBase64()));

    fake->change({{QStringLiteral("PlaybackStatus"), QStringLiteral("Paused")}});
    line = adapter.next();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->update.diff, true);
    EXPECT_EQ(line->update.payload.playing, false);
    EXPECT_EQ(line->update.payload.elapsedTime, 13.5) << "paused: the position as read";
    EXPECT_FALSE(line->update.payload.title);
    EXPECT_FALSE(line->artworkSent());
    EXPECT_EQ(line->update.payload.artworkData, QString::fromLatin1(art.toBase64()));

    fake->seek(42'250'000);
    line = adapter.next();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->update.diff, true);
    EXPECT_EQ(line->update.payload.elapsedTime, 42.25);
    EXPECT_TRUE(line->update.payload.timestamp);
    EXPECT_FALSE(line->update.payload.playing);

    // A property we do not pass on writes nothing: the next line is the one of the change
    // that follows it.
    fake->change({{QStringLiteral("CanGoNext"), true}});
    fake->change({{QStringLiteral("Volume"), 0.5}});
    line = adapter.next();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->payload.keys(), QStringList{QStringLiteral("volume")});
}

TEST_F(MprisAdapterTest, ModesFollowLoopStatusAndShuffle)
{
    auto fake = player(QStringLiteral("fakeone"));
    ASSERT_TRUE(fake->publish());
    Adapter adapter(bus.address());
    const auto first = adapter.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->update.payload.repeatMode, 1);
    EXPECT_EQ(first->update.payload.shuffleMode, 1);

    // Each step from the one before; the reader's state is the first line with every diff
    // laid over it.
    std::optional<qint64> repeatMode = first->update.payload.repeatMode;
    std::optional<qint64> shuffleMode = first->update.payload.shuffleMode;
    const struct {
        QString loop;
        bool shuffle;
        qint64 repeatMode;
        qint64 shuffleMode;
    } steps[] = {
        {QStringLiteral("Track"), true, 2, 3},
        {QStringLiteral("Playlist"), true, 3, 3},
        {QStringLiteral("Playlist"), false, 3, 1},
        {QStringLiteral("None"), false, 1, 1},
        {QStringLiteral("Playlist"), false, 3, 1},
        {QStringLiteral("Sometimes"), false, 1, 1}, // unknown reads as off
    };
    for (const auto &step : steps) {
        fake->change({{QStringLiteral("LoopStatus"), step.loop}, {QStringLiteral("Shuffle"), step.shuffle}});
        const auto line = adapter.next();
        ASSERT_TRUE(line) << step.loop.toStdString();
        EXPECT_EQ(line->update.diff, true);
        if (line->update.payload.repeatMode)
            repeatMode = line->update.payload.repeatMode;
        if (line->update.payload.shuffleMode)
            shuffleMode = line->update.payload.shuffleMode;
        EXPECT_EQ(repeatMode, step.repeatMode) << step.loop.toStdString() << ' ' << step.shuffle;
        EXPECT_EQ(shuffleMode, step.shuffleMode) << step.loop.toStdString() << ' ' << step.shuffle;
    }
}

TEST_F(MprisAdapterTest, BundleIdentifierOnlyForPlainDesktopEntryIds)
{
    const struct {
        QString entry;
        std::optional<QString> expected;
    } cases[] = {
        {QStringLiteral("fake-player"), QStringLiteral("fake-player")},
        {QStringLiteral("org.example.Player_2"), QStringLiteral("org.example.Player_2")},
        {QStringLiteral("two words"), std::nullopt},
        {QStringLiteral("../../bin/sh"), std::nullopt},
        {QStringLiteral("player\n"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto &c : cases) {
        auto fake = player(QStringLiteral("fakeone"));
        fake->desktopEntry = c.entry;
        ASSERT_TRUE(fake->publish());
        Adapter adapter(bus.address());
        const auto first = adapter.next();
        ASSERT_TRUE(first) << c.entry.toStdString();
        EXPECT_EQ(first->update.payload.bundleIdentifier, c.expected) << c.entry.toStdString();
        fake->withdraw();
    }
}

TEST_F(MprisAdapterTest, ArtworkIsReadOnlyFromRegularFilesAndHttp)
{
    QTemporaryDir dir;
    const QByteArray bytes("cover bytes \x01\x02\x03", 15);
    {
        QFile f(dir.filePath(QStringLiteral("a.jpg")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    const QString fifo = dir.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    // A loopback server that answers every request with the same bytes.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket *s = server.nextPendingConnection();
        QObject::connect(s, &QTcpSocket::readyRead, s, [s, bytes] {
            if (!s->readAll().contains("\r\n\r\n"))
                return;
            s->write("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nConnection: close\r\nContent-Length: "
                     + QByteArray::number(bytes.size()) + "\r\n\r\n" + bytes);
            s->disconnectFromHost();
        });
    });
    const QString http = QStringLiteral("http://127.0.0.1:%1/cover.jpg").arg(server.serverPort());

    auto fake = player(QStringLiteral("fakeone"));
    fake->props.insert(QStringLiteral("Metadata"), song(QStringLiteral("One"), QUrl::fromLocalFile(fifo).toString()));
    ASSERT_TRUE(fake->publish());
    Adapter adapter(bus.address());
    auto line = adapter.next();
    ASSERT_TRUE(line) << "a FIFO must not stall the adapter";
    EXPECT_FALSE(line->update.payload.artworkData);

    const QString cover = QUrl::fromLocalFile(dir.filePath(QStringLiteral("a.jpg"))).toString();
    const struct {
        QString url;
        QString expected;
    } cases[] = {
        {cover, QString::fromLatin1(bytes.toBase64())},
        {QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.jpg"))).toString(), QString()},
        {QUrl::fromLocalFile(dir.path()).toString(), QString()}, // a folder
        {QStringLiteral("ftp://127.0.0.1/cover.jpg"), QString()},
    };
    for (const auto &c : cases) {
        // Each one after a track with artwork, so that no artwork is a change.
        fake->change({{QStringLiteral("Metadata"), song(QStringLiteral("Reset"), cover)}});
        ASSERT_TRUE(adapter.next());
        ASSERT_TRUE(adapter.positionLine());
        fake->change({{QStringLiteral("Metadata"), song(QStringLiteral("Next"), c.url)}});
        line = adapter.next();
        ASSERT_TRUE(line) << c.url.toStdString();
        ASSERT_TRUE(adapter.positionLine());
        if (c.expected.isEmpty()) {
            // Artwork gone: a whole state without it, which clears it at the reader.
            EXPECT_EQ(line->update.diff, false) << c.url.toStdString();
            EXPECT_FALSE(line->update.payload.artworkData) << c.url.toStdString();
        } else {
            // The same cover stays with the reader without travelling again.
            EXPECT_EQ(line->update.diff, true);
            EXPECT_FALSE(line->artworkSent());
            EXPECT_EQ(line->update.payload.artworkData, c.expected) << c.url.toStdString();
        }
    }

    // Over http the bytes come in a later diff once fetched.
    fake->change({{QStringLiteral("Metadata"), song(QStringLiteral("Web"), http)}});
    line = adapter.next();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->update.payload.title, QStringLiteral("Web"));
    EXPECT_FALSE(line->update.payload.artworkData) << "not fetched yet, and the last cover is not this one's";
    line = adapter.next();
    ASSERT_TRUE(line);
    if (line->payload.contains(QStringLiteral("timestamp")) && !line->artworkSent())
        line = adapter.next(); // the position came first
    ASSERT_TRUE(line);
    EXPECT_EQ(line->update.diff, true);
    EXPECT_EQ(line->update.payload.artworkData, QString::fromLatin1(bytes.toBase64()));
}

TEST_F(MprisAdapterTest, ArtworkTravelsOnlyWhenItChanges)
{
    QTemporaryDir dir;
    const QByteArray a("cover A \x01\x02", 10), b("cover B, a longer one \xff", 23);
    for (const auto &[name, bytes] : {std::pair{"a.png", a}, std::pair{"b.png", b}}) {
        QFile f(dir.filePath(QLatin1String(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    const QString urlA = QUrl::fromLocalFile(dir.filePath(QStringLiteral("a.png"))).toString();
    const QString urlB = QUrl::fromLocalFile(dir.filePath(QStringLiteral("b.png"))).toString();
    const QString base64A = QString::fromLatin1(a.toBase64()), base64B = QString::fromLatin1(b.toBase64());

    auto fake = player(QStringLiteral("fakeone"));
    fake->props.insert(QStringLiteral("Metadata"), song(QStringLiteral("One"), urlA));
    fake->props.insert(QStringLiteral("PlaybackStatus"), QStringLiteral("Playing"));
    ASSERT_TRUE(fake->publish());
    Adapter adapter(bus.address());
    auto line = adapter.next();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->update.diff, false);
    EXPECT_TRUE(line->artworkSent());
    EXPECT_EQ(line->update.payload.artworkData, base64A);

    // Lines about other things leave it out; the reader keeps it.
    fake->seek(5'000'000);
    line = adapter.next();
    ASSERT_TRUE(line);
    EXPECT_FALSE(line->artworkSent());
    EXPECT_EQ(line->update.payload.artworkData, base64A);

    // Another cover travels in the diff of that change.
    fake->change({{QStringLiteral("Metadata"), song(QStringLiteral("Two"), urlB)}});
    line = adapter.next();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->update.diff, true);
    EXPECT_EQ(line->update.payload.title, QStringLiteral("Two"));
    EXPECT_TRUE(line->artworkSent());
    EXPECT_EQ(line->update.payload.artworkData, base64B);
    ASSERT_TRUE(adapter.positionLine());

    // None: a whole state without it clears it.
    fake->change({{QStringLiteral("Metadata"), song(QStringLiteral("Three"))}});
    line = adapter.next();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->update.diff, false);
    EXPECT_EQ(line->update.payload.title, QStringLiteral("Three"));
    EXPECT_FALSE(line->update.payload.artworkData);
    ASSERT_TRUE(adapter.positionLine());
    fake->change({{QStringLiteral("PlaybackStatus"), QStringLiteral("Paused")}});
    line = adapter.next();
    ASSERT_TRUE(line);
    EXPECT_FALSE(line->update.payload.artworkData);

    // And back: the first cover travels again.
    fake->change({{QStringLiteral("Metadata"), song(QStringLiteral("Four"), urlA)}});
    line = adapter.next();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->update.diff, true);
    EXPECT_EQ(line->update.payload.artworkData, base64A);
    EXPECT_TRUE(line->artworkSent());
    ASSERT_TRUE(adapter.positionLine());

    // A whole state always carries it, though the reader had that very cover.
    auto other = player(QStringLiteral("faketwo"));
    other->props.insert(QStringLiteral("Metadata"), song(QStringLiteral("Elsewhere"), urlA));
    other->props.insert(QStringLiteral("PlaybackStatus"), QStringLiteral("Playing"));
    ASSERT_TRUE(other->publish());
    line = adapter.next();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->update.diff, false);
    EXPECT_EQ(line->update.payload.title, QStringLiteral("Elsewhere"));
    EXPECT_TRUE(line->artworkSent());
    EXPECT_EQ(line->update.payload.artworkData, base64A);
}

TEST_F(MprisAdapterTest, TextsWithControlCharactersAndQuotesComeOutAsValidJson)
{
    const QString title = QStringLiteral("a\x01" "b\x1f\"quoted\" back\\slash\nline\ttab\x7f é 周 ") + QString::fromUtf8("\xf0\x9f\x98\x80")
                        + QChar(0x2028) + QStringLiteral(" </script>");
    const QString artist = QString(QChar(0x08)) + QStringLiteral("\f\r");
    auto fake = player(QStringLiteral("fakeone"));
    QVariantMap metadata = song(title);
    metadata.insert(QStringLiteral("xesam:artist"), QStringList{artist, QStringLiteral("\"")});
    fake->props.insert(QStringLiteral("Metadata"), metadata);
    ASSERT_TRUE(fake->publish());

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(adapterPath(), {QStringLiteral("stream")});
    ASSERT_TRUE(pumpEventsUntil([&] { return process.canReadLine(); }, waitMs, DeferredDeletes::run));
    QByteArray raw = process.readLine();
    process.kill();
    process.waitForFinished(waitMs);
    ASSERT_TRUE(raw.endsWith('\n'));
    raw.chop(1);
    EXPECT_FALSE(raw.contains('\n'));
    for (char c : raw)
        EXPECT_GE(uchar(c), 0x20) << "a raw control character in " << raw.toStdString();

    // A standard parser takes the line, and the texts come back exactly.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(raw, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << raw.toStdString();
    const QJsonObject payload = document.object().value(QStringLiteral("payload")).toObject();
    EXPECT_EQ(payload.value(QStringLiteral("title")).toString(), title);
    EXPECT_EQ(payload.value(QStringLiteral("artist")).toString(), artist + QStringLiteral(", \""));
    const auto update = decodeNowPlayingLine(raw);
    ASSERT_TRUE(update);
    EXPECT_EQ(update->payload.title, title);
}

TEST_F(MprisAdapterTest, TextsWithUnicodeNoncharactersAreReadWithReplacementCharacters)
{
    // Players may send noncharacters, which the bus passes on; they come out as U+FFFD and the
    // rest of the message is read as usual, at start and in a change. Each stands between two
    // letters, beside their nearest neighbours that are characters and stay.
    const auto text = [](std::initializer_list<char32_t> codes) {
        QString s = QStringLiteral("a");
        for (char32_t c : codes)
            s += QString::fromUcs4(&c, 1) + QStringLiteral("b");
        return s;
    };
    const QString title = text({0xFFFE, 0xFFFF, 0xFDD0, 0xFDEF, 0x10FFFF, 0xFDCF, 0xFDF0, 0xFFFD, 0x10FFFD});
    const QString artist = text({0x1FFFE});
    auto fake = player(QStringLiteral("fakeone"));
    QVariantMap metadata = song(title);
    metadata.insert(QStringLiteral("xesam:artist"), QStringList{artist, QStringLiteral("Bo")});
    fake->props.insert(QStringLiteral("Metadata"), metadata);
    fake->props.insert(QStringLiteral("PlaybackStatus"), QStringLiteral("Playing"));
    ASSERT_TRUE(fake->publish());

    Adapter adapter(bus.address());
    auto line = adapter.next();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->update.diff, false);
    EXPECT_EQ(line->update.payload.playing, true);
    EXPECT_EQ(line->update.payload.title, text({0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFDCF, 0xFDF0, 0xFFFD, 0x10FFFD}));
    EXPECT_EQ(line->update.payload.artist, text({0xFFFD}) + QStringLiteral(", Bo"));
    EXPECT_EQ(line->update.payload.album, QStringLiteral("Harbour"));
    EXPECT_EQ(line->update.payload.duration, 180.5);
    EXPECT_EQ(line->update.payload.bundleIdentifier, QStringLiteral("fake-player"));

    // A change whose message holds one: the new track is followed, the rest of the change too.
    const QString next = QStringLiteral("Next ") + QChar(0xFDD5);
    fake->change({{QStringLiteral("Metadata"), song(next)}, {QStringLiteral("Volume"), 0.5}});
    line = adapter.next();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->update.diff, true);
    EXPECT_EQ(line->update.payload.title, QStringLiteral("Next ") + QChar(0xFFFD));
    EXPECT_EQ(line->update.payload.artist, QStringLiteral("Ana, Bo"));
    EXPECT_EQ(line->update.payload.volume, 0.5);
    EXPECT_TRUE(adapter.positionLine());

    // A change the player only names, read back holding one.
    fake->invalidate({{QStringLiteral("Metadata"), song(QStringLiteral("Third ") + QChar(0xFFFF))}});
    line = adapter.next();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->update.payload.title, QStringLiteral("Third ") + QChar(0xFFFD));
    EXPECT_TRUE(adapter.positionLine());

    // Clean messages after it are read as before.
    fake->change({{QStringLiteral("PlaybackStatus"), QStringLiteral("Paused")}});
    line = adapter.next();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->update.payload.playing, false);
    EXPECT_FALSE(line->update.payload.title);
}

TEST_F(MprisAdapterTest, FollowsThePlayerThatStartedPlayingLast)
{
    auto one = player(QStringLiteral("fakeone"));
    auto two = player(QStringLiteral("faketwo"));
    one->props.insert(QStringLiteral("Metadata"), song(QStringLiteral("From one")));
    two->props.insert(QStringLiteral("Metadata"), song(QStringLiteral("From two")));
    two->props.insert(QStringLiteral("PlaybackStatus"), QStringLiteral("Playing"));
    ASSERT_TRUE(one->publish());
    ASSERT_TRUE(two->publish());

    Adapter adapter(bus.address());
    auto busName = [](const std::optional<Line> &l) { return l->payload.value(QStringLiteral("busName")).toString(); };

    // At start the playing one, though "fakeone" comes first.
    auto line = adapter.next();
    ASSERT_TRUE(line);
    EXPECT_EQ(busName(line), QStringLiteral("org.mpris.MediaPlayer2.faketwo"));
    EXPECT_EQ(line->update.payload.title, QStringLiteral("From two"));

    // The other one's changes are not ours to report until it plays: the next line is the
    // followed one's change that came after.
    one->change({{QStringLiteral("Metadata"), song(QStringLiteral("Still one"))}});
    two->change({{QStringLiteral("Volume"), 0.5}});
    line = adapter.next();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->payload.keys(), QStringList{QStringLiteral("volume")});

    one->change({{QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")}});
    line = adapter.next();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->update.diff, false);
    EXPECT_EQ(busName(line), QStringLiteral("org.mpris.MediaPlayer2.fakeone"));
    EXPECT_EQ(line->update.payload.title, QStringLiteral("Still one"));
    EXPECT_EQ(line->update.payload.playing, true);

    // Both playing: a pause and resume of "faketwo" makes it the latest again.
    two->change({{QStringLiteral("PlaybackStatus"), QStringLiteral("Paused")}});
    one->change({{QStringLiteral("Volume"), 0.5}});
    line = adapter.next();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->payload.keys(), QStringList{QStringLiteral("volume")}) << "the pause of one not followed came out";
    two->change({{QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")}});
    line = adapter.next();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->update.diff, false);
    EXPECT_EQ(busName(line), QStringLiteral("org.mpris.MediaPlayer2.faketwo"));

    // A player that appears already playing takes over.
    auto three = player(QStringLiteral("fakethree"));
    three->props.insert(QStringLiteral("Metadata"), song(QStringLiteral("From three")));
    three->props.insert(QStringLiteral("PlaybackStatus"), QStringLiteral("Playing"));
    ASSERT_TRUE(three->publish());
    line = adapter.next();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->update.diff, false);
    EXPECT_EQ(busName(line), QStringLiteral("org.mpris.MediaPlayer2.fakethree"));

    // When it goes, the one that started playing before it comes back with a whole state.
    three->withdraw();
    line = adapter.next();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->update.diff, false);
    EXPECT_EQ(busName(line), QStringLiteral("org.mpris.MediaPlayer2.faketwo"));
    EXPECT_EQ(line->update.payload.title, QStringLiteral("From two"));

    two->withdraw();
    line = adapter.next();
    ASSERT_TRUE(line);
    EXPECT_EQ(busName(line), QStringLiteral("org.mpris.MediaPlayer2.fakeone"));

    // The last one gone: a whole state in which nothing plays.
    one->withdraw();
    line = adapter.next();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->update.diff, false);
    EXPECT_EQ(line->update.payload.playing, false);
    EXPECT_FALSE(line->update.payload.title);
}

// A second copy of a player, opened empty, says Playing with no track and stops at once: the
// island stays with the one that plays. A player that stops while another plays gives way.
TEST_F(MprisAdapterTest, APlayerWithNoTrackOrOneThatStopsLeavesTheIslandToTheOneThatPlays)
{
    auto one = player(QStringLiteral("fakeone"));
    one->props.insert(QStringLiteral("Metadata"), song(QStringLiteral("From one")));
    one->props.insert(QStringLiteral("PlaybackStatus"), QStringLiteral("Playing"));
    ASSERT_TRUE(one->publish());
    Adapter adapter(bus.address());
    auto busName = [](const std::optional<Line> &l) { return l->payload.value(QStringLiteral("busName")).toString(); };
    auto line = adapter.next();
    ASSERT_TRUE(line);
    EXPECT_EQ(busName(line), QStringLiteral("org.mpris.MediaPlayer2.fakeone"));
    // The followed one's changes, after the other's, show which one the adapter follows.
    auto followedStill = [&] {
        one->change({{QStringLiteral("Volume"), one->props.value(QStringLiteral("Volume")).toDouble() / 2}});
        const auto next = adapter.next();
        return next && next->payload.keys() == QStringList{QStringLiteral("volume")};
    };

    const QVariantMap noTrack{{QStringLiteral("mpris:trackid"),
                               QVariant::fromValue(QDBusObjectPath(QStringLiteral("/noplaylist")))}};
    // It appears playing nothing, then says Playing and Stopped (as a copy opened empty does).
    auto empty = player(QStringLiteral("fakeempty"));
    empty->props.insert(QStringLiteral("Metadata"), noTrack);
    empty->props.insert(QStringLiteral("PlaybackStatus"), QStringLiteral("Playing"));
    ASSERT_TRUE(empty->publish());
    EXPECT_TRUE(followedStill()) << "the empty player took over as it appeared";
    empty->change({{QStringLiteral("PlaybackStatus"), QStringLiteral("Stopped")}});
    empty->change({{QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")}});
    EXPECT_TRUE(followedStill()) << "the empty player took over as it said Playing";

    // Told a track while it plays, it takes over.
    empty->change({{QStringLiteral("Metadata"), song(QStringLiteral("From the other"))}});
    line = adapter.next();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->update.diff, false);
    EXPECT_EQ(busName(line), QStringLiteral("org.mpris.MediaPlayer2.fakeempty"));
    EXPECT_EQ(line->update.payload.title, QStringLiteral("From the other"));

    // It stops while the first plays on: the first comes back.
    empty->change({{QStringLiteral("PlaybackStatus"), QStringLiteral("Stopped")}});
    line = adapter.next();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->update.diff, false);
    EXPECT_EQ(busName(line), QStringLiteral("org.mpris.MediaPlayer2.fakeone"));
    EXPECT_EQ(line->update.payload.title, QStringLiteral("From one"));

    // A pause is not a stop: the paused player stays, to be resumed from the island.
    empty->change({{QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")}});
    line = adapter.next();
    ASSERT_TRUE(line);
    EXPECT_EQ(busName(line), QStringLiteral("org.mpris.MediaPlayer2.fakeempty"));
    empty->change({{QStringLiteral("PlaybackStatus"), QStringLiteral("Paused")}});
    line = adapter.next();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->update.diff, true);
    EXPECT_EQ(line->update.payload.playing, false);
    EXPECT_FALSE(line->payload.contains(QStringLiteral("busName")));
}

TEST_F(MprisAdapterTest, SilentPlayersDelayNoLine)
{
    // Named to be read first; each owns its name and never answers a call.
    std::vector<std::unique_ptr<SilentMprisPlayer>> silent;
    for (const char *suffix : {"aaa.silent1", "aaa.silent2", "aaa.silent3"}) {
        silent.push_back(std::make_unique<SilentMprisPlayer>(bus.connect(QLatin1String(suffix)),
                                                             QStringLiteral("org.mpris.MediaPlayer2.") + QLatin1String(suffix)));
        ASSERT_TRUE(silent.back()->publish());
    }
    auto fake = player(QStringLiteral("fakeone"));
    fake->props.insert(QStringLiteral("Metadata"), song(QStringLiteral("Heard")));
    fake->props.insert(QStringLiteral("PlaybackStatus"), QStringLiteral("Playing"));
    ASSERT_TRUE(fake->publish());

    {
        // The silent players' calls are given up only long after every wait of this test: a
        // line that waited for one of them would not come in time.
        Adapter patient(bus.address(), {QStringLiteral("--call-timeout"), QStringLiteral("600000")});
        auto line = patient.next();
        ASSERT_TRUE(line);
        EXPECT_EQ(line->payload.value(QStringLiteral("busName")).toString(), QStringLiteral("org.mpris.MediaPlayer2.fakeone"));
        EXPECT_EQ(line->update.payload.title, QStringLiteral("Heard"));
        EXPECT_TRUE(line->update.payload.elapsedTime);

        fake->change({{QStringLiteral("PlaybackStatus"), QStringLiteral("Paused")}});
        line = patient.next();
        ASSERT_TRUE(line);
        EXPECT_EQ(line->update.payload.playing, false);
    }

    // A silent player that says it plays is followed though its state and position never
    // come (the adapter as shipped gives its calls up), and its pause still gets through.
    Adapter adapter(bus.address());
    auto line = adapter.next();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->payload.value(QStringLiteral("busName")).toString(), QStringLiteral("org.mpris.MediaPlayer2.fakeone"));
    auto signal = [&](const QString &status) {
        QDBusMessage m = QDBusMessage::createSignal(QStringLiteral("/org/mpris/MediaPlayer2"), QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("PropertiesChanged"));
        m << QStringLiteral("org.mpris.MediaPlayer2.Player") << QVariantMap{{QStringLiteral("PlaybackStatus"), status}} << QStringList();
        silent[0]->bus().send(m);
    };
    signal(QStringLiteral("Playing"));
    line = adapter.next();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->update.diff, false);
    EXPECT_EQ(line->payload.value(QStringLiteral("busName")).toString(), QStringLiteral("org.mpris.MediaPlayer2.aaa.silent1"));
    EXPECT_EQ(line->update.payload.playing, true);
    EXPECT_FALSE(line->update.payload.elapsedTime) << "never read, so not claimed";

    signal(QStringLiteral("Paused"));
    line = adapter.next();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->update.diff, true);
    EXPECT_EQ(line->update.payload.playing, false);
}

TEST_F(MprisAdapterTest, HugeTextsAreCutBetweenCharactersAndTheLineIsRead)
{
    // A title of 6 MB that JSON writes as 36 MB (a control character takes six bytes there),
    // beyond what the reader takes in one line; and texts whose cut falls inside a
    // character: three-byte ones, and four-byte ones (a surrogate pair) after one byte.
    const QString title = QStringLiteral("x") + QString(6'000'000, QChar(0x01));
    const QString artist = QString(3000, QChar(0x5468)); // 周
    QString album = QStringLiteral("x");
    for (int i = 0; i < 2000; ++i)
        album += QString::fromUtf8("\xf0\x9f\x98\x80");
    auto fake = player(QStringLiteral("fakeone"));
    QVariantMap metadata = song(title);
    metadata.insert(QStringLiteral("xesam:artist"), QStringList{artist});
    metadata.insert(QStringLiteral("xesam:album"), album);
    fake->props.insert(QStringLiteral("Metadata"), metadata);
    fake->props.insert(QStringLiteral("PlaybackStatus"), QStringLiteral("Playing"));
    ASSERT_TRUE(fake->publish());

    // The island's own reader on the adapter's output.
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    JSONLinesPipeHandler reader(&process);
    std::vector<NowPlayingUpdate> updates;
    process.start(adapterPath(), {QStringLiteral("stream")});
    ASSERT_TRUE(process.waitForStarted(waitMs));
    reader.readJSONLines([&](const NowPlayingUpdate &u) { updates.push_back(u); });
    // Marshalling the title takes the player a while, more on a busy machine: the texts may
    // come in a later line than the first, after the adapter asked again.
    const auto withTexts = [&] {
        return std::find_if(updates.begin(), updates.end(), [](const NowPlayingUpdate &u) { return u.payload.title.has_value(); });
    };
    const bool read = pumpEventsUntil([&] { return withTexts() != updates.end(); }, 3 * waitMs, DeferredDeletes::run);
    process.kill();
    process.waitForFinished(waitMs);
    ASSERT_TRUE(read);

    const NowPlayingPayload &p = withTexts()->payload;
    ASSERT_TRUE(p.title && p.artist && p.album);
    for (const auto &[cut, whole] : {std::pair{*p.title, title}, std::pair{*p.artist, artist}, std::pair{*p.album, album}}) {
        EXPECT_LE(cut.toUtf8().size(), 4096);
        EXPECT_GT(cut.toUtf8().size(), 4096 - 4) << "cut no shorter than a character needs";
        EXPECT_TRUE(whole.startsWith(cut));
        EXPECT_FALSE(cut.back().isHighSurrogate());
    }
}

// A player that answers reading its state only when the test lets it, as a busy player
// answers later than the adapter waits. Other calls it refuses at once.
class LateMprisPlayer : public QDBusVirtualObject {
public:
    LateMprisPlayer(QDBusConnection bus, QString busName) : m_bus(std::move(bus)), m_busName(std::move(busName)) {}
    bool publish()
    {
        return m_bus.registerVirtualObject(QStringLiteral("/org/mpris/MediaPlayer2"), this)
            && m_bus.registerService(m_busName);
    }
    // Answers what was held, and from now on every read at once.
    void answer()
    {
        m_holding = false;
        for (const QDBusMessage &message : std::exchange(m_held, {}))
            m_bus.send(message.createReply(QVariant(props)));
    }
    int held() const { return int(m_held.size()); }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
    {
        message.setDelayedReply(true);
        if (message.member() == QLatin1String("GetAll")
            && message.arguments().value(0).toString() == QLatin1String("org.mpris.MediaPlayer2.Player")) {
            if (m_holding)
                m_held.push_back(message);
            else
                m_bus.send(message.createReply(QVariant(props)));
        } else {
            m_bus.send(message.createErrorReply(QDBusError::UnknownProperty, QStringLiteral("not here")));
        }
        return true;
    }
    QString introspect(const QString &) const override { return {}; }

    QVariantMap props;

private:
    QDBusConnection m_bus;
    QString m_busName;
    bool m_holding = true;
    std::vector<QDBusMessage> m_held;
};

TEST_F(MprisAdapterTest, APlayerTooSlowToAnswerAtFirstIsAskedAgainAndNeverReadsAsATrackWithoutAName)
{
    LateMprisPlayer late(bus.connect(QStringLiteral("late")), QStringLiteral("org.mpris.MediaPlayer2.late"));
    late.props.insert(QStringLiteral("Metadata"), song(QStringLiteral("Late")));
    late.props.insert(QStringLiteral("PlaybackStatus"), QStringLiteral("Playing"));
    ASSERT_TRUE(late.publish());
    Adapter adapter(bus.address(), {QStringLiteral("--call-timeout"), QStringLiteral("1000")});

    // Its read given up, the player is followed with what is known of it: no texts at all.
    auto line = adapter.next();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->update.diff, false);
    EXPECT_EQ(line->payload.value(QStringLiteral("busName")).toString(), QStringLiteral("org.mpris.MediaPlayer2.late"));
    for (const char *text : {"title", "artist", "album", "trackId"})
        EXPECT_FALSE(line->payload.contains(QLatin1String(text))) << text;
    ASSERT_GE(late.held(), 1);

    // The first answer comes too late for its call; a later try has the track.
    late.answer();
    line = adapter.next();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->update.payload.title, QStringLiteral("Late"));
    EXPECT_EQ(line->update.payload.artist, QStringLiteral("Ana, Bo"));
    EXPECT_EQ(line->update.payload.playing, true);
}

TEST_F(MprisAdapterTest, EndsWhenItsInputCloses)
{
    Adapter adapter(bus.address());
    ASSERT_TRUE(adapter.process.waitForStarted(waitMs));
    adapter.process.closeWriteChannel();
    ASSERT_TRUE(adapter.process.waitForFinished(waitMs));
    EXPECT_EQ(adapter.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(adapter.process.exitCode(), 0);
    EXPECT_TRUE(adapter.lines.empty() && adapter.process.readAllStandardOutput().isEmpty()) << "no players, no lines";
}

TEST_F(MprisAdapterTest, TestModeSaysWhetherASessionBusAnswers)
{
    QTemporaryDir dir;
    const struct {
        QString address;
        int exitCode;
    } cases[] = {
        {bus.address(), 0},
        {QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-such-socket")), 1},
    };
    for (const auto &c : cases) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), c.address);
        process.setProcessEnvironment(env);
        process.start(adapterPath(), {QStringLiteral("test")});
        ASSERT_TRUE(process.waitForFinished(waitMs)) << c.address.toStdString();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), c.exitCode) << c.address.toStdString();
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
    }
}

// 1 is the test's answer "no now-playing source here": a wrong call says 2, and what was wrong.
TEST_F(MprisAdapterTest, AWrongCallExitsWithTwoNotOne)
{
    const struct {
        const char *name;
        QStringList arguments;
    } cases[] = {
        {"no arguments", {}},
        {"unknown mode", {QStringLiteral("probe")}},
        {"test with more", {QStringLiteral("test"), QStringLiteral("stream")}},
        {"stream with more", {QStringLiteral("stream"), QStringLiteral("test")}},
        {"call timeout of 0", {QStringLiteral("stream"), QStringLiteral("--call-timeout"), QStringLiteral("0")}},
        {"call timeout not a number", {QStringLiteral("stream"), QStringLiteral("--call-timeout"), QStringLiteral("5s")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        process.setProcessEnvironment(env);
        process.start(adapterPath(), c.arguments);
        ASSERT_TRUE(process.waitForFinished(waitMs));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 2);
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
        EXPECT_FALSE(process.readAllStandardError().isEmpty());
    }
}

} // namespace MprisAdapterTests
