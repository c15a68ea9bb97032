/*
 * Checks how one line of JSON becomes a NowPlayingUpdate, how a byte stream is cut into such
 * lines, and how artwork is carried from one update to the next. A table pins down exact results,
 * then seeded random lines, whole and damaged, are compared with a second decoder that serves as
 * the reference. The stream tests feed the handler through child processes or a QBuffer, collect
 * updates in a vector and count the finished signal with a QSignalSpy. Order matters there: the
 * spy and the handler exist before the input ends, and the event loop is run once more before a
 * count is taken as final.
 */
#include "media/JSONLinesPipeHandler.h"

#include "tests/support/DiagnosticsRecorder.h"
#include "tests/support/NowPlayingDocumentDecoder.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

// Readable failures: only the fields a line carried. Global like the type: gtest finds
// printers by argument-dependent lookup.
void PrintTo(const NowPlayingUpdate &u, std::ostream *os)
{
    const NowPlayingPayload &p = u.payload;
    *os << "{diff=" << (u.diff ? (*u.diff ? "true" : "false") : "-");
    // An absent field prints nothing while an empty one prints as title="", so the two can be told
    // apart in a failure message.
    auto text = [&](const char *name, const std::optional<QString> &v) {
        if (v)
            *os << ' ' << name << "=\"" << v->toStdString() << '"';
    };
    // Generic because the numeric fields differ in type. A bool goes through it too and prints as
    // 1 or 0 unless the stream is set to boolalpha.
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
    // Artwork can run to megabytes, so only its length is printed.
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

namespace NowPlayingStreamTests {

// Builds an expected update from an empty one. Whatever fill leaves alone stays unset, so
// comparing with the result also catches a field that the decoder set without being given it.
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
        // nullopt means the whole line is refused. That differs from made(), which means the line
        // is accepted but carries nothing.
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

        // JSON as any parser takes it.
        {"escaped key", R"({"payload":{"t\u0069tle":"x"}})", made([](NowPlayingUpdate &u) { u.payload.title = QStringLiteral("x"); })},
        {"escapes in a text", R"({"payload":{"title":"a\"b\\c\/d\n\t\u00e9\ud83d\ude00 \ud800"}})",
         made([](NowPlayingUpdate &u) {
             u.payload.title = QStringLiteral("a\"b\\c/d\n\té") + QString::fromUtf8("\xf0\x9f\x98\x80") + QStringLiteral(" ")
                             + QChar(0xd800); // a lone surrogate is kept as written
         })},
        {"a byte-order mark in a text is a character like any other", "{\"payload\":{\"title\":\"\xef\xbb\xbfx\"}}",
         made([](NowPlayingUpdate &u) { u.payload.title = QString(QChar(0xfeff)) + QStringLiteral("x"); })},
        {"a key given twice counts with its last value", R"({"payload":{"title":5,"title":"x"}})",
         made([](NowPlayingUpdate &u) { u.payload.title = QStringLiteral("x"); })},
        {"the last payload counts", R"({"payload":{"title":"a"},"payload":{"album":"b"}})",
         made([](NowPlayingUpdate &u) { u.payload.album = QStringLiteral("b"); })},
        {"a wrong type given last", R"({"payload":{"title":"x","title":5}})", std::nullopt},
        {"a payload given last as null", R"({"payload":{"title":"x"},"payload":null})", std::nullopt},
        {"own keys of a wrong type read as absent", R"({"payload":{"busName":5,"trackId":["x"]}})", made()},
        {"white space between every token", " \t{ \"payload\" :\n{ \"title\" : \"x\" , \"volume\" : 0.5 } , \"diff\" : false }\r ",
         made([](NowPlayingUpdate &u) { u.payload.title = QStringLiteral("x"); u.payload.volume = 0.5; u.diff = false; })},
        {"number forms", R"({"payload":{"duration":1.5e2,"elapsedTime":-0.25,"volume":1E-1,"repeatMode":3e0,"shuffleMode":-0}})",
         made([](NowPlayingUpdate &u) {
             u.payload.duration = 150;
             u.payload.elapsedTime = -0.25;
             // 1E-1 has to give the very double that the literal 0.1 gives, since the updates are
             // compared for equality.
             u.payload.volume = 0.1;
             // An integer field goes by the value and not the spelling: 3e0 is whole and accepted,
             // while 2.5e0 further down makes the line fail.
             u.payload.repeatMode = 3;
             u.payload.shuffleMode = 0;
         })},
        {"integer beyond 64 bits for a float field", R"({"payload":{"duration":18446744073709551616}})",
         made([](NowPlayingUpdate &u) { u.payload.duration = 18446744073709551616.0; })},
        {"nested unknown values", R"({"x":[{"a":[[],{},"s",-1.5e-3,true,false,null]}],"payload":{"y":{"z":[1]}}})", made()},
        {"fraction where a mode wants an integer", R"({"payload":{"repeatMode":2.5e0}})", std::nullopt},

        // Not JSON to the letter.
        {"a fraction without digits", R"({"payload":{"volume":1.}})", std::nullopt},
        {"a fraction without its zero", R"({"payload":{"volume":.5}})", std::nullopt},
        {"a leading zero", R"({"payload":{"duration":01}})", std::nullopt},
        {"a plus sign", R"({"payload":{"duration":+1}})", std::nullopt},
        {"an exponent without digits", R"({"payload":{"duration":1e}})", std::nullopt},
        {"a number beyond a double", R"({"payload":{"duration":1e400}})", std::nullopt},
        {"an unknown escape", R"({"payload":{"title":"\x"}})", std::nullopt},
        {"a short unicode escape", R"({"payload":{"title":"\u12"}})", std::nullopt},
        {"a raw control character in a text", "{\"payload\":{\"title\":\"a\x01\"}}", std::nullopt},
        {"a trailing comma", R"({"payload":{"title":"x",}})", std::nullopt},
        {"a missing comma", R"({"payload":{"title":"x" "album":"y"}})", std::nullopt},
        {"an unended object", R"({"payload":{"title":"x"})", std::nullopt},
        {"an unended text", R"({"payload":{"title":"x}})", std::nullopt},
        {"a misspelt literal", R"({"payload":{"playing":tru}})", std::nullopt},
        {"a byte-order mark first", "\xef\xbb\xbf{\"payload\":{}}", std::nullopt},
        {"a NUL after the object", QByteArray("{\"payload\":{}}\0", 15), std::nullopt},
        {"a single quote", R"({'payload':{}})", std::nullopt},
        {"nesting past any sense", "{\"x\":" + QByteArray(2000, '[') + QByteArray(2000, ']') + ",\"payload\":{}}", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A non-fatal check, so one wrong case does not hide those after it; the trace above puts
        // the case's name in the message.
        EXPECT_EQ(decodeNowPlayingLine(c.line), c.expected);
    }
}

