#include "indicators/hud/SystemEventIndicatorModifier.h"

#include "core/PreferenceKeys.h"
#include "core/TextStyle.h"
#include "indicators/hud/DraggableProgressBar.h"
#include "indicators/hud/HudPainting.h"
#include "platform/PreferenceStore.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPercentPointSize = 12;

QFont textFont()
{
    return islandFont(TextStyle::body);
}

} // namespace

SystemEventIndicatorModifier::SystemEventIndicatorModifier(pelmora::PreferenceStore &preferences,
                                                           pelmora::Clock &clock,
                                                           std::function<void(double)> sendEventBack,
                                                           QWidget *parent)
    : LevelHud(preferences, clock, std::move(sendEventBack), PreferenceKeys::showClosedNotchHUDPercentage, parent)
{
    place();
}

void SystemEventIndicatorModifier::setSneakPeek(const SneakPeek &peek)
{
    showSneakPeek(peek);
    place();
    update();
}

bool SystemEventIndicatorModifier::showsPercent() const
{
    return m_peek.type != SneakContentType::mic && m_prefs.value(PreferenceKeys::showClosedNotchHUDPercentage);
}

QString SystemEventIndicatorModifier::shownText() const
{
    if (m_peek.type == SneakContentType::mic)
        return indicatorMicText(m_peek.value);
    return showsPercent() ? hudPercentText(m_peek.value) : QString();
}

double SystemEventIndicatorModifier::symbolRoom() const
{
    // Kinds without a symbol give its place and its spacing to the bar.
    const bool symbol = !indicatorSymbol(m_peek.type, m_peek.value, m_peek.icon).name.isEmpty();
    return symbol ? symbolFrame.width() + spacing : 0;
}

QSize SystemEventIndicatorModifier::sizeHint() const
{
    const double text = std::max(QFontMetricsF(textFont()).height(), QFontMetricsF(hudFont(kPercentPointSize)).height());
    const double row = std::max({symbolFrame.height(), double(DraggableProgressBar::widgetHeight), text});
    return QSize(200, int(std::ceil(row)));
}

void SystemEventIndicatorModifier::place()
{
    const bool mic = m_peek.type == SneakContentType::mic;
    m_bar->setVisible(!mic);
    if (mic)
        return;
    const double x = symbolRoom();
    const double percent = showsPercent() ? spacing + percentWidth : 0;
    placeBar(x, height() / 2.0, std::max(0.0, width() - x - percent));
}

void SystemEventIndicatorModifier::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(0, (height() - symbolFrame.height()) / 2, symbolFrame.width(), symbolFrame.height());
    paintSymbols(p, frame, symbolFrame.height(), true);

    if (m_peek.type == SneakContentType::mic) {
        QFont font = textFont();
        const QRectF room(symbolRoom(), 0, std::max(0.0, width() - symbolRoom()), height());
        const QString shown = tightenedText(font, shownText(), room.width());
        p.setFont(font);
        p.setPen(Qt::gray);
        p.drawText(room, Qt::AlignLeft | Qt::AlignVCenter, shown);
    } else if (showsPercent()) {
        p.setFont(hudFont(kPercentPointSize));
        p.setPen(Qt::white);
        p.drawText(QRectF(width() - percentWidth, 0, percentWidth, height()), Qt::AlignRight | Qt::AlignVCenter,
                   shownText());
    }
}
