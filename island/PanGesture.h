#pragma once

#include "platform/Clock.h"

#include <QObject>
#include <QPointF>
#include <QPointer>

#include <functional>
#include <memory>

class QWidget;
class QWheelEvent;

// The island opens with a downward swipe and closes with an upward one, dragged with the
// pointer or scrolled on a trackpad or wheel. Both kinds of input in one direction become a
// single stream of phases with the distance moved so far; the view decides what distance
// is enough.

// left/right follow the horizontal axis, up/down the vertical one (y grows downward).
enum class PanDirection { left, right, up, down };
enum class PanPhase { began = 1, changed = 4, ended = 8 };
using PanAction = std::function<void(PanPhase phase, double distance)>;

// A pointer drag. Reports `changed` while the drag has gone at least `threshold` the
// watched way, and `ended` with 0 when it ends; a drag never reports `began`.
class DragPanTracker {
public:
    DragPanTracker(PanDirection direction, double threshold, PanAction action);

    // translation: where the pointer is now minus where the drag started.
    void dragChanged(QPointF translation);
    void dragEnded();

private:
    PanDirection m_direction;
    double m_threshold;
    PanAction m_action;
};

// One scroll event, as the tracker needs it, in the way the hand moved: positive deltaY is
// down (a wheel rolled towards the user, fingers moving down), positive deltaX right;
// precise deltas are trackpad pixels, the others wheel lines.
struct ScrollSample {
    bool phaseEnded = false;
    bool momentumEnded = false;
    double deltaX = 0;
    double deltaY = 0;
    bool precise = true;
};

// The platform's wheel event as a ScrollSample.
ScrollSample scrollSample(const QWheelEvent &event);

// Whether a wheel at `position` (in `window`'s coordinates) falls on a view inside it that
// scrolls with the wheel: a scroll area with somewhere to go, or a slider.
bool wheelScrollsAView(const QWidget *window, QPointF position);

// Scrolling has no press and release: a gesture begins once enough scroll has gathered
// the watched way, and ends with the platform's end phase or after a short quiet spell.
class ScrollGestureTracker {
public:
    ScrollGestureTracker(PanDirection direction, double threshold, PanAction action, pelmora::Clock &clock);
    ScrollGestureTracker(const ScrollGestureTracker &) = delete;
    ScrollGestureTracker &operator=(const ScrollGestureTracker &) = delete;

    void handleScroll(const ScrollSample &event);
    // Forgets the gesture without reporting anything.
    void teardown();
    // How many pixels a line of a wheel counts as (pixelsPerLine unless set).
    void setPixelsPerLine(double pixels) { m_pixelsPerLine = pixels; }

    static constexpr std::chrono::milliseconds endDelay{300};
    // Deltas this small are jitter, not scrolling.
    static constexpr double noiseThreshold = 0.2;
    // A wheel moves by lines; one line counts as this many pixels.
    static constexpr double pixelsPerLine = 8;

private:
    void scheduleEnd();
    void end();

    const PanDirection m_direction;
    const double m_threshold;
    const PanAction m_action;
    double m_pixelsPerLine = pixelsPerLine;
    double m_accumulated = 0;
    bool m_active = false;
    std::unique_ptr<pelmora::Timer> m_endTimer;
};

// Feeds a ScrollGestureTracker with the wheel events of the window that holds `view`.
// It watches the window rather than the view so that each event counts once, however it
// travels among the window's widgets afterwards; events of other windows, and events that
// code sends straight to a widget, are not counted. It never consumes an event.
class ScrollMonitor : public QObject {
    Q_OBJECT
public:
    ScrollMonitor(QWidget *view, PanDirection direction, double threshold, PanAction action,
                  pelmora::Clock &clock, QObject *parent = nullptr);
    ~ScrollMonitor() override;

    // Stops watching and forgets the gesture in progress.
    void teardown();
    void setPixelsPerLine(double pixels) { m_tracker.setPixelsPerLine(pixels); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_view;
    ScrollGestureTracker m_tracker;
    bool m_installed = false;
};

// Feeds a DragPanTracker with left-button drags that start on `view`, over the view itself
// or over any of its children, including those that take the mouse for themselves (a
// button): like the scroll monitor it watches the window, where each event arrives once
// before Qt hands it to a widget. A press and release without movement is a click, not a
// drag. It never consumes an event, so the view's own clicks keep working.
class DragPanFilter : public QObject {
    Q_OBJECT
public:
    DragPanFilter(QWidget *view, PanDirection direction, double threshold, PanAction action,
                  QObject *parent = nullptr);
    ~DragPanFilter() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void finishDrag();

    QPointer<QWidget> m_view;
    DragPanTracker m_tracker;
    bool m_installed = false;
    bool m_pressed = false;
    bool m_moved = false;
    QPointF m_pressGlobal;
};

// Both halves on one view, reporting into one action. A child of the view, so it goes with
// the view; delete it to take the gesture off earlier.
class PanGesture : public QObject {
    Q_OBJECT
public:
    PanGesture(QWidget *view, PanDirection direction, double threshold, PanAction action, pelmora::Clock &clock);
};
