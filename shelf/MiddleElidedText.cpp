#include "shelf/MiddleElidedText.h"

#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

namespace {

QTextOption wrapOption()
{
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

// Lays out `text` in `layout`, line by line, and answers the number of lines.
int layOut(QTextLayout &layout, qreal width)
{
    layout.setTextOption(wrapOption());
    layout.beginLayout();
    int lines = 0;
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
        ++lines;
    }
    layout.endLayout();
    return lines;
}

} // namespace

int wrappedLineCount(const QString &text, const QFont &font, qreal width)
{
    QTextLayout layout(text, font);
    return layOut(layout, width);
}

QString middleElidedText(const QString &text, const QFont &font, qreal width, int maxLines)
{
    if (wrappedLineCount(text, font, width) <= maxLines)
        return text;
    const QString ellipsis(QChar(0x2026));
    const auto cut = [&](qsizetype kept) {
        const qsizetype head = (kept + 1) / 2;
        return text.left(head) + ellipsis + text.right(kept - head);
    };
    // The most characters that still fit, half from each end.
    qsizetype low = 0, high = text.size() - 1;
    while (low < high) {
        const qsizetype middle = (low + high + 1) / 2;
        if (wrappedLineCount(cut(middle), font, width) <= maxLines)
            low = middle;
        else
            high = middle - 1;
    }
    return cut(low);
}

void drawMiddleElidedText(QPainter &painter, const QRectF &rect, const QString &text, int maxLines)
{
    QTextLayout layout(middleElidedText(text, painter.font(), rect.width(), maxLines), painter.font());
    layOut(layout, rect.width());
    for (int i = 0; i < layout.lineCount() && i < maxLines; ++i)
        layout.lineAt(i).draw(&painter, rect.topLeft());
}
