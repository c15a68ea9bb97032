#include "indicators/hud/OpenNotchHUD.h"

#include "core/PreferenceKeys.h"
#include "indicators/hud/DraggableProgressBar.h"
#include "indicators/hud/HudPainting.h"
#include "platform/PreferenceStore.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

OpenNotchHUD::OpenNotchHUD(pelmora::PreferenceStore &preferences, pelmora::Clock &clock, HudLevelTargets targets,
                           QWidget *parent)
    : LevelHud(preferences, clock, std::move(targets), PreferenceKeys::showOpenNotchHUDPercentage, parent)
{
    relayout();
}

void OpenNotchHUD::setSneakPeek(const SneakPeek &peek)
{
    const bool kindChanged = peek.type != m_peek.type;
    showSneakPeek(peek);
    if (kindChanged || peek.type == SneakContentType::mic)
        relayout(); // the microphone's word sets the capsule's width
    else
        update();
}

OpenHudLayout OpenNotchHUD::currentLayout() const
{
    const bool mic = m_peek.type == SneakContentType::mic;
    const double word = mic ? QFontMetricsF(hudFont(wordPointSize)).horizontalAdvance(shownText()) : 0;
    return openHudLayout(m_peek.type, m_prefs.value(PreferenceKeys::showOpenNotchHUDPercentage), std::ceil(word));
}

OpenHudLayout OpenNotchHUD::fittedLayout() const
{
    return fitOpenHudLayout(currentLayout(), width());
}

QString OpenNotchHUD::shownText() const
{
    if (m_peek.type == SneakContentType::mic)
        return openHudMicWord(m_peek.value);
    return m_prefs.value(PreferenceKeys::showOpenNotchHUDPercentage) ? hudPercentText(m_peek.value) : QString();
}

double OpenNotchHUD::symbolSide() const
{
    // A symbol set in a 14-point font stands about as tall as the font's line.
    return std::round(QFontMetricsF(hudFont(symbolPointSize)).ascent());
}

double OpenNotchHUD::rowHeight() const
{
    return std::max({symbolSide(), double(DraggableProgressBar::widgetHeight),
                     QFontMetricsF(hudFont(wordPointSize)).height(), QFontMetricsF(hudFont(percentPointSize)).height()});
}

QSize OpenNotchHUD::sizeHint() const
{
    return QSize(int(std::ceil(currentLayout().capsuleWidth)),
                 int(std::ceil(rowHeight() + 2 * OpenHudLayout::verticalPadding)));
}

void OpenNotchHUD::relayout()
{
    updateGeometry();
    place();
    update();
}

void OpenNotchHUD::place()
{
    const OpenHudLayout layout = fittedLayout();
    m_bar->setVisible(layout.showsBar);
    if (!layout.showsBar)
        return;
    const double x = (width() - layout.capsuleWidth) / 2 + OpenHudLayout::horizontalPadding
                     + OpenHudLayout::symbolWidth + OpenHudLayout::spacing;
    placeBar(x, height() / 2.0, layout.barWidth);
}

void OpenNotchHUD::paintEvent(QPaintEvent *)
{
    const OpenHudLayout layout = fittedLayout();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    // The capsule, centred in whatever the header gave, with a thin light rim.
    const double h = std::min<double>(height(), rowHeight() + 2 * OpenHudLayout::verticalPadding);
    const QRectF capsule((width() - layout.capsuleWidth) / 2, (height() - h) / 2, layout.capsuleWidth, h);
    QPainterPath outline;
    outline.addRoundedRect(capsule.adjusted(0.5, 0.5, -0.5, -0.5), h / 2 - 0.5, h / 2 - 0.5);
    p.fillPath(outline, Qt::black);
    QColor rim(Qt::white);
    rim.setAlphaF(0.1f);
    p.strokePath(outline, QPen(rim, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));

    double x = capsule.left() + OpenHudLayout::horizontalPadding;
    const double side = symbolSide();
    const QRectF frame(x, capsule.center().y() - side / 2, OpenHudLayout::symbolWidth, side);
    paintSymbols(p, frame, side, false);
    x += OpenHudLayout::symbolWidth + OpenHudLayout::spacing;

    if (m_peek.type == SneakContentType::mic) {
        p.setFont(hudFont(wordPointSize));
        p.setPen(Qt::white);
        p.drawText(QRectF(x, capsule.top(), layout.middleWidth, h), Qt::AlignLeft | Qt::AlignVCenter, shownText());
    } else if (layout.showsPercent) {
        x += layout.barWidth + OpenHudLayout::spacing;
        p.setFont(hudFont(percentPointSize));
        p.setPen(Qt::gray);
        p.drawText(QRectF(x, capsule.top(), OpenHudLayout::percentWidth, h), Qt::AlignRight | Qt::AlignVCenter,
                   shownText());
    }
}
