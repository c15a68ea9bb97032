/*
 * Checks how lyrics text with time tags becomes timed lines, both for a whole text through
 * parseSyncedLyrics() and for a single row through parseSyncedLyricLine(), which adds to a list
 * the caller passes in. The whole-text tests cover sorting, skipped rows and line endings; the row
 * test covers how a tag is read. expectLines() compares the results of the whole-text tests, and
 * the case name it is given tells which input failed.
 */
#include "media/SyncedLyrics.h"

#include <gtest/gtest.h>

#include <cmath>

namespace SyncedLyricsTests {

using Lines = QList<SyncedLyricLine>;

void expectLines(const Lines &actual, const Lines &expected, const char *name)
{
    // Fatal, so that the loop below does not index past a shorter list. It leaves only this
    // helper; the calling test goes on to its next case.
    ASSERT_EQ(actual.size(), expected.size()) << name;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        // Times are sums of minutes, seconds and fractions in floating point, so they are compared
        // with a small tolerance.
        EXPECT_NEAR(actual[i].time, expected[i].time, 1e-9) << name << " line " << i;
        EXPECT_EQ(actual[i].text, expected[i].text) << name << " line " << i;
    }
}

TEST(SyncedLyrics, ParsesTextsIntoSortedLines)
{
    struct Case {
        const char *name;
        QString text;
        Lines expected;
    };
    // The malformed rows mark the limits of a tag: one or two minute digits, exactly two for
    // seconds, at most two for the fraction. Rows with equal times must keep their order, so the
    // sort has to be stable.
    const QList<Case> cases{
        {"empty", QString(), {}},
        {"no tagged row", QStringLiteral("just words\n\n[ar:Artist]\n[ti:Title]\n"), {}},
        {"in order", QStringLiteral("[00:01.00] one\n[00:02.50] two\n"), {{1.0, "one"}, {2.5, "two"}}},
        {"out of order rows sorted", QStringLiteral("[01:00.00]c\n[00:10.00]a\n[00:30.00]b"),
         {{10, "a"}, {30, "b"}, {60, "c"}}},
        {"equal times keep text order", QStringLiteral("[00:05.00]second\n[00:05.00]first?\n[00:01.00]zero"),
         {{1, "zero"}, {5, "second"}, {5, "first?"}}},
        {"blank rows and blank texts skipped", QStringLiteral("\n\n[00:01.00]   \n[00:02.00]\t\n[00:03.00]x\n\n"),
         {{3, "x"}}},
        {"malformed tags skipped",
         QStringLiteral("[1:2]bad\n[123:00]bad\n[00:0]bad\n[00:00.123]bad\n[aa:bb]bad\n00:01 bad\n[00:04]good"),
         {{4, "good"}}},
    };
    for (const Case &c : cases)
        expectLines(parseSyncedLyrics(c.text), c.expected, c.name);
}

TEST(SyncedLyrics, CrlfGivesTheSameLinesAsLf)
{
    // The blank after "two" leaves a space before the carriage return in the CRLF form, and both
    // must be trimmed.
    const QString lf = QStringLiteral("[00:02.00]two \n[00:01.00]one\n\n[00:03.00]three\n");
    QString crlf = lf;
    crlf.replace(u'\n', QStringLiteral("\r\n"));
    const Lines expected{{1, "one"}, {2, "two"}, {3, "three"}};
    expectLines(parseSyncedLyrics(lf), expected, "lf");
    expectLines(parseSyncedLyrics(crlf), expected, "crlf");
}

TEST(SyncedLyrics, ReadsOneTimedRow)
{
    struct Case {
        QString row;
        std::optional<SyncedLyricLine> expected;
    };
    // Minutes count sixty seconds, so 01:02.34 gives 60 + 2 + 0.34 = 62.34. In the last row the
    // minutes and the fraction are not read and count as zero, which leaves 34.
    const QList<Case> cases{
        {QStringLiteral("[01:02.34] words"), SyncedLyricLine{62.34, "words"}},
        {QStringLiteral("[1:02]words"), SyncedLyricLine{62, "words"}},
        // A single fraction digit still counts hundredths.
        {QStringLiteral("[01:02.5]words"), SyncedLyricLine{62.05, "words"}},
        // Only the first tag counts; the second belongs to the text.
        {QStringLiteral("[00:10.00][00:40.00]word"), SyncedLyricLine{10, "[00:40.00]word"}},
        // The tag may stand anywhere in the row; tabs and no-break spaces are trimmed.
        {QStringLiteral("intro [00:07.00]\t\u00a0late start \t"), SyncedLyricLine{7, "late start"}},
        {QStringLiteral("[00:07.00]"), std::nullopt},
        {QStringLiteral("[ti:Song]"), std::nullopt},
        // Digits of other scripts make a tag, but only plain decimal groups are read.
        {QStringLiteral("[\u0661\u0662:34.\u0665]x"), SyncedLyricLine{34, "x"}},
    };
    for (const Case &c : cases) {
        // A line already in the list shows that a row is appended behind it, and that a row
        // without a usable tag or text leaves the list as it was.
        Lines lines{{0, "earlier"}};
        parseSyncedLyricLine(c.row, lines);
        ASSERT_EQ(lines.size(), c.expected ? 2 : 1) << c.row.toStdString();
        EXPECT_EQ(lines.first().text, "earlier");
        if (c.expected) {
            EXPECT_NEAR(lines.last().time, c.expected->time, 1e-9) << c.row.toStdString();
            EXPECT_EQ(lines.last().text, c.expected->text) << c.row.toStdString();
        }
    }
}

} // namespace SyncedLyricsTests
