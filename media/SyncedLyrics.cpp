#include "media/SyncedLyrics.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// Horizontal white space only: a lone carriage return inside a row stays part of its text.
bool isHorizontalSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimmedHorizontally(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isHorizontalSpace(text[begin]))
        ++begin;
    while (end > begin && isHorizontalSpace(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin).toString();
}

} // namespace

void parseSyncedLyricLine(const QString &row, QList<SyncedLyricLine> &lines)
{
    // \d takes digits of any script; a group that is not ASCII decimal then counts as 0
    // rather than dropping the line.
    static const QRegularExpression tag(QStringLiteral(R"(\[(\d{1,2}):(\d{2})(?:\.(\d{1,2}))?\])"),
                                        QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = tag.match(row);
    if (!match.hasMatch())
        return;

    const double minutes = match.capturedView(1).toInt();
    const double seconds = match.capturedView(2).toInt();
    // The fraction is always hundredths, even with a single digit: "[01:02.5]" is 62.05 s.
    const double hundredths = match.hasCaptured(3) ? match.capturedView(3).toInt() : 0;

    QString text = trimmedHorizontally(QStringView(row).sliced(match.capturedEnd(0)));
    if (text.isEmpty())
        return;
    lines.append({minutes * 60 + seconds + hundredths / 100, std::move(text)});
}

QList<SyncedLyricLine> parseSyncedLyrics(const QString &text)
{
    QList<SyncedLyricLine> lines;
    const QStringView all(text);
    qsizetype start = 0;
    while (start < all.size()) {
        qsizetype end = all.indexOf(u'\n', start);
        if (end < 0)
            end = all.size();
        QStringView row = all.sliced(start, end - start);
        // A carriage return before the line feed is part of the line break.
        if (end < all.size() && row.endsWith(u'\r'))
            row.chop(1);
        if (!row.isEmpty())
            parseSyncedLyricLine(row.toString(), lines);
        start = end + 1;
    }
    std::ranges::stable_sort(lines, {}, &SyncedLyricLine::time);
    return lines;
}
