#include "shelf/MiddleElidedText.h"

#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <climits>
#include <optional>

namespace {

// What a text is first laid out of when its lines are counted: plenty for a name; a longer
// piece is only laid out while the lines so far leave room for it.
constexpr qsizetype kFirstElisionSpan = 256;

QTextOption wrapOption()
{
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

// Lays out `text` in `layout`, line by line up to `maxLines`, and answers the number of lines.
int layOut(QTextLayout &layout, qreal width, int maxLines = INT_MAX)
{
    layout.setTextOption(wrapOption());
    layout.beginLayout();
    int lines = 0;
    qreal y = 0;
    // A line made is laid out in full: none is made past the last one wanted, or it would
    // take in the whole rest of the text.
    while (lines < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
        ++lines;
    }
    layout.endLayout();
    return lines;
}

// The length of the first of `text`'s heads (or tails), growing fourfold, that needs more
// than `maxLines` lines; none when the whole text fits. Wrapping fills lines from the start,
// so a head that overflows means the whole text does, and only that head is laid out: a
// text of megabytes costs what its first lines cost.
std::optional<qsizetype> overflowingSpan(const QString &text, const QFont &font, qreal width, int maxLines,
                                         bool fromEnd)
{
    for (qsizetype span = kFirstElisionSpan;; span *= 4) {
        const bool whole = span >= text.size();
        QTextLayout layout(whole ? text : fromEnd ? text.right(span) : text.left(span), font);
        if (layOut(layout, width, maxLines + 1) > maxLines)
            return whole ? text.size() : span;
        if (whole)
            return std::nullopt;
    }
}

bool fitsInLines(const QString &text, const QFont &font, qreal width, int maxLines)
{
    return !overflowingSpan(text, font, width, maxLines, false);
}

} // namespace

int wrappedLineCount(const QString &text, const QFont &font, qreal width)
{
    QTextLayout layout(text, font);
    return layOut(layout, width);
}

QString middleElidedText(const QString &text, const QFont &font, qreal width, int maxLines)
{
    const std::optional<qsizetype> head = overflowingSpan(text, font, width, maxLines, false);
    if (!head)
        return text;
    const QString ellipsis(QChar(0x2026));
    const auto cut = [&](qsizetype kept) {
        const qsizetype headSize = (kept + 1) / 2;
        return text.left(headSize) + ellipsis + text.right(kept - headSize);
    };
    // Neither half of what is kept can be longer than an end of the text that overflows
    // alone, so the search runs over no more than twice the shorter of those.
    const qsizetype tail = overflowingSpan(text, font, width, maxLines, true).value_or(text.size());
    // The most characters that still fit, half from each end.
    qsizetype low = 0, high = std::min(text.size() - 1, 2 * std::min(*head, tail) + 1);
    while (low < high) {
        const qsizetype middle = (low + high + 1) / 2;
        if (fitsInLines(cut(middle), font, width, maxLines))
            low = middle;
        else
            high = middle - 1;
    }
    return cut(low);
}

void drawMiddleElidedText(QPainter &painter, const QRectF &rect, const QString &text, int maxLines)
{
    QTextLayout layout(middleElidedText(text, painter.font(), rect.width(), maxLines), painter.font());
    layOut(layout, rect.width(), maxLines);
    for (int i = 0; i < layout.lineCount(); ++i)
        layout.lineAt(i).draw(&painter, rect.topLeft());
}
