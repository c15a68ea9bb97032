#include "media/JSONLinesPipeHandler.h"

#include "tests/support/DiagnosticsRecorder.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

// Readable failures: only the fields a line carried.
void PrintTo(const NowPlayingUpdate &u, std::ostream *os)
{
    const NowPlayingPayload &p = u.payload;
    *os << "{diff=" << (u.diff ? (*u.diff ? "true" : "false") : "-");
    auto text = [&](const char *name, const std::optional<QString> &v) {
        if (v)
            *os << ' ' << name << "=\"" << v->toStdString() << '"';
    };
    auto number = [&](const char *name, const auto &v) {
        if (v)
            *os << ' ' << name << '=' << *v;
    };
    text("title", p.title);
    text("artist", p.artist);
    text("album", p.album);
    number("duration", p.duration);
    number("elapsedTime", p.elapsedTime);
    number("shuffleMode", p.shuffleMode);
    number("repeatMode", p.repeatMode);
    if (p.artworkData)
        *os << " artworkData=(" << p.artworkData->size() << " chars)";
    text("timestamp", p.timestamp);
    number("playbackRate", p.playbackRate);
    number("playing", p.playing);
    text("parent", p.parentApplicationBundleIdentifier);
    text("bundle", p.bundleIdentifier);
    number("volume", p.volume);
    *os << '}';
}

namespace {

NowPlayingUpdate made(const std::function<void(NowPlayingUpdate &)> &fill = {})
{
    NowPlayingUpdate u;
    if (fill)
        fill(u);
    return u;
}

TEST(NowPlayingLine, DecodesAsTheAdapterWritesIt)
{
    struct Case {
        const char *name;
        QByteArray line;
        std::optional<NowPlayingUpdate> expected;
    };
    const Case cases[] = {
        {"every field",
         R"({"payload":{"title":"周杰伦","artist":"Artist","album":"Album","duration":180.5,"elapsedTime":42,)"
         R"("shuffleMode":1,"repeatMode":3,"artworkData":" aGk=\n","timestamp":"2024-05-01T12:34:56.250Z",)"
         R"("playbackRate":1,"playing":true,"parentApplicationBundleIdentifier":"org.parent",)"
         R"("bundleIdentifier":"org.child","volume":0.75},"diff":false})",
         made([](NowPlayingUpdate &u) {
             NowPlayingPayload &p = u.payload;
             p.title = QStringLiteral("周杰伦");
             p.artist = QStringLiteral("Artist");
             p.album = QStringLiteral("Album");
             p.duration = 180.5;
             p.elapsedTime = 42;
             p.shuffleMode = 1;
             p.repeatMode = 3;
             p.artworkData = QStringLiteral(" aGk=\n"); // kept as sent; the merge trims
             p.timestamp = QStringLiteral("2024-05-01T12:34:56.250Z");
             p.playbackRate = 1;
             p.playing = true;
             p.parentApplicationBundleIdentifier = QStringLiteral("org.parent");
             p.bundleIdentifier = QStringLiteral("org.child");
             p.volume = 0.75;
             u.diff = false;
         })},
        {"empty payload", R"({"payload":{}})", made()},
        {"diff true", R"({"diff":true,"payload":{"playing":false}})",
         made([](NowPlayingUpdate &u) { u.diff = true; u.payload.playing = false; })},
        {"diff null is absent", R"({"diff":null,"payload":{}})", made()},
        {"title null is absent", R"({"payload":{"title":null,"volume":null}})", made()},
        {"unknown keys beside and inside the payload",
         R"({"source":"x","payload":{"Title":"no","title":"yes","extra":{"a":[1,2]}}})",
         made([](NowPlayingUpdate &u) { u.payload.title = QStringLiteral("yes"); })},
        {"integral number for a float field", R"({"payload":{"duration":180}})",
         made([](NowPlayingUpdate &u) { u.payload.duration = 180; })},
        {"integer written with a fraction of zero", R"({"payload":{"shuffleMode":2.0,"repeatMode":0}})",
         made([](NowPlayingUpdate &u) { u.payload.shuffleMode = 2; u.payload.repeatMode = 0; })},
        {"largest 64-bit integer", R"({"payload":{"repeatMode":9223372036854775807}})",
         made([](NowPlayingUpdate &u) { u.payload.repeatMode = std::numeric_limits<qint64>::max(); })},
        // Not trimmed, but a carriage return is JSON whitespace: the line still decodes.
        {"carriage return before the line feed", QByteArray(R"({"payload":{"title":"x"}})") + '\r',
         made([](NowPlayingUpdate &u) { u.payload.title = QStringLiteral("x"); })},
        {"leading spaces", R"(   {"payload":{}})", made()},

        {"no payload", R"({"diff":true})", std::nullopt},
        {"payload null", R"({"payload":null})", std::nullopt},
        {"payload not an object", R"({"payload":[]})", std::nullopt},
        {"playing as the number 1", R"({"payload":{"title":"x","playing":1}})", std::nullopt},
        {"title as a number", R"({"payload":{"title":5}})", std::nullopt},
        {"diff as a number", R"({"diff":1,"payload":{}})", std::nullopt},
        {"volume as a string", R"({"payload":{"volume":"0.5"}})", std::nullopt},
        {"integer field with a fraction", R"({"payload":{"shuffleMode":1.5}})", std::nullopt},
        {"integer field beyond 64 bits", R"({"payload":{"repeatMode":9223372036854775808}})", std::nullopt},
        {"integer field as a string", R"({"payload":{"repeatMode":"3"}})", std::nullopt},
        {"artwork as an array", R"({"payload":{"artworkData":["aGk="]}})", std::nullopt},
        {"not an object", R"([{"payload":{}}])", std::nullopt},
        {"text after the object", R"({"payload":{}} {"payload":{}})", std::nullopt},
        {"not JSON", "Now playing: nothing", std::nullopt},
        {"lone carriage return", "\r", std::nullopt},
        {"invalid UTF-8 in a string", "{\"payload\":{\"title\":\"\xff\"}}", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeNowPlayingLine(c.line), c.expected);
    }
}

QByteArray titled(const QString &title)
{
    return R"({"payload":{"title":")" + title.toUtf8() + R"("}})";
}

QStringList titles(const std::vector<NowPlayingUpdate> &updates)
{
    QStringList result;
    for (const NowPlayingUpdate &u : updates)
        result << u.payload.title.value_or(QStringLiteral("<no title>"));
    return result;
}

// The handler on a real pipe: /bin/cat echoes what the test writes to its standard input.
// Each send is small enough for one atomic pipe write and is read by the handler before
// the next one goes out, so the chunks the handler sees are the ones the test chose.
class CatStream {
public:
    explicit CatStream(qsizetype maxLineBytes = JSONLinesPipeHandler::defaultMaxLineBytes)
        : handler(&cat, nullptr, maxLineBytes), finished(&handler, &JSONLinesPipeHandler::finished)
    {
        cat.start(QStringLiteral("/bin/cat"), {});
        EXPECT_TRUE(cat.waitForStarted());
        handler.readJSONLines([this](const NowPlayingUpdate &u) {
            updates.push_back(u);
            if (onUpdate)
                onUpdate();
        });
        QCoreApplication::processEvents();
    }
    ~CatStream()
    {
        cat.closeWriteChannel();
        if (!cat.waitForFinished(5000))
            cat.kill();
    }

