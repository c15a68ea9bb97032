/*
 * Fills a widget with a near-black colour whose alpha depends on the material, the blending mode
 * and whether translucent windows show through. That last answer is cached in m_translucent,
 * refreshed when the view is shown and when the window system signals a change. Painting reads
 * only the cached value through fill().
 */
#include "island/VisualEffectView.h"

#include "platform/WindowSystem.h"

#include <QPainter>

QColor visualEffectFill(VisualEffectMaterial material, VisualEffectBlendingMode blending, bool translucencyAvailable)
{
    // These starting values matter only for a value outside the enumerators; each case below sets
    // both.
    int grey = 30;
    double alpha = 0.72;
    switch (material) {
    case VisualEffectMaterial::hudWindow: grey = 24; alpha = 0.78; break;
    case VisualEffectMaterial::popover: grey = 36; alpha = 0.80; break;
    case VisualEffectMaterial::sidebar: grey = 34; alpha = 0.70; break;
    case VisualEffectMaterial::menu: grey = 40; alpha = 0.82; break;
    case VisualEffectMaterial::underWindowBackground: grey = 20; alpha = 0.72; break;
    }
    // Within the window the content under the view always shows; behind it only through a
    // compositor.
    const bool translucent = blending == VisualEffectBlendingMode::withinWindow || translucencyAvailable;
    // Blue sits two steps above red and green for a slightly cool tone: hudWindow gives (24, 24,
    // 26), at alpha 0.78 when translucent and 1.0 when not.
    QColor colour(grey, grey, grey + 2);
    colour.setAlphaF(float(translucent ? alpha : 1.0));
    return colour;
}

VisualEffectView::VisualEffectView(VisualEffectMaterial material, VisualEffectBlendingMode blending,
                                   pelmora::WindowSystem *windowSystem, QWidget *parent)
    : QWidget(parent), m_material(material), m_blending(blending), m_windowSystem(windowSystem)
{
    // A compositor that comes or goes while the view shows changes what shows through it.
    if (m_windowSystem)
        connect(m_windowSystem, &pelmora::WindowSystem::translucencyChanged, this, [this] {
            // A hidden view can skip the query, because showEvent() asks again when it is next
            // shown.
            if (!isVisible())
                return;
            m_translucent = m_windowSystem->translucencyAvailable(window()->windowHandle());
            update();
        });
}

void VisualEffectView::showEvent(QShowEvent *event)
{
    // Without a window system this short-circuits to false, so a behindWindow fill is opaque.
    m_translucent = m_windowSystem && m_windowSystem->translucencyAvailable(window()->windowHandle());
    QWidget::showEvent(event);
}

QColor VisualEffectView::fill() const
{
    return visualEffectFill(m_material, m_blending, m_translucent);
}

void VisualEffectView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), fill());
}
