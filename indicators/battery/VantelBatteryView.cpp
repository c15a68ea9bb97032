/*
 * Draws the battery level as text and a glyph, and runs the popover that a click opens. Model and
 * preference changes arrive in modelChanged, which sends the level spring to its new target, asks
 * for layout and paint, and refreshes the menu. Outside the destructor, opening and closing go
 * through setShowPopupMenu, which keeps the open flag, the popover, the hide timer and the
 * island's flag in step.
 */
#include "indicators/battery/VantelBatteryView.h"

#include "core/PreferenceKeys.h"
#include "core/TextStyle.h"
#include "indicators/battery/BatteryMenuView.h"
#include "indicators/battery/BatteryStatusViewModel.h"
#include "indicators/battery/ScaleButtonStyle.h"
#include "platform/Clock.h"
#include "platform/PreferenceStore.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

namespace {

QFont calloutFont()
{
    return islandFont(TextStyle::callout);
}

} // namespace

// The style, the spring and the timer are built from m_s.clock, so m_s has to stay declared before
// them and the clock must not be null. The preference store and setBatteryPopoverActive may be
// left unset, as they are tested before use.
VantelBatteryView::VantelBatteryView(BatteryStatusViewModel *model, bool isForNotification, Services services,
                                     QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_isForNotification(isForNotification)
    , m_s(std::move(services))
    , m_style(new ScaleButtonStyle(*m_s.clock, this))
    , m_level(new Spring(*m_s.clock, 1, this))
    , m_hideTask(m_s.clock->createTimer(this))
{
    setCursor(Qt::PointingHandCursor);
    connect(m_style, &ScaleButtonStyle::scaleChanged, this, qOverload<>(&QWidget::update));
    // Starts on the present level, so that the first paint does not animate towards it.
    m_level->jumpTo({m_model->levelBattery()});
    connect(m_level, &Spring::valuesChanged, this, qOverload<>(&QWidget::update));
    connect(m_hideTask.get(), &pelmora::Timer::timeout, this, [this] { setShowPopupMenu(false); });
    connect(m_model, &BatteryStatusViewModel::changed, this, &VantelBatteryView::modelChanged);
    if (m_s.preferences)
        connect(m_s.preferences, &pelmora::PreferenceStore::valueChanged, this, &VantelBatteryView::modelChanged);
}

// The popover is disconnected before it is destroyed, so that a late closed or hoverChanged signal
// cannot call into the view while it is torn down. The island's flag is lowered only if it was
// raised.
VantelBatteryView::~VantelBatteryView()
{
    m_hideTask->stop();
    if (m_popover) {
        // Gone with the button; the island must not stay held open by it.
        m_popover->disconnect(this);
        m_popover.reset();
    }
    if (m_showPopupMenu && m_s.setBatteryPopoverActive)
        m_s.setBatteryPopoverActive(false);
}

BatteryGlyphInputs VantelBatteryView::glyphInputs() const
{
    BatteryGlyphInputs in;
    in.levelBattery = m_model->levelBattery();
    in.isPluggedIn = m_model->isPluggedIn();
    in.isCharging = m_model->isCharging();
    in.isInLowPowerMode = m_model->isInLowPowerMode();
    in.batteryWidth = batteryWidth;
    in.isForNotification = m_isForNotification;
    // Without a preference store the icons count as on, as the percentage does in percentageText.
    in.showPowerStatusIcons = !m_s.preferences || m_s.preferences->value(PreferenceKeys::showPowerStatusIcons);
    return in;
}

QString VantelBatteryView::percentageText() const
{
    if (m_s.preferences && !m_s.preferences->value(PreferenceKeys::showBatteryPercentage))
        return {};
    // The cast drops any fraction, so 79.9 would read as 79%.
    return QStringLiteral("%1%").arg(qint64(m_model->levelBattery()));
}

QRectF VantelBatteryView::glyphRect() const
{
    const QSizeF glyph = batteryGlyphLook(glyphInputs()).size;
    const QString text = percentageText();
    // The text's width is rounded up before the gap is added: 27.3 puts the glyph at 28 + 8 = 36.
    // Without text the gap goes too and the glyph starts at 0. sizeHint works out the same sum and
    // must stay in agreement, or the glyph would not fit the button.
    const double textWidth = text.isEmpty() ? 0 : std::ceil(QFontMetricsF(calloutFont()).horizontalAdvance(text)) + spacing;
    return QRectF(QPointF(textWidth, (height() - glyph.height()) / 2), glyph);
}

BatteryGlyphLook VantelBatteryView::drawnLook() const
{
    // The colour and the icon follow the level at once; only the fill's width moves.
    const BatteryGlyphInputs in = glyphInputs();
    BatteryGlyphLook look = batteryGlyphLook(in);
    // A full fill is 6 narrower than the battery: with a width of 30 it is 24 at level 100 and 12
    // at level 50. The clamp keeps a spring value outside 0 to 100 from overfilling the glyph or
    // giving a negative width.
    look.fill.setWidth((in.batteryWidth - 6) * std::clamp(m_level->value(0), 0.0, 100.0) / 100);
    return look;
}

double VantelBatteryView::drawnFillWidth() const
{
    return drawnLook().fill.width();
}

double VantelBatteryView::labelScale() const
{
    return m_style->scale();
}

QSize VantelBatteryView::sizeHint() const
{
    const QSizeF glyph = batteryGlyphLook(glyphInputs()).size;
    const QString text = percentageText();
    const double textWidth = text.isEmpty() ? 0 : std::ceil(QFontMetricsF(calloutFont()).horizontalAdvance(text)) + spacing;
    return QSize(int(std::ceil(textWidth + glyph.width())), int(std::ceil(glyph.height())));
}

void VantelBatteryView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The press feedback scales the whole label about its centre.
    const QPointF centre = QRectF(rect()).center();
    p.translate(centre);
    p.scale(labelScale(), labelScale());
    p.translate(-centre);
    const QRectF glyph = glyphRect();
    const QString text = percentageText();
    if (!text.isEmpty()) {
        p.setFont(calloutFont());
        p.setPen(Qt::white);
        // The glyph's left edge includes the gap, so taking the spacing off leaves the width of
        // the text.
        p.drawText(QRectF(0, 0, glyph.left() - spacing, height()), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    p.translate(glyph.topLeft());
    paintBatteryGlyph(p, drawnLook());
}

void VantelBatteryView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_style->setPressed(true);
}

// Only a left release that follows a press on this button counts. Letting go outside ends the
// press feedback but leaves the popover as it was.
void VantelBatteryView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_style->isPressed())
        return;
    m_style->setPressed(false);
    if (rect().contains(event->position().toPoint()))
        setShowPopupMenu(!m_showPopupMenu);
}