    void send(const QByteArray &bytes)
    {
        ASSERT_LT(bytes.size(), 4096);
        cat.write(bytes);
        ASSERT_TRUE(cat.waitForBytesWritten(5000));
        ASSERT_TRUE(cat.waitForReadyRead(5000));
    }

    void end()
    {
        cat.closeWriteChannel();
        ASSERT_TRUE(finished.wait(5000));
    }

    QProcess cat;
    JSONLinesPipeHandler handler;
    QSignalSpy finished;
    std::vector<NowPlayingUpdate> updates;
    std::function<void()> onUpdate;
};

TEST(JSONLinesPipeHandler, CharacterSplitBetweenReadsArrivesIntact)
{
    CatStream s;
    const QByteArray line = titled(QStringLiteral("周杰伦")) + '\n';
    const qsizetype insideSecondCharacter = line.indexOf("\xe6\x9d\xb0") + 1; // 杰 is three bytes
    s.send(line.first(insideSecondCharacter));
    EXPECT_TRUE(s.updates.empty());
    s.send(line.sliced(insideSecondCharacter));
    EXPECT_EQ(titles(s.updates), QStringList{QStringLiteral("周杰伦")});
}

TEST(JSONLinesPipeHandler, LinesAreCutAtLineFeedsWhereverTheChunksEnd)
{
    CatStream s;
    // Two lines and empty ones in one chunk.
    s.send(titled("1") + '\n' + titled("2") + "\n\n\n");
    EXPECT_EQ(titles(s.updates), (QStringList{"1", "2"}));

    // One line over three chunks: one update, when its line feed arrives.
    const QByteArray line = titled("3");
    s.send(line.first(5));
    s.send(line.sliced(5, 10));
    EXPECT_EQ(s.updates.size(), 2u);
    s.send(line.sliced(15) + '\n' + titled("4").first(8));
    EXPECT_EQ(titles(s.updates), (QStringList{"1", "2", "3"}));

    // Undecodable lines are skipped and the next one still arrives; the tail of "4" joins.
    s.send(titled("4").sliced(8) + "\n" R"({"diff":true})" "\n" R"({"payload":{"playing":1}})" "\nnot json\n"
           + titled("5") + '\n');
    EXPECT_EQ(titles(s.updates), (QStringList{"1", "2", "3", "4", "5"}));
}

TEST(JSONLinesPipeHandler, UnendedLineAtTheEndIsNeverDelivered)
{
    CatStream s;
    s.send(titled("last") + '\n' + titled("unended"));
    s.end();
    EXPECT_EQ(titles(s.updates), QStringList{"last"});
    EXPECT_EQ(s.finished.count(), 1);
    EXPECT_FALSE(s.handler.isReading());
    QCoreApplication::processEvents();
    EXPECT_EQ(s.finished.count(), 1); // the process's own finish does not repeat it
}

TEST(JSONLinesPipeHandler, OversizedLinesAreDroppedUpToTheirLineFeed)
{
    DiagnosticsRecorder diagnostics;
    const qsizetype cap = 1024;
    CatStream s(cap);
    const QByteArray prefix = R"({"payload":{"title":")";
    const QByteArray suffix = R"("}})";
    auto lineOf = [&](qsizetype size) { return prefix + QByteArray(size - prefix.size() - suffix.size(), 'x') + suffix; };

    s.send(lineOf(cap) + '\n');     // exactly at the cap: kept
    s.send(lineOf(cap + 1) + '\n'); // one byte over, in one chunk with its line feed
    s.send(titled("after one chunk") + '\n');
    ASSERT_EQ(s.updates.size(), 2u);
    EXPECT_EQ(s.updates[0].payload.title->size(), cap - prefix.size() - suffix.size());
    EXPECT_EQ(s.updates[1].payload.title, QStringLiteral("after one chunk"));

    // Over the cap across chunks: the rest of that line is dropped too, even where it
    // looks like a line of its own.
    s.send(prefix + QByteArray(900, 'y'));
    s.send(QByteArray(900, 'y')); // over the cap here
    s.send(QByteArray(900, 'y'));
    s.send(QByteArray(200, 'y'));
    s.send(titled("smuggled") + '\n' + titled("next") + '\n');
    EXPECT_EQ(titles(s.updates).sliced(2), QStringList{"next"});

    EXPECT_EQ(diagnostics.lines.filter(QStringLiteral("⚠️ ")).size(), 2) << diagnostics.lines.join('\n').toStdString();
}