// Random lines that are JSON to the letter: known keys with values of the right type and of
// wrong ones, unknown keys with nested values, keys given twice, escapes, every width of
// UTF-8, numbers in every form, white space anywhere.
class LineMaker {
public:
    // With a fixed seed a build draws the same lines on every run, so a failing line comes up
    // again.
    explicit LineMaker(quint32 seed) : m_random(seed) {}

    // Writes up to three random members, then a payload object, then in one line of three a diff.
    // As the last of two equal keys counts, the closing payload overrides an earlier one of any
    // type, and a closing diff overrides an earlier diff of a wrong type.
    QByteArray line()
    {
        QByteArray out = space() + '{';
        const int members = int(m_random.bounded(4));
        bool first = true;
        // Puts the comma before every member but the first, so no trailing comma can arise, which
        // would not be JSON.
        auto member = [&](const QByteArray &key, const QByteArray &value) {
            out += (first ? QByteArray() : QByteArray(",")) + space() + key + space() + ':' + space() + value + space();
            first = false;
        };
        for (int i = 0; i < members; ++i) {
            // Kind 0 adds a diff, sometimes of a wrong type. Kind 1 adds a payload-shaped object,
            // which may sit under an unknown key and must then be ignored. Kinds 2 and 3 add an
            // arbitrary value, possibly as a payload that is not an object.
            const int kind = int(m_random.bounded(4));
            if (kind == 0)
                member(text("diff"), pick({"true", "false", "null", "1", "\"true\""}));
            else
                member(text(pick({"payload", "extra", "x"})), kind == 1 ? payload() : value(2));
        }
        member(text("payload"), payload());
        if (m_random.bounded(3) == 0)
            member(text("diff"), pick({"true", "false", "null"}));
        return out + '}' + space();
    }

private:
    // The list must not be empty. Each choice is read as a C string, so it cannot hold a NUL.
    QByteArray pick(std::initializer_list<const char *> choices)
    {
        return QByteArray(choices.begin()[m_random.bounded(int(choices.size()))]);
    }

