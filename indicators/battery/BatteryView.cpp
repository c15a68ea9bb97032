#include "indicators/battery/BatteryView.h"


#include <QIcon>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

// The system's colours as they read on the island's black.
const QColor BatteryGlyphLook::yellow = QColor(255, 214, 10);
const QColor BatteryGlyphLook::red = QColor(255, 69, 58);
const QColor BatteryGlyphLook::green = QColor(48, 209, 88);

namespace {

// The outline's height for its width, and where its body ends and the terminal begins.
constexpr double kOutlineAspect = 0.48;
constexpr double kBodyShare = 0.885;
constexpr double kIconSide = 17;

} // namespace

BatteryGlyphLook batteryGlyphLook(const BatteryGlyphInputs &in)
{
    const double w = in.batteryWidth;
    BatteryGlyphLook look;
    look.size = QSizeF(w + 1, w);
    const double outlineHeight = (w + 1) * kOutlineAspect;
    look.outline = QRectF(0, (w - outlineHeight) / 2, w + 1, outlineHeight);

    const double level = std::clamp<double>(in.levelBattery, 0, 100);
    const double fillHeight = w - 2.75 - 18;
    look.fill = QRectF(2, (w - fillHeight) / 2, (w - 6) * level / 100, fillHeight);
    if (in.isInLowPowerMode)
        look.fillColor = BatteryGlyphLook::yellow;
    else if (in.levelBattery <= 20 && !in.isCharging && !in.isPluggedIn)
        look.fillColor = BatteryGlyphLook::red;
    else if (in.isCharging || in.levelBattery == 100 || in.isPluggedIn)
        look.fillColor = BatteryGlyphLook::green;
    else
        look.fillColor = Qt::white;

    if (in.isForNotification || in.showPowerStatusIcons) {
        if (in.isCharging)
            look.powerIcon = QStringLiteral("bolt");
        else if (in.isPluggedIn)
            look.powerIcon = QStringLiteral("plug");
    }
    look.powerIconRect = QRectF((w - kIconSide) / 2, (w - kIconSide) / 2, kIconSide, kIconSide);
    return look;
}

void paintBatteryGlyph(QPainter &p, const BatteryGlyphLook &l)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);

    // The outline: a thin rounded body and the terminal on its trailing side.
    QColor stroke(Qt::white);
    stroke.setAlphaF(0.5);
    const QRectF body(l.outline.left() + 0.5, l.outline.top() + 0.5, l.outline.width() * kBodyShare - 1,
                      l.outline.height() - 1);
    p.setPen(QPen(stroke, 1));
    p.setBrush(Qt::NoBrush);
    const double radius = body.height() * 0.28;
    p.drawRoundedRect(body, radius, radius);
    const double terminalHeight = l.outline.height() * 0.36;
    const QRectF terminal(body.right() + 1, l.outline.center().y() - terminalHeight / 2,
                          l.outline.right() - body.right() - 1.5, terminalHeight);
    QPainterPath cap;
    cap.addRoundedRect(terminal, terminal.width() * 0.6, terminal.width() * 0.6);
    p.fillPath(cap, stroke);

    if (l.fill.width() > 0) {
        QPainterPath fill;
        fill.addRoundedRect(l.fill, 2.5, 2.5);
        p.fillPath(fill, l.fillColor);
    }

    if (!l.powerIcon.isEmpty()) {
        const QIcon icon(QStringLiteral(":/pelmora/battery/%1.svg").arg(l.powerIcon));
        icon.paint(&p, l.powerIconRect.toAlignedRect());
    }
    p.restore();
}
