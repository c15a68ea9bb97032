#pragma once

#include "island/IslandContentView.h"
#include "platform/WindowSystem.h"

#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

class DragDetector;
namespace pelmora {
class DragMonitor;
class Timer;
}

// The borderless top-level window every island is drawn in: as wide as the open island
// and 20 taller, never focused, above other windows and on every desktop. Only the drawn
// island takes pointer input (the X input shape follows it), so the transparent rest of
// the window never takes a click from the program below. Without a compositing manager the
// window is also cut to the island, which would otherwise show a black box round it; it
// follows a compositor coming and going while it runs. The window manager can neither
// close nor hide it; only the program does. While another program drags, the window takes
// the drag over its drop area too (it learns of the drag from the drag monitor it follows).
class IslandWindow : public QWidget {
    Q_OBJECT
public:
    IslandWindow(IslandViewModel *vm, IslandContentView::Services services, pelmora::WindowSystem *windowSystem,
                 Qt::WindowFlags flags, QSize size, QWidget *parent = nullptr);
    ~IslandWindow() override;

    IslandContentView *contentView() const { return m_content; }
    IslandViewModel *viewModel() const { return m_content->viewModel(); }

    // 0 hides the island (nothing drawn, no input); 1 shows it.
    void setAlpha(double alpha);
    double alpha() const { return m_content->alpha(); }

    // Follows the drags of other programs through `monitor` (null: none), from now on. Once
    // is enough.
    void followDrags(pelmora::DragMonitor *monitor);

    // Whether the island has the keyboard now (after a click into one of its text fields).
    bool takesKeyboard() const { return m_takesKeyboard; }

    // Whether a new shape waits for the frame it belongs to: until that frame is painted, the
    // display still cuts the window (and the pointer's way into it) to the shape before.
    bool shapeAwaitsPaint() const { return m_shapeForNextPaint.has_value() && isVisible(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // The drag another program makes is over for the window: it takes input over the
    // island alone again.
    void endDrag();
    // Follows the drag events the window gets, which tell whether a drag's drop may still come.
    void followDropSession(QEvent::Type type);
    void takeKeyboard();
    void giveKeyboardBack();
    // The window's shapes follow the island. `withFrame`: the visible shape waits for the
    // frame the change belongs to and goes to the display with its paint (see
    // paintEvent()); else it goes now, for a drag that must find the window at once.
    void applyInputRegion(bool withFrame = false);
    // Stands above a full-screen window on the island's screen, or stops; `rescan`: that
    // window may have changed.
    void followFullScreen(bool rescan);
    // What of the window shows now: the island cut out of it, or none for the whole window.
    std::optional<QRegion> visibleShape();
    void sendVisibleShape(std::optional<QRegion> shape);

    IslandContentView *m_content;
    pelmora::WindowSystem *m_windowSystem;
    bool m_takesKeyboard = false;
    bool m_aboveFullScreen = false;
    // Whether a drag's pointer is over the window, where a window cut to its shape has to
    // let the drag in.
    bool m_dragOverWindow = false;
    // The open island has reached its place (see visibleShape()).
    bool m_stoodOpen = false;
    // The visible shape the window has (none: whole), and the one it gets with the next paint.
    std::optional<QRegion> m_shownShape;
    std::optional<std::optional<QRegion>> m_shapeForNextPaint;
    // The input region last given, not given again unchanged.
    std::optional<QRegion> m_inputRegion;
    std::unique_ptr<DragDetector> m_dragDetector;
    // The monitor the window follows, when it does.
    pelmora::DragMonitor *m_drags = nullptr;
    // A drag is over the window and has neither left nor dropped yet.
    bool m_dropSessionOpen = false;
    // Runs while the window is held open to a drag whose release the monitor has seen,
    // until its drop (or its leaving) is in, for kDropAwaitedAtMost at most. On the island's
    // clock, like its other waits.
    std::unique_ptr<pelmora::Timer> m_dropAwaited;
    static constexpr std::chrono::milliseconds kDropAwaitedAtMost{10'000};
};
