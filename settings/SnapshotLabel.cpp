/*
 * Draws a plain-text label through a cached pixmap. A paint first checks whether the label
 * qualifies, then remakes the pixmap if it no longer fits, and last copies the exposed rectangles
 * from it. Change events empty the pixmap, which forces the next paint to remake it.
 */
#include "settings/SnapshotLabel.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QTextDocument>

namespace {

bool isPlainText(const QLabel &label)
{
    return label.textFormat() == Qt::PlainText
        || (label.textFormat() == Qt::AutoText && !Qt::mightBeRichText(label.text()));
}

} // namespace

void SnapshotLabel::paintEvent(QPaintEvent *event)
{
    // Only plain text is kept as a picture; anything else is drawn as a label draws it.
    if (!isPlainText(*this) || text().isEmpty() || margin() != 0 || indent() > 0 || frameWidth() != 0) {
        QLabel::paintEvent(event);
        return;
    }
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    // Sizes are compared in device pixels: 101 by 20 at a ratio of 1.5 rounds to 152 by 30.
    if (m_snapshot.size() != pixels || m_snapshot.devicePixelRatio() != dpr || m_snapshotText != text()) {
        m_snapshot = QPixmap(pixels);
        m_snapshot.setDevicePixelRatio(dpr);
        m_snapshot.fill(Qt::transparent);
        m_snapshotText = text();
        // What QLabel draws for plain text: the styled text in the contents, aligned for the
        // text's own direction.
        const Qt::LayoutDirection direction = text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
        int flags = int(QStyle::visualAlignment(direction, alignment()));
        flags |= direction == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft;
        if (wordWrap())
            flags |= Qt::TextWordWrap;
        QPainter painter(&m_snapshot);
        painter.setFont(font());
        style()->drawItemText(&painter, contentsRect(), flags, palette(), isEnabled(), text(), foregroundRole());
        ++m_taken;
    }
    QPainter painter(this);
    // The target is in label coordinates and the source in the pixmap's own pixels: at a ratio of
    // 2, an 8 by 8 square at (10, 4) is read as 16 by 16 from (20, 8).
    for (const QRect &r : event->region())
        painter.drawPixmap(QRectF(r), m_snapshot, QRectF(QPointF(r.topLeft()) * dpr, QSizeF(r.size()) * dpr));
}

void SnapshotLabel::changeEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::EnabledChange:
    case QEvent::LayoutDirectionChange:
        // A null pixmap has size 0 by 0, so the size test in paintEvent() fails and the text is
        // drawn afresh.
        m_snapshot = QPixmap();
        break;
    default:
        break;
    }
    QLabel::changeEvent(event);
}
