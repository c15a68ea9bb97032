#include "shell/IslandWindow.h"

#include "core/PreferenceKeys.h"
#include "island/DragDetector.h"
#include "island/IslandViewModel.h"
#include "platform/Clock.h"
#include "platform/DragMonitor.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPaintEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>

IslandWindow::IslandWindow(IslandViewModel *vm, IslandContentView::Services services,
                           pelmora::WindowSystem *windowSystem, Qt::WindowFlags flags, QSize size, QWidget *parent)
    : QWidget(parent, flags), m_windowSystem(windowSystem)
{
    // The toolkit gives a translucent window a visual with alpha whether or not a compositor
    // runs, so one that comes later shows the window translucent as it is: nothing is made anew.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Never the active window (it does not take the keyboard), yet its buttons' tips show.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setWindowTitle(QStringLiteral("Pelmora Island"));
    setFixedSize(size);
    m_content = new IslandContentView(vm, services, this);
    m_content->setGeometry(rect());
    // The island moves on its frames: its shape goes with the paint of each.
    connect(m_content, &IslandContentView::inputRegionChanged, this, [this] { applyInputRegion(true); });

    // A click into a text field of the island (the System tab's search) gives it the keyboard.
    qApp->installEventFilter(this);

    // A source that vanished between the release and its drop leaves no drag behind for long.
    m_dropAwaited = (services.clock ? *services.clock : pelmora::Clock::system()).createTimer(this);
    connect(m_dropAwaited.get(), &pelmora::Timer::timeout, this, &IslandWindow::endDrag);

    // The window manager reads what kind of window this is when it first maps it.
    if (m_windowSystem) {
        winId();
        m_windowSystem->prepareIslandWindow(windowHandle());
        // A compositor may come or go at any time (a login starts it after the island, a
        // user restarts it): the window is cut to the island, or shown whole, from then on.
        connect(m_windowSystem, &pelmora::WindowSystem::translucencyChanged, this, [this] {
            applyInputRegion();
            // Where the cut took pixels away, nothing was drawn for a while.
            update();
        });
    }

    // A focused full-screen window covers windows kept above: unless the island gives way
    // to it, the island is lifted over it.
    connect(vm, &IslandViewModel::changed, this, [this] { followFullScreen(false); });
    connect(vm, &IslandViewModel::fullScreenChanged, this, [this] { followFullScreen(true); });
    followFullScreen(false);
}

void IslandWindow::followFullScreen(bool rescan)
{
    const bool above = viewModel()->standsOverFullScreen();
    if (above == m_aboveFullScreen && !(rescan && above))
        return;
    m_aboveFullScreen = above;
    if (m_windowSystem && windowHandle())
        m_windowSystem->setAboveFullScreen(windowHandle(), above);
}

IslandWindow::~IslandWindow() = default;

void IslandWindow::setAlpha(double alpha)
{
    m_content->setAlpha(alpha);
    applyInputRegion();
}

std::optional<QRegion> IslandWindow::visibleShape()
{
    // Under a compositing manager the transparent rest of the window shows what lies below:
    // the window is whole, also after it was cut before the compositor came.
    if (m_windowSystem->translucencyAvailable(windowHandle()))
        return std::nullopt;
    // Without one it would show black: cut the window to the island itself.
    QRegion shape = m_content->shapeRegion() + m_content->hoverStrip();
    // The shape bounds the input too: while a drag's pointer is over the window, the window
    // lets it in wherever it would take it (the island on its way to opening, the drop area),
    // at the price of showing that part black for the while. Once the island stands open,
    // the drop goes where it is drawn: the window keeps its outline.
    // It stands open once its outline is within a pixel of its place: the spring's last
    // hundredths of a pixel take it far longer than the eye needs, and the black box would
    // stay as long. Once open, it keeps standing so through the spring's overshoot.
    if (viewModel()->notchState() != NotchState::open) {
        m_stoodOpen = false;
    } else if (!m_stoodOpen) {
        const QRectF drawn = m_content->drawnIslandRect(), target = m_content->targetIslandRect();
        const double pixel = 1.0 / std::max(1.0, devicePixelRatioF());
        m_stoodOpen = std::abs(drawn.left() - target.left()) < pixel && std::abs(drawn.top() - target.top()) < pixel
                      && std::abs(drawn.right() - target.right()) < pixel
                      && std::abs(drawn.bottom() - target.bottom()) < pixel;
    }
    if (m_dragOverWindow && m_content->isDragUnderWay() && !m_stoodOpen)
        shape += m_content->inputRegion();
    // An empty shape would show nothing, and the pointer could not find the island: a hidden
    // island keeps one pixel row above the screen's top edge instead.
    return shape.isEmpty() ? QRegion(0, -1, 1, 1) : shape;
}

void IslandWindow::sendVisibleShape(std::optional<QRegion> shape)
{
    m_shapeForNextPaint.reset();
    if (shape == m_shownShape)
        return;
    m_windowSystem->setVisibleShape(windowHandle(), shape);
    m_shownShape = shape;
}

