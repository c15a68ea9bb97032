#include "shell/IslandWindow.h"

#include "shell/Orvika/SkyLightOperator.h"
#include "core/PreferenceKeys.h"

#include <QCloseEvent>
#include <QWindow>

IslandWindow::IslandWindow(IslandViewModel *vm, IslandContentView::Services services,
                           pelmora::WindowSystem *windowSystem, Qt::WindowFlags flags, QSize size, QWidget *parent)
    : QWidget(parent, flags), m_windowSystem(windowSystem)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QStringLiteral("Pelmora Island"));
    setFixedSize(size);
    m_content = new IslandContentView(vm, services, this);
    m_content->setGeometry(rect());
    connect(m_content, &IslandContentView::inputRegionChanged, this, &IslandWindow::applyInputRegion);

    services.preferences->observe(PreferenceKeys::hideFromScreenRecording, this,
                                  [this](bool hide) { m_excludedFromCapture = hide; });

    // The window manager reads what kind of window this is when it first maps it.
    if (m_windowSystem) {
        winId();
        m_windowSystem->prepareIslandWindow(windowHandle());
    }
}

IslandWindow::~IslandWindow() = default;

void IslandWindow::setAlpha(double alpha)
{
    m_content->setAlpha(alpha);
    applyInputRegion();
}

void IslandWindow::setVisibleShape()
{
    // Without a compositing manager the transparent rest of the window would show black:
    // cut the window to the island itself.
    if (!m_windowSystem || !windowHandle() || m_windowSystem->translucencyAvailable(windowHandle()))
        return;
    const QRegion shape = m_content->shapeRegion();
    // An empty mask means "no mask" to the toolkit; a hidden island keeps one pixel row
    // above the screen's top edge instead.
    setMask(shape.isEmpty() ? QRegion(0, -1, 1, 1) : shape);
}

void IslandWindow::removeFromSkyLightSpace(SkyLightOperator &)
{
    // Nothing to undo where the operator is unavailable; the caller clears the flag.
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
    applyInputRegion();
}

void IslandWindow::applyInputRegion()
{
    setVisibleShape();
    if (m_windowSystem && windowHandle())
        m_windowSystem->setInputRegion(windowHandle(), m_content->inputRegion());
}