    // Each round goes on with a chance of one in four, so three calls in four return nothing and
    // the average is a third of a character.
    QByteArray space()
    {
        QByteArray s;
        while (m_random.bounded(4) == 0)
            s += pick({" ", "\t", "\n", "\r"});
        return s;
    }

    // Quotes a text without escaping it, so plain must hold nothing that JSON wants escaped. The
    // keys passed in are plain ASCII, where one byte is one character.
    QByteArray text(const QByteArray &plain)
    {
        // Now and then a key with one character escaped.
        if (!plain.isEmpty() && m_random.bounded(8) == 0) {
            const int at = int(m_random.bounded(int(plain.size())));
            return '"' + plain.left(at) + "\\u00" + QByteArray::number(uchar(plain[at]), 16).rightJustified(2, '0')
                 + plain.mid(at + 1) + '"';
        }
        return '"' + plain + '"';
    }

    QByteArray anyText()
    {
        QByteArray s = "\"";
        const int n = int(m_random.bounded(12));
        for (int i = 0; i < n; ++i) {
            switch (m_random.bounded(10)) {
            case 0: s += pick({"\\\"", "\\\\", "\\/", "\\b", "\\f", "\\n", "\\r", "\\t"}); break;
            case 1: s += "\\u" + QByteArray::number(m_random.bounded(0x10000), 16).rightJustified(4, '0'); break;
            // Two proper surrogate pairs, a low half alone, and a high half followed by an
            // ordinary letter.
            case 2: s += pick({"\\ud83d\\ude00", "\\uD834\\uDD1E", "\\udc00", "\\ud800x"}); break;
            case 3:
                // A byte-order mark first in a text is the one place where a document differs: it
                // drops the character there (from a text without escapes). We keep it; see below.
                s += s.size() > 1 ? pick({"é", "周", "😀", "\xef\xbb\xbf", "\xf4\x8f\xbf\xbf", "\xc2\x80", "\x7f"})
                                  : pick({"é", "周", "😀", "\xf4\x8f\xbf\xbf", "\xc2\x80", "\x7f"});
                break;
            default: {
                // 0x20 plus 0 to 0x5e covers 0x20 to 0x7e. A quote would end the text and a
                // backslash would begin an escape, so both are replaced by q.
                const char c = char(0x20 + m_random.bounded(0x5f)); // printable ASCII
                s += (c == '"' || c == '\\') ? 'q' : c;
            }
            }
        }
        return s + '"';
    }

    // The list straddles the limit of a 64-bit integer: 9223372036854775807 suits a mode, while
    // 9223372036854775808 makes the line fail there yet is fine for a duration.
    QByteArray number()
    {
        return pick({"0", "-0", "1", "2", "3", "-7", "180.5", "42.173", "1e2", "1E+2", "2.5e-3", "-0.0", "3.0",
                     "9223372036854775807", "-9223372036854775808", "9223372036854775808", "18446744073709551616",
                     "1.7976931348623157e308", "2.2250738585072014e-308", "123456789012345678901234567890",
                     "0.1", "1e21", "4.0e0"});
    }

