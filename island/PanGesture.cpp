#include "island/PanGesture.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <cmath>

namespace {

bool isHorizontal(PanDirection direction)
{
    return direction == PanDirection::left || direction == PanDirection::right;
}

// Left and up run against the axes.
bool runsAgainstAxis(PanDirection direction)
{
    return direction == PanDirection::left || direction == PanDirection::up;
}

// A scroll area that has somewhere to scroll, or a slider: the wheel is theirs.
bool scrollsWithTheWheel(const QWidget *widget)
{
    if (const auto *area = qobject_cast<const QAbstractScrollArea *>(widget)) {
        const auto canMove = [](const QScrollBar *bar) { return bar && bar->maximum() > bar->minimum(); };
        return canMove(area->horizontalScrollBar()) || canMove(area->verticalScrollBar());
    }
    if (const auto *slider = qobject_cast<const QAbstractSlider *>(widget))
        return slider->isEnabled() && slider->maximum() > slider->minimum();
    return false;
}

} // namespace

bool wheelScrollsAView(const QWidget *window, QPointF position)
{
    if (!window)
        return false;
    for (const QWidget *w = window->childAt(position.toPoint()); w && w != window; w = w->parentWidget()) {
        if (scrollsWithTheWheel(w))
            return true;
    }
    return false;
}

// --- drag -------------------------------------------------------------------

DragPanTracker::DragPanTracker(PanDirection direction, double threshold, PanAction action)
    : m_direction(direction), m_threshold(threshold), m_action(std::move(action))
{
}

void DragPanTracker::dragChanged(QPointF translation)
{
    const double along = isHorizontal(m_direction) ? translation.x() : translation.y();
    const bool watchedWay = runsAgainstAxis(m_direction) ? along < 0 : along > 0;
    if (!watchedWay)
        return;
    const double magnitude = std::abs(along);
    if (magnitude >= m_threshold)
        m_action(PanPhase::changed, magnitude);
}

void DragPanTracker::dragEnded()
{
    m_action(PanPhase::ended, 0);
}

// --- scroll -----------------------------------------------------------------

ScrollSample scrollSample(const QWheelEvent &event)
{
    ScrollSample sample;
    const QPoint pixels = event.pixelDelta();
    const QPoint angle = event.angleDelta();
    sample.phaseEnded = event.phase() == Qt::ScrollEnd;
    // Qt has no separate momentum end: the last momentum event carries no movement.
    sample.momentumEnded = event.phase() == Qt::ScrollMomentum && pixels.isNull() && angle.isNull();
    // Qt's deltas are positive for a wheel turned away from the hand, a movement up (or left).
    // With natural scrolling (inverted) they follow the fingers instead: positive is down.
    const double sign = event.inverted() ? 1 : -1;
    if (!pixels.isNull()) {
        sample.deltaX = sign * pixels.x();
        sample.deltaY = sign * pixels.y();
        sample.precise = true;
    } else {
        sample.deltaX = sign * angle.x() / 120.0; // one notch of a wheel is 120
        sample.deltaY = sign * angle.y() / 120.0;
        sample.precise = false;
    }
    return sample;
}

ScrollGestureTracker::ScrollGestureTracker(PanDirection direction, double threshold, PanAction action,
                                           pelmora::Clock &clock)
    : m_direction(direction), m_threshold(threshold), m_action(std::move(action)), m_endTimer(clock.createTimer())
{
    QObject::connect(m_endTimer.get(), &pelmora::Timer::timeout, m_endTimer.get(), [this] { end(); });
}

void ScrollGestureTracker::handleScroll(const ScrollSample &event)
{
    if (event.phaseEnded || event.momentumEnded) {
        end();
        return;
    }

    const bool horizontal = isHorizontal(m_direction);
    const double along = horizontal ? event.deltaX : event.deltaY;
    const double across = horizontal ? event.deltaY : event.deltaX;
    // A diagonal scroll belongs to whatever scrolls the other way.
    if (1.5 * std::abs(across) > std::abs(along))
        return;

    double delta = runsAgainstAxis(m_direction) ? -along : along;
    if (!event.precise)
        delta *= m_pixelsPerLine;
    if (std::abs(delta) <= noiseThreshold)
        return;

    if (delta > 0)
        m_accumulated += delta;
    else
        m_accumulated = 0; // turning back starts the count again

    // Scheduled before reporting: the action may tear the gesture down.
    scheduleEnd();
    if (!m_active) {
        if (m_accumulated < m_threshold)
            return;
        m_active = true;
        m_action(PanPhase::began, std::abs(m_accumulated));
    } else {
        m_action(PanPhase::changed, std::abs(m_accumulated));
    }
}

