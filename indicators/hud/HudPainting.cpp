#include "indicators/hud/HudPainting.h"

#include "core/Symbols.h"
#include "core/TextStyle.h"

#include <QFontMetricsF>
#include <QPainter>

void paintHudSymbol(QPainter &p, const HudSymbol &symbol, const QRectF &frame, double side, bool filled,
                    const QColor &color, qreal devicePixelRatio)
{
    if (symbol.name.isEmpty())
        return;
    const QString name = filled ? filledSymbol(symbol.name) : symbol.name;
    const double x = symbol.leading ? frame.left() : frame.center().x() - side / 2;
    const QRectF square(x, frame.center().y() - side / 2, side, side);
    const QImage image = symbolImage(name, qRound(side), color, devicePixelRatio);
    p.save();
    p.setOpacity(p.opacity() * symbol.opacity);
    // Scaled about the square's centre, as a shrinking symbol stays where it was.
    p.translate(square.center());
    p.scale(symbol.scale, symbol.scale);
    p.translate(-square.center());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(square, image);
    p.restore();
}

QFont hudFont(double pointSize)
{
    return islandFont(pointSize, QFont::Medium);
}

QString tightenedText(QFont &font, const QString &text, double width)
{
    for (const double spacing : {100.0, 96.0, 92.0}) {
        font.setLetterSpacing(QFont::PercentageSpacing, spacing);
        if (QFontMetricsF(font).horizontalAdvance(text) <= width)
            return text;
    }
    return QFontMetricsF(font).elidedText(text, Qt::ElideRight, width);
}
