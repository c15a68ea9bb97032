// A dark backdrop widget: translucent where a compositor shows what lies under it, opaque otherwise.
#pragma once

#include <QColor>
#include <QWidget>

namespace pelmora {
class WindowSystem;
}

// The backdrop kinds callers ask for. Linux has no system vibrancy, so they differ only
// in how dark the fill is.
enum class VisualEffectMaterial { hudWindow, popover, sidebar, menu, underWindowBackground };
// behindWindow shows what lies under the window (needs a compositor); withinWindow shows
// the window's own content under the view.
enum class VisualEffectBlendingMode { behindWindow, withinWindow };

// The fill of a backdrop: translucent dark where what it blends with can show through,
// opaque dark where it cannot (a window without a compositor shows black, not the desktop).
QColor visualEffectFill(VisualEffectMaterial material, VisualEffectBlendingMode blending, bool translucencyAvailable);

// A dark backdrop for the onboarding pages. Asks the window system each time it is shown
// whether translucent windows show through (a round trip to the X server, so not at each
// paint), and again when a compositor comes or goes; without a window system it stays opaque.
class VisualEffectView : public QWidget {
    Q_OBJECT
public:
    VisualEffectView(VisualEffectMaterial material, VisualEffectBlendingMode blending,
                     pelmora::WindowSystem *windowSystem, QWidget *parent = nullptr);

    VisualEffectMaterial material() const { return m_material; }
    QColor fill() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:

    VisualEffectMaterial m_material;
    VisualEffectBlendingMode m_blending;
    pelmora::WindowSystem *m_windowSystem;
    bool m_translucent = false;
};
