// Drops from another program with no toolkit (a raw xcb source on a thread of its own) onto a
// real window of ours, on a private Xvfb: what comes of each format, whether the program
// kept turning while it waited for the source, and the promise's answer.
#include "platform/linux/X11DropTransfer.h"
#include "platform/linux/X11FilePromises.h"
#include "tests/support/DiagnosticsRecorder.h"
#include "tests/support/PumpEvents.h"
#include "tests/support/RawDropSource.h"
#include "tests/support/XvfbServer.h"

#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>

namespace X11DropTransferTests {

using Answer = RawDropSource::Answer;
using Formats = QList<std::pair<QString, QByteArray>>;

// A window of ours that takes every drop and hands its data to `onDrop`.
class DropWindow : public QWidget {
public:
    explicit DropWindow(std::function<void(const QMimeData &)> onDrop) : m_onDrop(std::move(onDrop))
    {
        setAcceptDrops(true);
        setWindowFlag(Qt::FramelessWindowHint);
        setGeometry(50, 50, 200, 200);
    }
    bool dropped = false;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override { event->acceptProposedAction(); }
    void dragMoveEvent(QDragMoveEvent *event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent *event) override
    {
        m_onDrop(*event->mimeData());
        dropped = true;
        event->acceptProposedAction();
    }

private:
    std::function<void(const QMimeData &)> m_onDrop;
};

// Shows `window`, has `source` drop on it and waits until the drop is finished.
void dropFrom(RawDropSource &source, DropWindow &window)
{
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(source.ok());
    source.dropOn(xcb_window_t(window.winId()), QPoint(150, 150));
    ASSERT_TRUE(source.waitUntilFinished()) << source.events().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(window.dropped);
}

// The requests the source saw, each with the drop's time stamp.
void expectAskedOnceEachWithTheDropsTime(const QStringList &events, const QStringList &targets)
{
    const QStringList drops = events.filter(QStringLiteral("drop "));
    ASSERT_EQ(drops.size(), 1) << events.join(QLatin1Char('\n')).toStdString();
    const QString time = drops.first().mid(5);
    QStringList asked;
    for (const QString &event : events) {
        if (!event.startsWith(u"request "))
            continue;
        asked << event.section(QLatin1Char(' '), 1, 1);
        EXPECT_EQ(event.section(QLatin1Char(' '), 2), time) << event.toStdString();
    }
    EXPECT_EQ(asked, targets) << events.join(QLatin1Char('\n')).toStdString();
}

// While a source that never answers is waited for, the program's event loop turns: at least
// once for each target asked for (it turns every 10 ms while nothing blocks it).
void expectTurnedWhileWaiting(const TurnsWhileRead &turns, const RawDropSource &source)
{
    EXPECT_GE(turns.turns(), source.requests()) << "the program stood still while it waited: "
                                                << source.events().join(QLatin1Char('\n')).toStdString();
}

QByteArray utf16(const QString &text, bool byteOrderMark = false)
{
    QByteArray bytes = byteOrderMark ? QByteArray("\xff\xfe", 2) : QByteArray();
    bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return bytes;
}

QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(i * 7 % 251);
    return bytes;
}

struct ReadCase {
    const char *name;
    QList<RawDropSource::Offer> offers;
    QStringList formats;    // asked for, in this order
    QStringList targets;    // what the source is asked for, in order
    Formats expected;       // what comes
    QStringList unanswered; // what did not
    qsizetype maxBytes = qsizetype(256) << 20;
};

void PrintTo(const ReadCase &c, std::ostream *os)
{
    *os << c.name;
}

class X11DropTransferRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(X11DropTransferRead, TakesWhatCameWhileTheProgramKeepsTurning)
{
    const ReadCase &c = GetParam();
    if (!isXcbTestChild()) {
        expectTheTestPassesOnXvfb();
        return;
    }
    // A bound generous enough that a busy machine still asks for every format in it.
    pelmora::X11DropTransfer transfer({.bound = std::chrono::seconds(8), .maxBytes = c.maxBytes});
    std::optional<pelmora::DropTransfer::Read> read;
    DropWindow window([&](const QMimeData &data) { read = transfer.read(data, c.formats); });
    RawDropSource source(qEnvironmentVariable("DISPLAY"), c.offers);
    TurnsWhileRead turns(source);
    ASSERT_NO_FATAL_FAILURE(dropFrom(source, window));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->formats, c.expected);
    EXPECT_EQ(read->unanswered, c.unanswered);
    expectAskedOnceEachWithTheDropsTime(source.events(), c.targets);
    if (std::ranges::any_of(c.offers, [](const RawDropSource::Offer &o) { return o.answer == Answer::never; }))
        expectTurnedWhileWaiting(turns, source);
}