TEST(JSONLinesPipeHandler, TheLineAfterALostOneIsAWholeState)
{
    // A diff applies to the state the adapter last sent; after a line the reader lost, that
    // is not the state the reader holds.
    DiagnosticsRecorder diagnostics;
    const qsizetype cap = 1024;
    CatStream s(cap);
    const QByteArray diff = R"({"payload":{"title":"d"},"diff":true})" "\n";
    const QByteArray lost[] = {
        R"({"payload":{"title":")" + QByteArray(cap, 'x') + R"("},"diff":false})" "\n", // too long
        R"({"payload":{"title":5},"diff":false})" "\n",                                  // undecodable
    };
    for (const QByteArray &line : lost) {
        s.updates.clear();
        s.send(diff);
        s.send(line);
        s.send(diff + diff);
        ASSERT_EQ(s.updates.size(), 3u) << line.left(40).toStdString();
        EXPECT_EQ(s.updates[0].diff, true);
        EXPECT_EQ(s.updates[1].diff, false) << "first after the lost line";
        EXPECT_EQ(s.updates[1].payload.title, QStringLiteral("d"));
        EXPECT_EQ(s.updates[2].diff, true) << "then diffs again";
    }
}

TEST(JSONLinesPipeHandler, CloseStopsReadingButLeavesTheProcessRunning)
{
    CatStream s;
    s.onUpdate = [&] {
        s.handler.close(); // from inside the handler: the second line of the chunk is not taken
        s.handler.close();
    };
    s.send(titled("1") + '\n' + titled("2") + '\n');
    EXPECT_EQ(titles(s.updates), QStringList{"1"});
    EXPECT_FALSE(s.handler.isReading());
    EXPECT_EQ(s.cat.state(), QProcess::Running);

    s.cat.write(titled("3") + '\n');
    s.cat.closeWriteChannel();
    ASSERT_TRUE(s.cat.waitForFinished(5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(titles(s.updates), QStringList{"1"});
    EXPECT_EQ(s.finished.count(), 0); // a close is the owner's doing, not the stream's end
}

TEST(JSONLinesPipeHandler, OtherDevices)
{
    // Closing a device that is not a process closes it.
    {
        QBuffer buffer;
        buffer.setData(titled("1") + '\n');
        buffer.open(QIODevice::ReadOnly);
        JSONLinesPipeHandler handler(&buffer);
        handler.close();
        EXPECT_FALSE(buffer.isOpen());
        handler.close();
    }
    // Someone else closing the device ends the stream: complete lines first, once.
    {
        QBuffer buffer;
        buffer.setData(titled("1") + '\n' + titled("2") + '\n' + titled("unended"));
        buffer.open(QIODevice::ReadOnly);
        JSONLinesPipeHandler handler(&buffer);
        QSignalSpy finished(&handler, &JSONLinesPipeHandler::finished);
        std::vector<NowPlayingUpdate> updates;
        handler.readJSONLines([&](const NowPlayingUpdate &u) { updates.push_back(u); });
        buffer.close();
        QCoreApplication::processEvents();
        EXPECT_EQ(titles(updates), (QStringList{"1", "2"}));
        EXPECT_EQ(finished.count(), 1);
    }
}

// A real child writes its lines and exits; the handler starts reading while it runs, or
// only after it has already gone (a quick adapter, a slow owner).
TEST(JSONLinesPipeHandler, ChildProcessLinesThenExit)
{
    for (const bool readAfterExit : {false, true}) {
        SCOPED_TRACE(readAfterExit ? "read after exit" : "read while running");
        QProcess child;
        JSONLinesPipeHandler handler(&child);
        QSignalSpy finished(&handler, &JSONLinesPipeHandler::finished);
        std::vector<NowPlayingUpdate> updates;
        child.start(QStringLiteral("/usr/bin/printf"),
                    {QStringLiteral("%s\\n%s\\n\\n%s\\n%s"), QString::fromUtf8(titled("周")),
                     QStringLiteral(R"({"diff":true,"payload":{"playing":false}})"), QString::fromUtf8(titled("杰")),
                     QString::fromUtf8(titled("unended"))});
        ASSERT_TRUE(child.waitForStarted());
        if (readAfterExit) {
            ASSERT_TRUE(child.waitForFinished(5000));
        }
        handler.readJSONLines([&](const NowPlayingUpdate &u) { updates.push_back(u); });
        ASSERT_TRUE(finished.wait(5000));
        QCoreApplication::processEvents();
        ASSERT_EQ(updates.size(), 3u);
        EXPECT_EQ(updates[0].payload.title, QStringLiteral("周"));
        EXPECT_EQ(updates[1].diff, true);
        EXPECT_EQ(updates[2].payload.title, QStringLiteral("杰"));
        EXPECT_EQ(finished.count(), 1);
    }
}

TEST(JSONLinesPipeHandler, ArtworkOfSeveralMebibytesSpansManyReads)
{
    QByteArray image(3 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(image.data()), image.size() / 4);
    const QString artwork = QStringLiteral("\n ") + QString::fromLatin1(image.toBase64()) + QStringLiteral(" \n");
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    const QByteArray artworkJson = QByteArray(artwork.toLatin1()).replace("\n", "\\n");
    file.write(R"({"payload":{"title":"cover","artworkData":")" + artworkJson + "\"}}\n"
               + R"({"diff":true,"payload":{"elapsedTime":3.5}})" "\n");
    file.close();

    QProcess cat;
    JSONLinesPipeHandler handler(&cat);
    QSignalSpy finished(&handler, &JSONLinesPipeHandler::finished);
    std::vector<NowPlayingUpdate> updates;
    cat.start(QStringLiteral("/bin/cat"), {file.fileName()});
    ASSERT_TRUE(cat.waitForStarted());
    handler.readJSONLines([&](const NowPlayingUpdate &u) { updates.push_back(u); });
    ASSERT_TRUE(finished.wait(10000));
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_TRUE(updates[0].payload.artworkData == artwork);
    EXPECT_EQ(updates[1].payload.elapsedTime, 3.5);
}

TEST(JSONLinesPipeHandler, ProcessThatNeverStartsEndsTheStream)
{
    QProcess missing;
    JSONLinesPipeHandler handler(&missing);
    QSignalSpy finished(&handler, &JSONLinesPipeHandler::finished);
    missing.start(QStringLiteral("/nonexistent/now-playing-adapter"), {});
    handler.readJSONLines([](const NowPlayingUpdate &) { ADD_FAILURE(); });
    ASSERT_TRUE(finished.count() == 1 || finished.wait(5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.count(), 1);
}

} // namespace
