#include "shelf/views/MiddleElidedText.h"

#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <climits>
#include <optional>

namespace {

// What a text is first laid out of when its lines are counted: plenty for a name; a longer
// piece is only laid out while the lines so far leave room for it.
constexpr qsizetype kFirstElisionSpan = 256;

// A dropped text's line breaks end its lines as they do in the text: QTextLayout breaks only
// at U+2028 and would draw a line feed as nothing, gluing the words around it together. The
// text keeps its length, so that positions in it still count in the original.
QString withLineBreaks(QString text)
{
    // A CR LF is one break: its CR stays, drawn as nothing.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\n')
            || (text[i] == QLatin1Char('\r') && (i + 1 == text.size() || text[i + 1] != QLatin1Char('\n'))))
            text[i] = QChar::LineSeparator;
    }
    return text;
}

QTextOption wrapOption()
{
    QTextOption option(Qt::AlignHCenter);
    // Lines break between words where they can; a word longer than a line (a name without
    // spaces) breaks where it must, so that it fills its lines before the last one is cut.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

struct Layout {
    int lines = 0;
    // A line is wider than the width: a word longer than a line.
    bool overwide = false;
    // Where in the text the lines before the first overwide one end.
    qsizetype fittingEnd = 0;
};

// Lays out `text` in `layout`, line by line up to `maxLines`.
Layout layOut(QTextLayout &layout, qreal width, int maxLines = INT_MAX)
{
    layout.setTextOption(wrapOption());
    layout.beginLayout();
    Layout result;
    qreal y = 0;
    // A line made is laid out in full: none is made past the last one wanted, or it would
    // take in the whole rest of the text.
    while (result.lines < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
        ++result.lines;
        // Trailing spaces do not count: a line that ends at a space fits.
        if (line.naturalTextWidth() > width + 0.01)
            result.overwide = true;
        else if (!result.overwide)
            result.fittingEnd = line.textStart() + line.textLength();
    }
    layout.endLayout();
    return result;
}

// Whether `text` needs more than `maxLines` lines, or has a word wider than a line.
bool overflows(const QString &text, const QFont &font, qreal width, int maxLines)
{
    QTextLayout layout(withLineBreaks(text), font);
    const Layout laid = layOut(layout, width, maxLines + 1);
    return laid.lines > maxLines || laid.overwide;
}

// The length of the first of `text`'s heads (or tails), growing fourfold, that overflows;
// none when the whole text fits. Wrapping fills lines from the start, so a head that
// overflows means the whole text does (its last word can only be longer in the whole), and
// only that head is laid out: a text of megabytes costs what its first lines cost.
std::optional<qsizetype> overflowingSpan(const QString &text, const QFont &font, qreal width, int maxLines,
                                         bool fromEnd)
{
    for (qsizetype span = kFirstElisionSpan;; span *= 4) {
        const bool whole = span >= text.size();
        if (overflows(whole ? text : fromEnd ? text.right(span) : text.left(span), font, width, maxLines))
            return whole ? text.size() : span;
        if (whole)
            return std::nullopt;
    }
}

} // namespace

int wrappedLineCount(const QString &text, const QFont &font, qreal width)
{
    QTextLayout layout(withLineBreaks(text), font);
    return layOut(layout, width).lines;
}

QString middleElidedText(const QString &text, const QFont &font, qreal width, int maxLines)
{
    if (maxLines < 1)
        return text;
    if (!overflowingSpan(text, font, width, maxLines, false))
        return withLineBreaks(text);

    // The lines before the last are filled from the start as far as they fit.
    const QString start = withLineBreaks(text.left(qsizetype(kFirstElisionSpan) * maxLines));
    QTextLayout layout(start, font);
    const qsizetype kept = layOut(layout, width, maxLines - 1).fittingEnd;

    // The last line keeps the beginning of the rest and the end of the text, half each,
    // around an ellipsis. A line may break after an ellipsis: a word joiner keeps the two
    // ends of a cut word together on that line.
    // The last line is a cut of the rest, which has no room for the rest's own line breaks:
    // they show as spaces there.
    QString rest = text.mid(kept);
    rest.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString ellipsis = QString(QChar(0x2026)) + QChar(0x2060);
    // A line never holds more than a few hundred characters: the middle of a longer rest
    // is never shown, and is never laid out.
    const qsizetype reach = std::min(rest.size(), qsizetype(kFirstElisionSpan));
    const auto cut = [&](qsizetype shown) {
        const qsizetype headSize = (shown + 1) / 2;
        return rest.left(headSize) + ellipsis + rest.right(shown - headSize);
    };
    qsizetype low = 0, high = std::min(rest.size() - 1, 2 * reach);
    while (low < high) {
        const qsizetype middle = (low + high + 1) / 2;
        if (!overflows(cut(middle), font, width, 1))
            low = middle;
        else
            high = middle - 1;
    }
    return start.left(kept) + cut(low);
}

QStringList middleElidedLines(const QString &text, const QFont &font, qreal width, int maxLines)
{
    const QString shown = middleElidedText(text, font, width, maxLines);
    QTextLayout layout(shown, font);
    layOut(layout, width, maxLines);
    QStringList lines;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        lines.append(shown.mid(line.textStart(), line.textLength()));
    }
    return lines;
}

void drawMiddleElidedText(QPainter &painter, const QRectF &rect, const QString &text, int maxLines)
{
    QTextLayout layout(middleElidedText(text, painter.font(), rect.width(), maxLines), painter.font());
    layOut(layout, rect.width(), maxLines);
    for (int i = 0; i < layout.lineCount(); ++i)
        layout.lineAt(i).draw(&painter, rect.topLeft());
}