INSTANTIATE_TEST_SUITE_P(
    Drops, X11DropTransferRead,
    ::testing::Values(
        // Most formats never answer: the others come all the same, and the program turns.
        ReadCase{"SomeNeverAnswer",
                 {{"x-test/one", Answer::never, {}},
                  {"text/uri-list", Answer::data, "file:///tmp/report.pdf\r\n"},
                  {"x-test/two", Answer::never, {}},
                  {"x-test/three", Answer::never, {}},
                  {"UTF8_STRING", Answer::data, QByteArray("caf\xc3\xa9\0", 6)},
                  {"x-test/refused", Answer::refuse, {}},
                  {"x-test/four", Answer::never, {}}},
                 {"x-test/one", "text/uri-list", "x-test/two", "x-test/three", "text/plain", "x-test/refused",
                  "x-test/four", "image/png"},
                 {"x-test/one", "text/uri-list", "x-test/two", "x-test/three", "UTF8_STRING", "x-test/refused",
                  "x-test/four"},
                 {{"text/uri-list", "file:///tmp/report.pdf\r\n"}, {"text/plain", "caf\xc3\xa9"}},
                 {"x-test/one", "x-test/two", "x-test/three", "x-test/four"}},
        // Large data comes in INCR pieces.
        ReadCase{"Incremental",
                 {{"image/png", Answer::incr, pattern(200'000)}, {"text/plain;charset=utf-8", Answer::data, "a note"}},
                 {"image/png", "text/plain;charset=utf-8"},
                 {"image/png", "text/plain;charset=utf-8"},
                 {{"image/png", pattern(200'000)}, {"text/plain;charset=utf-8", "a note"}},
                 {}},
        // More than a drop may hold is left out, what fits still comes.
        ReadCase{"IncrementalOverTheCap",
                 {{"text/plain;charset=utf-8", Answer::data, "a note"}, {"image/png", Answer::incr, pattern(200'000)}},
                 {"text/plain;charset=utf-8", "image/png"},
                 {"text/plain;charset=utf-8", "image/png"},
                 {{"text/plain;charset=utf-8", "a note"}},
                 {"image/png"},
                 64 * 1024},
        // What browsers send: UTF-16 URLs and HTML, Latin-1 strings.
        ReadCase{"AsTheToolkitConvertsThem",
                 {{"text/x-moz-url", Answer::data, utf16(QStringLiteral("https://example.org/a b\nExample"))},
                  {"text/html", Answer::data, utf16(QStringLiteral("<b>caf\u00e9</b>"), true)},
                  {"STRING", Answer::data, "caf\xe9"}},
                 {"text/uri-list", "text/html", "text/plain"},
                 {"text/x-moz-url", "text/html", "STRING"},
                 {{"text/uri-list", "https://example.org/a%20b"},
                  {"text/html", "<b>caf\xc3\xa9</b>"},
                  {"text/plain", "caf\xc3\xa9"}},
                 {}}),
    [](const ::testing::TestParamInfo<ReadCase> &info) { return std::string(info.param.name); });

// The toolkit's own reading gives the same bytes for every format that answers.
TEST(X11DropTransfer, ReadsEachFormatAsTheToolkitDoes)
{
    if (!isXcbTestChild()) {
        expectTheTestPassesOnXvfb();
        return;
    }
    const QList<RawDropSource::Offer> offers{
        {"text/x-moz-url", Answer::data, utf16(QStringLiteral("https://example.org/a b\nExample"))},
        {"text/html", Answer::data, utf16(QStringLiteral("<i>x</i>"), true)},
        {"UTF8_STRING", Answer::data, QByteArray("caf\xc3\xa9\0", 6)},
        {"STRING", Answer::data, "caf\xe9"},
        {"text/plain;charset=utf-8", Answer::data, "plain"},
        {"application/octet-stream", Answer::data, QByteArray("raw\0", 4)},
        {"image/png", Answer::incr, pattern(50'000)}};
    pelmora::X11DropTransfer transfer;
    Formats ours;
    Formats toolkits;
    {
        DropWindow window([&](const QMimeData &data) { ours = transfer.read(data, data.formats()).formats; });
        RawDropSource source(qEnvironmentVariable("DISPLAY"), offers);
        ASSERT_NO_FATAL_FAILURE(dropFrom(source, window));
    }
    {
        DropWindow window([&](const QMimeData &data) {
            // Its own decoded image is no format of the drop.
            for (const QString &format : data.formats())
                if (format != u"application/x-qt-image")
                    toolkits.append({format, data.data(format)});
        });
        RawDropSource source(qEnvironmentVariable("DISPLAY"), offers);
        ASSERT_NO_FATAL_FAILURE(dropFrom(source, window));
    }
    ASSERT_EQ(ours.size(), 6);
    ASSERT_EQ(toolkits.size(), ours.size()) << toolkits.last().first.toStdString();
    for (qsizetype i = 0; i < ours.size(); ++i) {
        EXPECT_EQ(ours[i].first, toolkits[i].first);
        EXPECT_EQ(ours[i].second.size(), toolkits[i].second.size()) << ours[i].first.toStdString();
        EXPECT_TRUE(ours[i].second == toolkits[i].second) << ours[i].first.toStdString();
    }
}

// The promise's answer under the drop's bound: the new place is written before it is asked.
struct PromiseCase {
    const char *name;
    Answer answer;
    QByteArray bytes;
    pelmora::FilePromises::Answer expected;
};

void PrintTo(const PromiseCase &c, std::ostream *os)
{
    *os << c.name;
}

class X11DropTransferPromise : public ::testing::TestWithParam<PromiseCase> {};

TEST_P(X11DropTransferPromise, TheAnswerComesOrTheBoundEndsTheWait)
{
    const PromiseCase &c = GetParam();
    if (!isXcbTestChild()) {
        expectTheTestPassesOnXvfb();
        return;
    }
    pelmora::X11DropTransfer transfer;
    pelmora::X11FilePromises promises(&transfer);
    std::optional<pelmora::FilePromises::Answer> answer;
    DropWindow window([&](const QMimeData &data) { answer = promises.requestFile(data, QStringLiteral("/tmp/notes.txt")); });
    RawDropSource source(qEnvironmentVariable("DISPLAY"),
                         {{"XdndDirectSave0", c.answer, c.bytes}, {"application/octet-stream", Answer::data, "bytes"}});
    TurnsWhileRead turns(source);
    ASSERT_NO_FATAL_FAILURE(dropFrom(source, window));
    EXPECT_EQ(answer, c.expected);
    EXPECT_TRUE(source.promisedUri().startsWith("file://")) << source.promisedUri().toStdString();
    EXPECT_TRUE(source.promisedUri().endsWith("/tmp/notes.txt")) << source.promisedUri().toStdString();
    expectAskedOnceEachWithTheDropsTime(source.events(), {QStringLiteral("XdndDirectSave0")});
    if (c.answer == Answer::never)
        expectTurnedWhileWaiting(turns, source);
}

INSTANTIATE_TEST_SUITE_P(Answers, X11DropTransferPromise,
                         ::testing::Values(PromiseCase{"Saved", Answer::data, "S", pelmora::FilePromises::Answer::saved},
                                           PromiseCase{"BytesInstead", Answer::data, "F",
                                                       pelmora::FilePromises::Answer::fallBack},
                                           PromiseCase{"Refused", Answer::refuse, {}, pelmora::FilePromises::Answer::failed},
                                           PromiseCase{"Never", Answer::never, {}, pelmora::FilePromises::Answer::noAnswer}),
                         [](const ::testing::TestParamInfo<PromiseCase> &info) { return std::string(info.param.name); });

// Quitting ends the wait for a source that never answers at once, however long the bound.
TEST(X11DropTransfer, AQuitEndsTheWait)
{
    if (!isXcbTestChild()) {
        expectTheTestPassesOnXvfb();
        return;
    }
    pelmora::X11DropTransfer transfer({.bound = std::chrono::hours(1)});
    std::optional<pelmora::DropTransfer::Read> read;
    DropWindow window([&](const QMimeData &data) {
        // The quit comes while the source is being waited for.
        QTimer::singleShot(50, [] { QCoreApplication::exit(0); });
        read = transfer.read(data, {QStringLiteral("text/uri-list"), QStringLiteral("text/plain")});
    });
    RawDropSource source(qEnvironmentVariable("DISPLAY"),
                         {{"text/uri-list", Answer::never, {}}, {"UTF8_STRING", Answer::data, "words"}});
    ASSERT_NO_FATAL_FAILURE(dropFrom(source, window));
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(read->formats.isEmpty());
    EXPECT_EQ(read->unanswered, (QStringList{QStringLiteral("text/uri-list"), QStringLiteral("text/plain")}));
}

} // namespace X11DropTransferTests
