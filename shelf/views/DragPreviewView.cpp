/*
 * Draws a thumbnail above a name label into a transparent image. render() settles the scale, takes
 * the image height from labelSize() and hands a painter to paint(), which works in points
 * throughout. paint() measures the same name again, so the label it draws fits the height render()
 * reserved.
 */
#include "shelf/views/DragPreviewView.h"

#include "core/TextStyle.h"
#include "shelf/views/MiddleElidedText.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPalette>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

namespace {

constexpr double kPictureRadius = 12;
constexpr double kLabelRadius = 4;
constexpr double kLabelPaddingX = 8;
constexpr double kLabelPaddingY = 2;
constexpr int kNameLines = 2;

QColor accentColor()
{
    return QGuiApplication::palette().color(QPalette::Highlight);
}

} // namespace

QFont DragPreviewView::nameFont()
{
    return islandFont(12, QFont::Medium);
}

QSizeF DragPreviewView::labelSize(const QString &displayName)
{
    const QFont font = nameFont();
    // 105 - 2 * 8 leaves 89 points for the text.
    const double textWidth = width - 2 * kLabelPaddingX;
    const QString shown = middleElidedText(displayName, font, textWidth, kNameLines);
    const QFontMetricsF metrics(font);
    // At least one line, so the label keeps its height for an empty name.
    const int lines = std::max(1, wrappedLineCount(shown, font, textWidth));
    // One line hugs its text; two fill the column.
    const double used = lines > 1 ? textWidth : std::min(textWidth, metrics.horizontalAdvance(shown));
    return {used + 2 * kLabelPaddingX, lines * metrics.height() + 2 * kLabelPaddingY};
}

void DragPreviewView::paint(QPainter &p, const QImage &thumbnail, const QString &displayName)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Centred in the column: (105 - 56) / 2 = 24.5 points from the left.
    const QRectF picture((width - pictureSide) / 2, 0, pictureSide, pictureSide);
    if (!thumbnail.isNull()) {
        QPainterPath clip;
        clip.addRoundedRect(picture, kPictureRadius, kPictureRadius);
        // The clip has to be undone before the label is drawn, as the label lies wholly below the
        // picture.
        p.save();
        p.setClipPath(clip);
        // Fits the whole thumbnail without distortion: 400 by 200 becomes 56 by 28, with 14 points
        // free above and below.
        const QSizeF fitted = thumbnail.deviceIndependentSize().scaled(picture.size(), Qt::KeepAspectRatio);
        p.drawImage(QRectF(picture.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted), thumbnail);
        p.restore();
    }
    const QSizeF label = labelSize(displayName);
    const QRectF labelRect((width - label.width()) / 2, pictureSide + spacing, label.width(), label.height());
    QPainterPath background;
    background.addRoundedRect(labelRect, kLabelRadius, kLabelRadius);
    p.fillPath(background, accentColor());
    p.setPen(Qt::white);
    p.setFont(nameFont());
    drawMiddleElidedText(p, labelRect.adjusted(kLabelPaddingX, kLabelPaddingY, -kLabelPaddingX, -kLabelPaddingY),
                         displayName, kNameLines);
}

qreal DragPreviewView::defaultScale()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 2.0;
}

QImage DragPreviewView::render(const QImage &thumbnail, const QString &displayName, qreal scale)
{
    if (scale <= 0)
        scale = defaultScale();
    const QSizeF size(width, pictureSide + spacing + labelSize(displayName).height());
    // Pixels, not points: at scale 2 the image is 210 pixels wide.
    QImage image((size * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    // Must be set before the painter is created, so that its coordinates are points.
    image.setDevicePixelRatio(scale);
    // A new QImage holds uninitialised pixels.
    image.fill(Qt::transparent);
    QPainter p(&image);
    paint(p, thumbnail, displayName);
    return image;
}
