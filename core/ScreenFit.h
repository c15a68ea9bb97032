#pragma once

#include <QMargins>
#include <QObject>
#include <QRect>
#include <QSize>

#include <functional>

class QWidget;

// Ordinary windows (the settings, the walk-through, dialogs) stay within the screen's
// available area at every scale: a window's design size in logical pixels may be larger than
// a small screen at scale 2 (400 by 600 on a 1280 by 800 screen is 800 by 1200 pixels), and a
// window placed partly off the screen hides its buttons or its title bar.

// The frame (the window with its window manager's frame, `frame` its margins) that `window`
// gets on `available`: no larger than the area, never below `minimum`, its centre kept when
// it shrinks, then moved inside the area (its top-left corner first where it cannot fit).
QRect frameWithin(QRect window, QMargins frame, QSize minimum, QRect available);

// Keeps `window` (a top-level widget) within its screen's available area from now on: each
// time it is shown it is sized and placed by frameWithin() before it is mapped, and again once
// the window manager has framed it, when its frame's margins are known. A window of a fixed
// size makes itself fit in `sizeFor`, called first with the room the area leaves it.
void keepWithinScreen(QWidget *window, std::function<void(QSize room)> sizeFor = {});

// The same for every ordinary top-level window of the application shown from now on
// (popups, tool tips and frameless tool windows, such as the island's, are left alone).
// An event filter of the application's.
class WindowsWithinScreen final : public QObject {
public:
    explicit WindowsWithinScreen(QObject *parent = nullptr);
    ~WindowsWithinScreen() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