    QByteArray value(int depth)
    {
        // Beyond depth 4 only kinds 0 to 4 are drawn, which do not recurse. Starting at depth 2,
        // filled containers can open at 2, 3 and 4, so the nesting always ends.
        const int kind = int(m_random.bounded(depth > 4 ? 5 : 7));
        switch (kind) {
        case 0: return anyText();
        case 1: return number();
        case 2: return pick({"true", "false"});
        case 3: return "null";
        // Empty containers have a kind of their own, so they still occur at the depth where filled
        // ones are no longer drawn.
        case 4: return pick({"[]", "{}"});
        case 5: {
            QByteArray a = "[" + space();
            const int n = int(m_random.bounded(3));
            for (int i = 0; i < n; ++i)
                a += (i ? "," : "") + space() + value(depth + 1) + space();
            return a + "]";
        }
        default: {
            // Keys here are arbitrary texts with escapes, so the decoder has to skip awkward keys
            // correctly as well as values.
            QByteArray o = "{" + space();
            const int n = int(m_random.bounded(3));
            for (int i = 0; i < n; ++i)
                o += (i ? "," : "") + space() + anyText() + space() + ":" + space() + value(depth + 1) + space();
            return o + "}";
        }
        }
    }

    QByteArray payload()
    {
        // Title differs from a known key only in case and must not be taken for it. A wrong type
        // under busName or trackId reads as absent, whereas under a field such as title it fails
        // the line.
        static const char *keys[] = {"title", "artist", "album", "duration", "elapsedTime", "shuffleMode",
                                     "repeatMode", "artworkData", "timestamp", "playbackRate", "playing",
                                     "parentApplicationBundleIdentifier", "bundleIdentifier", "volume",
                                     "busName", "trackId", "Title", "other"};
        QByteArray o = "{" + space();
        // Up to six members, each key drawn independently of the others, so a key can appear twice
        // with different values.
        const int n = int(m_random.bounded(7));
        for (int i = 0; i < n; ++i) {
            const QByteArray key = keys[m_random.bounded(int(std::size(keys)))];
            QByteArray v;
            if (m_random.bounded(6) == 0) {
                v = value(3); // likely the wrong type
            } else if (key == "playing") {
                v = pick({"true", "false", "null"});
            } else if (key.endsWith("Mode") || key == "duration" || key == "elapsedTime" || key == "playbackRate"
                       || key == "volume") {
                // Even the right kind of value can fail the line: 180.5 is a number, but not one a
                // mode accepts.
                v = number();
            } else {
                v = anyText();
            }
            o += (i ? "," : "") + space() + text(key) + space() + ":" + space() + v + space();
        }
        return o + "}";
    }

    // Every method draws from this one generator, so adding or removing a draw anywhere changes
    // all later lines, and with them the counts the tests below rely on.
    QRandomGenerator m_random;
};

TEST(NowPlayingLine, AgreesWithADocumentOnEveryLineOfJson)
{
    LineMaker maker(2024);
    int decodable = 0;
    for (int i = 0; i < 20000; ++i) {
        const QByteArray line = maker.line();
        const auto expected = decodedThroughADocument(line);
        // Tests the maker rather than the decoder: if a line were not JSON, both decoders might
        // refuse it and agree for the wrong reason.
        ASSERT_TRUE(!QJsonDocument::fromJson(line).isNull()) << "not JSON: " << line.toStdString();
        EXPECT_EQ(decodeNowPlayingLine(line), expected) << line.toStdString();
        decodable += expected.has_value();
    }
    // Two decoders that refused everything would agree on every line, so the equality above means
    // something only if enough lines decode.
    EXPECT_GT(decodable, 2000); // the cases that decode are well represented
}

