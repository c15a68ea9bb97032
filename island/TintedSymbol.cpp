/*
 * Paints a themed icon into a transparent square image, recolours it through its own alpha, and
 * returns it as a pixmap tagged with the device pixel ratio.
 */
#include "island/TintedSymbol.h"

#include "core/Symbols.h"

#include <QPainter>

QPixmap tintedSymbol(const QString &name, int side, const QColor &color, qreal devicePixelRatio)
{
    // Never below one pixel, so the painter always has an image to draw on; a side of 16 at ratio
    // 1.5 gives 24 pixels.
    const int pixels = qMax(1, qRound(side * devicePixelRatio));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        symbolIcon(name).paint(&p, QRect(0, 0, pixels, pixels));
        // Keep the symbol's coverage, replace its colours.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), color);
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}
