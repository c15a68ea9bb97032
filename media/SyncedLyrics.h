#pragma once

#include <QList>
#include <QString>

// One timed lyric line: when it starts (seconds from the start of the track) and its words.
struct SyncedLyricLine {
    double time = 0;
    QString text;

    friend bool operator==(const SyncedLyricLine &, const SyncedLyricLine &) = default;
};

// Reads one row of a timed-lyrics text: the first "[m:ss]", "[mm:ss.f]" or "[mm:ss.ff]" tag
// anywhere in the row gives the time, the rest of the row after it the text. Appends one line
// to `lines` when that text is not empty; a row without a tag appends nothing.
void parseSyncedLyricLine(const QString &row, QList<SyncedLyricLine> &lines);

// The whole timed-lyrics text as lines sorted by time; rows with equal times keep their order.
// Never fails: rows that give nothing are skipped.
QList<SyncedLyricLine> parseSyncedLyrics(const QString &text);
