// The adapter's own JSON and Base64: what it writes is valid JSON that a standard parser reads
// back exactly, whatever bytes a text holds.
#include "media/adapter/JsonLine.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace AdapterJsonLineTests {

using namespace std::string_literals;

// A parse error fails the test without stopping it. The document is then null and object() gives
// an empty object, so the lookups that follow compare against missing values instead of crashing.
QJsonObject parsed(const std::string &line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
    return document.object();
}

// The writer appends to line through a reference, so line is declared first, and end() has to run
// before line is returned or the object would lack its closing brace.
std::string written(std::string_view text)
{
    std::string line;
    adapter::JsonObjectWriter w(line);
    w.text("t", text);
    w.end();
    return line;
}

TEST(AdapterJsonLine, IllFormedUtf8BecomesReplacementCharacters)
{
    // Some literals are split in two because a hex escape swallows all hex digits after it:
    // "\xffb" would be one escape, not the byte 0xff followed by b.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "plain"},
        {"周杰伦 😀", "周杰伦 😀"},
        {"a\xff" "b", "a\uFFFD" "b"},
        {"\xc0\x80", "\uFFFD\uFFFD"},             // overlong: each byte on its own
        {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},   // a surrogate
        {"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"}, // beyond U+10FFFF
        {"\xe6\x9d", "\uFFFD"},                   // cut short: one maximal subpart
        {"\xe6\x9d" "x", "\uFFFD" "x"},
        {"\xf0\x9f\x98", "\uFFFD"},
        {"\x80\x80", "\uFFFD\uFFFD"},             // lone continuation bytes
        {"\xf8\x88\x80\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
    };
    for (const auto &c : cases) {
        // The repair is checked twice, once by itself and once through the writer and Qt's parser,
        // so a writer that skipped it would show.
        EXPECT_EQ(adapter::validUtf8(c.in), c.out) << c.in;
        const QJsonObject o = parsed(written(c.in));
        EXPECT_EQ(o.value("t").toString(), QString::fromStdString(c.out)) << c.in;
    }
}

TEST(AdapterJsonLine, EveryControlCharacterIsEscaped)
{
    std::string all;
    // Starts at NUL and ends at DEL, so the text holds a zero byte that must not end it early.
    for (int c = 0; c < 0x80; ++c)
        all += char(c);
    all += "\"\\/";
    const std::string line = written(all);
    // JSON forbids raw bytes below 0x20 inside strings, and this also shows that no line break
    // splits the output. The cast matters where char is signed: bytes from 0x80 up would count as
    // negative.
    for (char c : line)
        EXPECT_GE(static_cast<unsigned char>(c), 0x20);
    const QJsonObject o = parsed(line);
    // The size is passed because the text begins with NUL; read as a C string it would be empty.
    EXPECT_EQ(o.value("t").toString(), QString::fromLatin1(all.data(), qsizetype(all.size())));
}

TEST(AdapterJsonLine, RandomBytesAlwaysMakeValidJson)
{
    // A fixed seed gives the same texts on each run, so a failure can be repeated.
    QRandomGenerator random(42);
    for (int round = 0; round < 2000; ++round) {
        // Lengths run from 0 to 39, so the empty text can occur too.
        std::string bytes(size_t(random.bounded(40)), '\0');
        for (char &c : bytes)
            c = char(random.bounded(256));
        const std::string line = written(bytes);
        const QJsonObject o = parsed(line);
        EXPECT_EQ(o.value("t").toString().toStdString(), adapter::validUtf8(bytes));
    }
}

TEST(AdapterJsonLine, CutsBetweenCharacters)
{
    // The limit counts bytes, not characters, and may exceed the length of the text.
    EXPECT_EQ(adapter::cutUtf8("abc", 5), "abc");
    EXPECT_EQ(adapter::cutUtf8("abc", 2), "ab");
    EXPECT_EQ(adapter::cutUtf8("a周", 3), "a");   // 周 is three bytes
    EXPECT_EQ(adapter::cutUtf8("a周", 4), "a周");
    // Each emoji takes four bytes: seven hold the first and three bytes of the second, which is
    // dropped whole.
    EXPECT_EQ(adapter::cutUtf8("😀😀", 7), "😀");
    EXPECT_EQ(adapter::cutUtf8("😀", 0), "");
}

TEST(AdapterJsonLine, Base64AsRfc4648)
{
    // The s suffix on the last input keeps its zero byte; as a plain literal it would end after
    // two bytes.
    const struct {
        std::string in, out;
    } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\x00\x01"s, "//4AAQ=="}};
    for (const auto &c : cases) {
        std::string out;
        adapter::appendBase64(out, c.in);
        EXPECT_EQ(out, c.out);
        // The size includes padding: four bytes make two groups, so 8 characters.
        EXPECT_EQ(out.size(), adapter::base64Size(c.in.size()));
    }
    QRandomGenerator random(7);
    for (int round = 0; round < 200; ++round) {
        QByteArray bytes(random.bounded(300), Qt::Uninitialized);
        for (char &c : bytes)
            c = char(random.bounded(256));
        std::string out;
        adapter::appendBase64(out, bytes.toStdString());
        EXPECT_EQ(QByteArray::fromStdString(out), bytes.toBase64());
    }
}

TEST(AdapterJsonLine, NumbersReadBackAsTheSameValue)
{
    // The comparison below is exact, so the writer has to print enough digits: 1.0 / 3 cut to six
    // would read back as another value.
    const double values[] = {0, -0.0, 1, 180.5, 42.173, 1.0 / 3, 1e21, 1e-7, -13.999999999,
                             std::numeric_limits<double>::max(), std::numeric_limits<double>::min()};
    for (double v : values) {
        std::string line;
        adapter::JsonObjectWriter w(line);
        w.number("n", v);
        // Written as a subtraction because 9223372036854775808 does not fit in a long long, even
        // with a minus sign before it.
        w.integer("i", -9223372036854775807LL - 1);
        w.boolean("b", false);
        adapter::JsonObjectWriter inner = w.object("o");
        inner.integer("x", 3);
        // The inner object ends before the outer one is closed, so that the braces nest.
        inner.end();
        w.end();
        const QJsonObject o = parsed(line);
        EXPECT_EQ(o.value("n").toDouble(), v) << line;
        EXPECT_EQ(o.value("i").toInteger(), std::numeric_limits<qint64>::min());
        EXPECT_EQ(o.value("b"), QJsonValue(false));
        EXPECT_EQ(o.value("o").toObject().value("x").toInteger(), 3);
    }
    std::string line;
    adapter::JsonObjectWriter w(line);
    w.number("n", 180.5);
    w.end();
    // Pins the exact text: no spaces, and no digits beyond those the number needs.
    EXPECT_EQ(line, R"({"n":180.5})");
}

} // namespace AdapterJsonLineTests
