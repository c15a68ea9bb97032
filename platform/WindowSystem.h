#pragma once

#include <QObject>
#include <QRegion>
#include <QWindow>

#include <optional>

namespace pelmora {

// What the island windows need of the window system beyond the toolkit.
class WindowSystem : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Makes the window an island for good, before it is first shown (after create()): the
    // window manager neither closes nor hides it (its close, "show desktop", iconify) and
    // compositors draw no shadow around it, since the island draws its own.
    virtual void prepareIslandWindow(QWindow *window) { Q_UNUSED(window); }
    // Keeps the window above other windows, on every desktop, off the task bar and the
    // pager, and never focused. Applied once the window exists natively (after create()).
    virtual void applyIslandHints(QWindow *window) = 0;
    // Takes the "above" and "every desktop" hints off again.
    virtual void clearIslandHints(QWindow *window) = 0;
    // Whether the window stands above a full-screen window shown on its screen (`above`),
    // or lets it cover the window as any other does. Window managers put the focused
    // full-screen window over windows kept above; asked again after that window changes.
    virtual void setAboveFullScreen(QWindow *window, bool above)
    {
        Q_UNUSED(window);
        Q_UNUSED(above);
    }
    // Only `region` (window coordinates) takes pointer input; the rest of the window lets
    // clicks through to what lies below. An empty region takes none.
    virtual void setInputRegion(QWindow *window, const QRegion &region) = 0;
    // Cuts the window to `region` (window coordinates): only that part of it shows; none shows
    // it whole again. Not sent at once: it goes to the display with what the toolkit sends
    // next, so that a window which paints the frame the cut belongs to right after it has
    // both reach the screen together (the caller flushes when nothing follows).
    virtual void setVisibleShape(QWindow *window, const std::optional<QRegion> &region)
    {
        if (window)
            window->setMask(region.value_or(QRegion()));
    }
    // Whether a translucent window shows what lies below it (a compositing manager runs).
    // Without one, the transparent parts of a window show black, so the caller has to cut
    // the window to the shape it draws. The answer changes when a compositor comes or goes,
    // at any time: translucencyChanged() tells.
    virtual bool translucencyAvailable(const QWindow *window) const
    {
        Q_UNUSED(window);
        return true;
    }
    // Whether the window system has the pointer's primary button down at this moment. The
    // toolkit may hand on a motion that came after the release before the release itself
    // (a touchpad's tap, a flick), with the button still held as far as it knows.
    virtual bool primaryButtonDown() const { return true; }
    // Sends what the toolkit has queued for the display (a painted frame, say) now, rather
    // than when the event loop next waits: work that follows a paint must not hold it up.
    virtual void flush() {}
    // Brings forward the window of the process `processId` (a normal window it put on the
    // desktop's client list), as a task bar would on a click: the window manager shows it,
    // on its desktop, and gives it the focus. False when the process has no such window or
    // there is no window manager to ask.
    virtual bool activateWindowOfProcess(qint64 processId)
    {
        Q_UNUSED(processId);
        return false;
    }

signals:
    // translucencyAvailable() answers otherwise now: windows cut to their shape, or drawn
    // for the one answer, are shaped and drawn again.
    void translucencyChanged();
};

} // namespace pelmora