TEST(NowPlayingLine, WhatItTakesOfABrokenLineADocumentTakesTheSame)
{
    // Lines spoilt at random: whatever the one-pass reader takes, a document takes alike (it
    // takes a little more: forms that are not JSON to the letter).
    LineMaker maker(7);
    // A generator apart from the maker's, so the edits do not alter which lines the maker
    // produces.
    QRandomGenerator random(99);
    // Bytes likely to matter to a JSON reader: punctuation, digits, letters of the literals,
    // control characters, and pieces of UTF-8 that are invalid when they stand alone.
    const QByteArray alphabet = QByteArrayLiteral("{}[]:,\"\\ -+.0123456789eEtrufalsn\x01\x7f\xc3\xa9\xff");
    int taken = 0;
    for (int i = 0; i < 20000; ++i) {
        QByteArray line = maker.line();
        const int edits = 1 + int(random.bounded(3));
        // An earlier edit can empty the line, for instance a truncate at 0, and then there is no
        // position left to draw.
        for (int e = 0; e < edits && !line.isEmpty(); ++e) {
            const qsizetype at = random.bounded(int(line.size()));
            switch (random.bounded(4)) {
            case 0: line.remove(at, 1); break;
            case 1: line.insert(at, alphabet[random.bounded(int(alphabet.size()))]); break;
            case 2: line[at] = alphabet[random.bounded(int(alphabet.size()))]; break;
            default: line.truncate(at); break;
            }
        }
        const auto ours = decodeNowPlayingLine(line);
        // The comparison runs one way only. A refusal here proves nothing, since the document may
        // accept looser forms.
        if (!ours)
            continue;
        ++taken;
        EXPECT_EQ(ours, decodedThroughADocument(line)) << line.toStdString();
    }
    // Refused lines skip the comparison, so this makes sure that a fair number were really
    // compared.
    EXPECT_GT(taken, 500);
}