void ScrollGestureTracker::teardown()
{
    m_accumulated = 0;
    m_active = false;
    m_endTimer->stop();
}

void ScrollGestureTracker::scheduleEnd()
{
    m_endTimer->start(endDelay);
}

// An end phase does not cancel a pending end: that one still reports, with 0.
void ScrollGestureTracker::end()
{
    const double distance = m_active ? std::abs(m_accumulated) : 0;
    m_active = false;
    m_accumulated = 0;
    m_action(PanPhase::ended, distance);
}

ScrollMonitor::ScrollMonitor(QWidget *view, PanDirection direction, double threshold, PanAction action,
                             pelmora::Clock &clock, QObject *parent)
    : QObject(parent), m_view(view), m_tracker(direction, threshold, std::move(action), clock)
{
    // On the application: the window's QWindow is made only when the window is first shown.
    QCoreApplication::instance()->installEventFilter(this);
    m_installed = true;
}

ScrollMonitor::~ScrollMonitor()
{
    teardown();
}

void ScrollMonitor::teardown()
{
    m_tracker.teardown();
    if (m_installed) {
        if (auto *app = QCoreApplication::instance())
            app->removeEventFilter(this);
        m_installed = false;
    }
}

bool ScrollMonitor::eventFilter(QObject *watched, QEvent *event)
{
    // Taken where the platform hands the event to the window, before Qt passes it from
    // widget to widget (a child that ignores it, a scroll area forwarding it to its bar).
    // A wheel over a view that scrolls moves that view, not the island: a long flick along
    // the shelf must not push the island shut.
    if (event->type() == QEvent::Wheel && watched->isWindowType() && m_view
        && watched == m_view->window()->windowHandle()) {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        if (!wheelScrollsAView(m_view->window(), wheel->position()))
            m_tracker.handleScroll(scrollSample(*wheel));
    }
    return false;
}

// --- drag on a widget -------------------------------------------------------

DragPanFilter::DragPanFilter(QWidget *view, PanDirection direction, double threshold, PanAction action,
                             QObject *parent)
    : QObject(parent), m_view(view), m_tracker(direction, threshold, std::move(action))
{
    // On the application: the window's QWindow is made only when the window is first shown.
    QCoreApplication::instance()->installEventFilter(this);
    m_installed = true;
}

DragPanFilter::~DragPanFilter()
{
    if (m_installed) {
        if (auto *app = QCoreApplication::instance())
            app->removeEventFilter(this);
    }
}

bool DragPanFilter::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return false;
    if (!watched->isWindowType() || !m_view || watched != m_view->window()->windowHandle())
        return false;
    switch (type) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        finishDrag(); // a release we never saw
        // Only a press on the view (or what lies in it) starts a pan. Where, in the window's own
        // coordinates as the window system gave them: the toolkit's idea of where the window
        // is on the screen may be out of date (a window manager moved it without its hearing).
        if (!m_view->isVisible() || !m_view->rect().contains(m_view->mapFrom(m_view->window(), mouse->position()).toPoint()))
            break;
        m_pressed = true;
        m_pressGlobal = mouse->globalPosition();
        break;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (!m_pressed)
            break;
        if (!(mouse->buttons() & Qt::LeftButton)) {
            finishDrag();
            break;
        }
        // Screen coordinates: the island moves and grows under the pointer as it opens.
        const QPointF translation = mouse->globalPosition() - m_pressGlobal;
        if (!m_moved && translation.isNull())
            break;
        m_moved = true;
        m_tracker.dragChanged(translation);
        break;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            finishDrag();
        break;
    default:
        break;
    }
    return false;
}

void DragPanFilter::finishDrag()
{
    const bool wasDrag = m_pressed && m_moved;
    m_pressed = false;
    m_moved = false;
    if (wasDrag)
        m_tracker.dragEnded();
}

PanGesture::PanGesture(QWidget *view, PanDirection direction, double threshold, PanAction action,
                       pelmora::Clock &clock)
    : QObject(view)
{
    new DragPanFilter(view, direction, threshold, action, this);
    new ScrollMonitor(view, direction, threshold, std::move(action), clock, this);
}