void IslandWindow::followDrags(pelmora::DragMonitor *monitor)
{
    if (!monitor || m_dragDetector)
        return;
    m_drags = monitor;
    m_dragDetector = std::make_unique<DragDetector>(QRect(), monitor);
    m_dragDetector->onDragBegins = [this] {
        m_dropAwaited->stop();
        m_content->setDragUnderWay(true);
    };
    m_dragDetector->onDragEnds = [this] {
        // The monitor may learn of the release before the window gets the drag's last moves
        // and its drop, which the source sends after it: while they may still come, the
        // window stays open to the drag (or the drop would find its place cut away and be lost).
        if (m_dropSessionOpen)
            m_dropAwaited->start(kDropAwaitedAtMost);
        else
            endDrag();
    };
    m_dragDetector->startMonitoring();
    // After the detector, so that a drag's first motion already counts as one. Whatever the
    // drag offers: the drop area takes any data.
    connect(monitor, &pelmora::DragMonitor::leftMouseDragged, this, [this](QPoint position) {
        const bool over = m_content->isDragUnderWay() && geometry().contains(position);
        if (over != std::exchange(m_dragOverWindow, over))
            applyInputRegion();
    });
}

void IslandWindow::endDrag()
{
    m_dropAwaited->stop();
    m_dragOverWindow = false;
    m_content->setDragUnderWay(false);
}

void IslandWindow::followDropSession(QEvent::Type type)
{
    switch (type) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
        m_dropSessionOpen = true;
        // A drag still moving over the window after the monitor saw its release (its source
        // is behind, or it came back over the window on its way to the drop): the window
        // lets it in again before the toolkit looks for the widget under it.
        if (m_drags && m_drags->isRunning() && !m_dragDetector->isDragUnderWay()) {
            m_dropAwaited->start(kDropAwaitedAtMost);
            const bool wasOpen = m_dragOverWindow && m_content->isDragUnderWay();
            m_dragOverWindow = true;
            m_content->setDragUnderWay(true);
            if (!wasOpen)
                applyInputRegion();
        }
        break;
    case QEvent::DragLeave:
    case QEvent::Drop:
        m_dropSessionOpen = false;
        // Its drop is handled (or it left): the drag held open for it ends.
        if (m_dropAwaited->isActive())
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (m_dropAwaited->isActive() && !m_dropSessionOpen)
                        endDrag();
                },
                Qt::QueuedConnection);
        break;
    default:
        break;
    }
}

bool IslandWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == windowHandle())
        followDropSession(event->type());
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        const auto *widget = static_cast<QWidget *>(watched);
        if (widget->window() == this && widget->testAttribute(Qt::WA_InputMethodEnabled)
            && (widget->focusPolicy() & Qt::ClickFocus))
            takeKeyboard();
    }
    return false;
}

bool IslandWindow::event(QEvent *event)
{
    // Another window took the keyboard: the island goes back to never taking it unasked.
    if (event->type() == QEvent::WindowDeactivate)
        giveKeyboardBack();
    return QWidget::event(event);
}

void IslandWindow::paintEvent(QPaintEvent *event)
{
    // The frame is painted now: its shape goes out first, in the same flush as its pixels
    // (here, not before the paint: the toolkit may wait on the display before it paints,
    // which would send the shape alone). Sent apart, the shape would make a frame of its
    // own on the display: the server reports what a cut uncovers as drawn. The parts it
    // uncovers are part of this paint: they were marked when the shape was asked for.
    if (m_shapeForNextPaint)
        sendVisibleShape(*m_shapeForNextPaint);
    QWidget::paintEvent(event);
}

void IslandWindow::takeKeyboard()
{
    // The island never takes the keyboard from the program the user works in, except while
    // the user types into it, as a panel that becomes key without activating anything.
    QWindow *handle = windowHandle();
    if (!handle)
        return;
    if (handle->flags() & Qt::WindowDoesNotAcceptFocus)
        handle->setFlags(handle->flags() & ~Qt::WindowDoesNotAcceptFocus);
    m_takesKeyboard = true;
    handle->requestActivate();
}

void IslandWindow::giveKeyboardBack()
{
    if (!std::exchange(m_takesKeyboard, false))
        return;
    if (QWindow *handle = windowHandle(); handle && (windowFlags() & Qt::WindowDoesNotAcceptFocus))
        handle->setFlags(handle->flags() | Qt::WindowDoesNotAcceptFocus);
}

void IslandWindow::closeEvent(QCloseEvent *event)
{
    // Only the program closes its islands. A close from outside (the window manager's
    // Alt+F4, a pager, wmctrl) would leave it running with no island to reach it by.
    if (event->spontaneous()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void IslandWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Given again at every showing, before the window is on the screen.
    m_inputRegion.reset();
    applyInputRegion();
}

void IslandWindow::applyInputRegion(bool withFrame)
{
    if (!m_windowSystem || !windowHandle())
        return;
    const std::optional<QRegion> shape = visibleShape();
    const QRegion whole = rect();
    const QRegion changed = whole & (shape.value_or(whole) ^ m_shownShape.value_or(whole));
    if (withFrame && isVisible() && !changed.isEmpty()) {
        // Whatever the island's views paint this frame, the window is painted where its shape
        // changes, which brings the paint the shape goes with.
        m_shapeForNextPaint = shape;
        update(changed);
    } else if (withFrame && isVisible() && shape == m_shownShape) {
        m_shapeForNextPaint.reset();
    } else {
        sendVisibleShape(shape);
        m_windowSystem->flush();
    }
    const QRegion input = m_content->inputRegion();
    if (input != m_inputRegion) {
        m_inputRegion = input;
        m_windowSystem->setInputRegion(windowHandle(), input);
    }
}