// The title goes in unescaped, so it must hold no quote, backslash or control character. The line
// feed is left to the caller, which lets a test leave a line unended.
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
        // A fatal ASSERT returns from the function, which gtest does not allow in a constructor,
        // so this one only records the failure.
        EXPECT_TRUE(cat.waitForStarted());
        handler.readJSONLines([this](const NowPlayingUpdate &u) {
            updates.push_back(u);
            // Called after the update is stored, so a hook that closes the handler still leaves
            // the current update in the list.
            if (onUpdate)
                onUpdate();
        });
        QCoreApplication::processEvents();
    }
    // End of input makes cat exit by itself; the kill is for a child that hangs. This body runs
    // before any member is destroyed, so an update that arrives during the wait still finds its
    // vector.
    ~CatStream()
    {
        cat.closeWriteChannel();
        if (!cat.waitForFinished(120'000))
            cat.kill();
    }

    // Works without an event loop: the handler reads when readyRead is emitted inside
    // waitForReadyRead. A failed ASSERT leaves this function only, and the calling test goes on.
    void send(const QByteArray &bytes)
    {
        ASSERT_LT(bytes.size(), 4096);
        cat.write(bytes);
        ASSERT_TRUE(cat.waitForBytesWritten(120'000));
        ASSERT_TRUE(cat.waitForReadyRead(120'000));
    }

    // Ends the child's input and runs the event loop until the handler reports the end of the
    // stream. The wait counts only a signal that arrives during it.
    void end()
    {
        cat.closeWriteChannel();
        ASSERT_TRUE(finished.wait(120'000));
    }

    // The declaration order matters: the handler is built on cat and the spy on the handler, and
    // destruction in reverse order takes the spy and the handler away before the process.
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
    // The text before the title takes 21 bytes and the first character three more, so the second
    // starts at 24 and the cut falls at 25. Each chunk then holds a broken character, which would
    // be lost if chunks were turned into text one by one.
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
    // The line has 25 bytes and goes out as 5, 10 and 10. The last piece also brings the line feed
    // and the first 8 bytes of the next line, which must be kept for later.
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
    // Without a line feed there is no telling whether the line was complete, so the tail left at
    // the end is discarded.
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
    // Makes a line of exactly size bytes, not counting the line feed. The frame takes 21 + 3 = 24
    // bytes, so at the cap of 1024 the title has 1000 letters.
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
    // The first titled text has no line feed before it, so it still belongs to the dropped line.
    // Only what follows its line feed counts again.
    s.send(titled("smuggled") + '\n' + titled("next") + '\n');
    EXPECT_EQ(titles(s.updates).sliced(2), QStringList{"next"});

    // One warning for each dropped line, not for each chunk, although the second line came in five
    // sends.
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
        // Only the list of the test is cleared. The handler keeps its state, so the second round
        // also shows that it has recovered from the first loss.
        s.updates.clear();
        s.send(diff);
        s.send(line);
        // Two equal diffs in one chunk: the handler must turn the first into a whole state by
        // setting diff to false, and leave the second as it is.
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

    // The child still echoes this line, so its output does arrive after the close, and the handler
    // must neither deliver it nor report an end.
    s.cat.write(titled("3") + '\n');
    s.cat.closeWriteChannel();
    ASSERT_TRUE(s.cat.waitForFinished(120'000));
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
        // QIODevice announces a close before it takes effect, so unread data can still be fetched
        // then. The test does not fix whether the lines arrive at this point or already in
        // readJSONLines.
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
        // printf itself turns each \n of the format into a line feed. The output is three ended
        // lines, one empty line among them and a last text without a line feed, hence three
        // updates.
        child.start(QStringLiteral("/usr/bin/printf"),
                    {QStringLiteral("%s\\n%s\\n\\n%s\\n%s"), QString::fromUtf8(titled("周")),
                     QStringLiteral(R"({"diff":true,"payload":{"playing":false}})"), QString::fromUtf8(titled("杰")),
                     QString::fromUtf8(titled("unended"))});
        ASSERT_TRUE(child.waitForStarted());
        if (readAfterExit) {
            ASSERT_TRUE(child.waitForFinished(120'000));
        }
        handler.readJSONLines([&](const NowPlayingUpdate &u) { updates.push_back(u); });
        // The wait counts only a signal emitted during it. So even for a child that has already
        // exited, the handler must report the end later, from the event loop, and not within
        // readJSONLines.
        ASSERT_TRUE(finished.wait(120'000));
        QCoreApplication::processEvents();
        ASSERT_EQ(updates.size(), 3u);
        EXPECT_EQ(updates[0].payload.title, QStringLiteral("周"));
        EXPECT_EQ(updates[1].diff, true);
        EXPECT_EQ(updates[2].payload.title, QStringLiteral("杰"));
        EXPECT_EQ(finished.count(), 1);
    }
}

TEST(NowPlayingArtwork, ADiffWithoutArtworkKeepsItAndAWholeStateWithoutItClearsIt)
{
    // One object serves all the lines below, so their order matters: each result depends on the
    // artwork left by the line before.
    NowPlayingArtwork artwork;
    // carry both remembers the artwork of an update and fills in the remembered one where a diff
    // has none. The line must decode, since the check before the call does not stop the lambda.
    auto carried = [&](const char *line) {
        auto u = decodeNowPlayingLine(line);
        EXPECT_TRUE(u) << line;
        artwork.carry(*u);
        return u->payload.artworkData;
    };
    EXPECT_EQ(carried(R"({"payload":{"title":"a","artworkData":"QQ=="},"diff":false})"), QStringLiteral("QQ=="));
    EXPECT_EQ(carried(R"({"payload":{"playing":true},"diff":true})"), QStringLiteral("QQ==")) << "kept";
    EXPECT_EQ(carried(R"({"payload":{"artworkData":"Qg=="},"diff":true})"), QStringLiteral("Qg==")) << "a change travels";
    EXPECT_EQ(carried(R"({"payload":{"artworkData":null},"diff":true})"), QStringLiteral("Qg==")) << "null is absent";
    EXPECT_EQ(carried(R"({"payload":{"title":"b"},"diff":false})"), std::nullopt) << "a whole state clears it";
    EXPECT_EQ(carried(R"({"payload":{"playing":false},"diff":true})"), std::nullopt);
    EXPECT_EQ(carried(R"({"payload":{"artworkData":"Qw=="}})"), QStringLiteral("Qw==")) << "no diff: a whole state";
    EXPECT_EQ(carried(R"({"payload":{}})"), std::nullopt);
}

TEST(JSONLinesPipeHandler, UpdatesCarryTheArtworkInForce)
{
    DiagnosticsRecorder diagnostics;
    const qsizetype cap = 1024;
    CatStream s(cap);
    s.send(R"({"payload":{"title":"a","artworkData":"QQ=="},"diff":false})" "\n"
           R"({"payload":{"elapsedTime":3},"diff":true})" "\n");
    s.send(R"({"payload":{"artworkData":"Qg=="},"diff":true})" "\n" R"({"payload":{"playing":true},"diff":true})" "\n");
    s.send(R"({"payload":{"title":"b"},"diff":false})" "\n" R"({"payload":{"playing":false},"diff":true})" "\n");
    ASSERT_EQ(s.updates.size(), 6u);
    // In order: a whole state sets QQ==, a diff keeps it, a diff replaces it with Qg==, a diff
    // keeps that, a whole state without artwork clears it, and the last diff finds nothing to
    // keep.
    const std::optional<QString> expected[] = {QStringLiteral("QQ=="), QStringLiteral("QQ=="), QStringLiteral("Qg=="),
                                               QStringLiteral("Qg=="), std::nullopt, std::nullopt};
    for (size_t i = 0; i < s.updates.size(); ++i)
        EXPECT_EQ(s.updates[i].payload.artworkData, expected[i]) << i;

    // After a lost line the next is a whole state: what artwork it has, none here.
    s.updates.clear();
    s.send(R"({"payload":{"artworkData":"Qw=="},"diff":true})" "\n");
    s.send(R"({"payload":{"title":")" + QByteArray(cap, 'x') + R"("},"diff":false})" "\n");
    // Sent as a diff, but it follows a dropped line and so counts as a whole state. Qw== must not
    // be carried over, as the lost line may have changed the artwork.
    s.send(R"({"payload":{"playing":true},"diff":true})" "\n");
    ASSERT_EQ(s.updates.size(), 2u);
    EXPECT_EQ(s.updates[0].payload.artworkData, QStringLiteral("Qw=="));
    EXPECT_EQ(s.updates[1].diff, false);
    EXPECT_EQ(s.updates[1].payload.artworkData, std::nullopt);
}

TEST(JSONLinesPipeHandler, ArtworkOfSeveralMebibytesSpansManyReads)
{
    // 3145728 bytes are divisible by 3 and give 4194304 Base64 characters without padding. The
    // handler below uses the default line limit, which therefore has to exceed 4 MiB.
    QByteArray image(3 * 1024 * 1024, Qt::Uninitialized);
    // fillRange counts in 32-bit words, hence the division by 4. The size is a multiple of 4, so
    // no byte stays uninitialized.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(image.data()), image.size() / 4);
    const QString artwork = QStringLiteral("\n ") + QString::fromLatin1(image.toBase64()) + QStringLiteral(" \n");
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    // A raw line feed would cut the line in two, so it travels as the escape \n. Base64 has no
    // other character that needs escaping.
    const QByteArray artworkJson = QByteArray(artwork.toLatin1()).replace("\n", "\\n");
    file.write(R"({"payload":{"title":"cover","artworkData":")" + artworkJson + "\"}}\n"
               + R"({"diff":true,"payload":{"elapsedTime":3.5}})" "\n");
    // Closing flushes the data to disk before cat opens the file. The file itself stays until the
    // QTemporaryFile is destroyed, which happens after cat is gone.
    file.close();

    QProcess cat;
    JSONLinesPipeHandler handler(&cat);
    QSignalSpy finished(&handler, &JSONLinesPipeHandler::finished);
    std::vector<NowPlayingUpdate> updates;
    cat.start(QStringLiteral("/bin/cat"), {file.fileName()});
    ASSERT_TRUE(cat.waitForStarted());
    handler.readJSONLines([&](const NowPlayingUpdate &u) { updates.push_back(u); });
    ASSERT_TRUE(finished.wait(120'000));
    ASSERT_EQ(updates.size(), 2u);
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of text.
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
    // The failure to start may be reported before this line or later. wait sees only later
    // signals, so the count is looked at first.
    ASSERT_TRUE(finished.count() == 1 || finished.wait(120'000));
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.count(), 1);
}

} // namespace NowPlayingStreamTests
