#include "indicators/hud/InlineHUD.h"

#include "core/Crossfade.h"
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

// The kind's name changes with the sneak peek that changes it, on the same spring.
constexpr Spring::Parameters kNameSpring{0.5, 1.0};

QFont bodyFont()
{
    return islandFont(TextStyle::body);
}

} // namespace

InlineHUD::InlineHUD(pelmora::PreferenceStore &preferences, pelmora::Clock &clock, HudLevelTargets targets,
                     QWidget *parent)
    : LevelHud(preferences, clock, std::move(targets), PreferenceKeys::showClosedNotchHUDPercentage, parent),
      m_nameFade(new Crossfade(clock, kNameSpring, this))
{
    connect(m_nameFade, &Crossfade::progressed, this, qOverload<>(&QWidget::update));
    relayout();
}

void InlineHUD::levelDragged()
{
    place(); // "muted" comes and goes with the level
    update();
}

void InlineHUD::setSneakPeek(const SneakPeek &peek)
{
    const SneakContentType before = m_peek.type;
    showSneakPeek(peek);
    const QString name = inlineHudKindName(before);
    if (m_peek.type != before && name != inlineHudKindName(m_peek.type)) {
        m_previousName = name;
        m_nameFade->restart(isVisible());
    }
    place();
    update();
}

void InlineHUD::setIslandInputs(QSizeF closedNotchSize, QSizeF notchSize, bool hovering, double gestureProgress)
{
    m_closedNotchSize = closedNotchSize;
    m_notchSize = notchSize;
    m_hovering = hovering;
    m_gestureProgress = gestureProgress;
    relayout();
}

void InlineHUD::relayout()
{
    m_layout = inlineHudLayout(m_closedNotchSize, m_notchSize, m_hovering, m_gestureProgress);
    updateGeometry();
    place();
    update();
}

QSize InlineHUD::sizeHint() const
{
    return QSize(int(std::ceil(m_layout.rowWidth())), int(std::ceil(m_layout.rowHeight)));
}

QString InlineHUD::shownWord() const
{
    if (m_peek.type == SneakContentType::mic)
        return inlineHudMicWord(m_peek.value);
    return inlineHudBarWord(m_peek.type, m_peek.value, m_prefs.value(PreferenceKeys::showClosedNotchHUDPercentage));
}

QFont InlineHUD::nameFont() const
{
    return hudFont(textStylePointSize(TextStyle::subheadline));
}

QRectF InlineHUD::nameRect() const
{
    const QRectF left = leftWingRect();
    const double x = left.left() + symbolFrame.width() + symbolNameSpacing;
    return QRectF(x, left.top(), std::max(0.0, left.right() - x), left.height());
}

QString InlineHUD::shownName() const
{
    const QString name = inlineHudKindName(m_peek.type);
    QFont font = nameFont();
    return name.isEmpty() ? name : tightenedText(font, name, nameRect().width());
}

QList<InlineHUD::DrawnName> InlineHUD::drawnNames() const
{
    const QString name = inlineHudKindName(m_peek.type);
    const double p = m_nameFade->isMoving() ? m_nameFade->progress() : 1;
    if (p >= 1)
        return name.isEmpty() ? QList<DrawnName>{} : QList<DrawnName>{{name, 1, 0}};
    // Each name travels half a line: the old one up and out, the new one up from below.
    const double travel = QFontMetricsF(nameFont()).height() / 2;
    QList<DrawnName> drawn;
    if (!m_previousName.isEmpty())
        drawn.append({m_previousName, 1 - p, -travel * p});
    if (!name.isEmpty())
        drawn.append({name, p, travel * (1 - p)});
    return drawn;
}

QFont InlineHUD::wordFont() const
{
    return m_peek.type == SneakContentType::mic ? bodyFont() : hudFont(textStylePointSize(TextStyle::caption1));
}

// The row is centred in the height the closed row gives it, which may differ from its own.
QRectF InlineHUD::leftWingRect() const
{
    const double h = m_layout.leftWingHeight;
    return QRectF(0, (height() - h) / 2, m_layout.wingWidth, h);
}

QRectF InlineHUD::middleRect() const
{
    return QRectF(m_layout.wingWidth + m_layout.spacing, (height() - m_layout.rowHeight) / 2, m_layout.middleWidth,
                  m_layout.rowHeight);
}

QRectF InlineHUD::rightWingRect() const
{
    const double h = m_layout.rightWingHeight;
    return QRectF(m_layout.wingWidth + m_layout.spacing + m_layout.middleWidth + m_layout.spacing,
                  (height() - h) / 2, m_layout.wingWidth, h);
}

void InlineHUD::place()
{
    const bool mic = m_peek.type == SneakContentType::mic;
    m_bar->setVisible(!mic);
    if (mic)
        return;
    const QRectF wing = rightWingRect().adjusted(0, 0, -trailingPadding, 0);
    const QString word = shownWord();
    const double wordWidth = word.isEmpty() ? 0 : QFontMetricsF(wordFont()).horizontalAdvance(word) + wordSpacing;
    placeBar(wing.left(), wing.center().y(), std::max(0.0, wing.width() - wordWidth));
}

void InlineHUD::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(middleRect(), Qt::black);

    // Left wing: the symbol, then the kind's name in the room left.
    const QRectF left = leftWingRect();
    const QRectF frame(left.left(), left.center().y() - symbolFrame.height() / 2, symbolFrame.width(),
                       symbolFrame.height());
    paintSymbols(p, frame, symbolFrame.height(), true);
    for (const DrawnName &name : drawnNames()) {
        QFont font = nameFont();
        const QString shown = tightenedText(font, name.text, nameRect().width());
        p.save();
        p.setOpacity(name.opacity);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(nameRect().translated(0, name.offsetY), Qt::AlignLeft | Qt::AlignVCenter, shown);
        p.restore();
    }

    // Right wing: the word at the trailing side, after the bar.
    const QString word = shownWord();
    if (!word.isEmpty()) {
        QFont font = wordFont();
        const QRectF wing = rightWingRect().adjusted(0, 0, -trailingPadding, 0);
        const QString shown = tightenedText(font, word, wing.width());
        p.setFont(font);
        p.setPen(Qt::gray);
        p.drawText(wing, Qt::AlignRight | Qt::AlignVCenter, shown);
    }
}