void VantelBatteryView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A popover belongs beside its button; with the button gone from the screen it goes too.
    // Not at once: the header hides and shows its views again whenever it lays them out.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Being visible again by now means that the hide was only a passing one. The call is
            // bound to this view, so Qt drops it if the view is destroyed first.
            if (isVisible())
                return;
            m_hideTask->stop();
            setShowPopupMenu(false);
        },
        Qt::QueuedConnection);
}

void VantelBatteryView::modelChanged()
{
    // The battery went: nothing is left to show a popover about.
    if (!m_model->hasBattery())
        setShowPopupMenu(false);
    // A moving spring gets the new target even if its value equals the level just now, as it may
    // only be passing through on its way to an older target.
    if (m_level->value(0) != m_model->levelBattery() || m_level->isMoving())
        m_level->animateTo({m_model->levelBattery()}, levelAnimation);
    // The text may have gained or lost a digit or been switched off, which changes sizeHint.
    updateGeometry();
    update();
    updateMenu();
}

void VantelBatteryView::updateMenu()
{
    // The menu is built on first opening, and setShowPopupMenu calls this again right after
    // building it, so changes before then are not lost.
    if (!m_menu)
        return;
    BatteryMenuView::Inputs in;
    in.isPluggedIn = m_model->isPluggedIn();
    in.isCharging = m_model->isCharging();
    in.levelBattery = m_model->levelBattery();
    in.maxCapacity = m_isForNotification ? 0 : m_model->maxCapacity();
    in.timeToFullCharge = m_isForNotification ? 0 : m_model->timeToFullCharge();
    in.isInLowPowerMode = m_model->isInLowPowerMode();
    m_menu->setInputs(in);
    if (m_popover && m_popover->isVisible())
        m_popover->place();
}

void VantelBatteryView::setShowPopupMenu(bool show)
{
    if (show == m_showPopupMenu || (show && !m_model->hasBattery()))
        return;
    // Set before the popover is shown or hidden, so that a closed signal sent during the hide
    // finds the state unchanged and returns at the test above.
    m_showPopupMenu = show;
    if (show) {
        if (!m_popover) {
            m_menu = new BatteryMenuView(m_s.openPowerSettings, [this] { setShowPopupMenu(false); });
            m_popover = std::make_unique<BatteryPopover>(m_menu, this);
            connect(m_popover.get(), &BatteryPopover::hoverChanged, this, &VantelBatteryView::popoverHoverChanged);
            connect(m_popover.get(), &BatteryPopover::closed, this, [this] { setShowPopupMenu(false); });
        }
        updateMenu();
        m_popover->place();
        m_popover->show();
    } else {
        m_hideTask->stop();
        // Reset here so that a closed popover does not go on counting as hovered.
        m_isHoveringPopover = false;
        if (m_popover)
            m_popover->hide();
    }
    if (m_s.setBatteryPopoverActive)
        m_s.setBatteryPopoverActive(show);
}

void VantelBatteryView::popoverHoverChanged(bool hovering)
{
    m_isHoveringPopover = hovering;
    if (hovering)
        m_hideTask->stop();
    else
        scheduleHide();
}

void VantelBatteryView::scheduleHide()
{
    // Once the popover is closed, a pointer leaving it starts no timer.
    if (m_isHoveringPopover || !m_showPopupMenu)
        return;
    // Restarting replaces the pending hide.
    m_hideTask->start(popoverHideDelay);
}
