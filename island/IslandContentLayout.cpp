/*
 * Works out the island's geometry and look from one set of inputs, keeping no state between calls.
 * layoutIslandContent() first settles radii, gesture effects and paddings, then builds the rects
 * from them: the body centred in the window, the content inset from the body, and the gap strip
 * below it. The order matters, since the later rects read fields of the result filled in earlier.
 */
#include "island/IslandContentLayout.h"

#include <algorithm>
#include <cmath>

namespace {

// The cases run by priority, the first match winning: a battery notice, then music, then the idle
// face, then the bare notch width. An expanding view of another type shuts out both music and the
// face. The battery case does not look at hideOnClosed.
double closedContentWidth(const IslandContentInputs &in)
{
    const bool closed = in.notchState == NotchState::closed;
    const double W = in.closedNotchSize.width();
    const double H = in.effectiveClosedHeight;
    // Two square wings, each 12 less than the closed height, plus 20: a notch 200 wide and 32 high
    // gives 200 + 2 * 20 + 20 = 260. Below a height of 12 the wings count as 0, not as negative.
    const double withWings = W + 2 * std::max(0.0, H - 12) + 20;
    const auto &ev = in.expandingView;
    if (ev.show && ev.type == SneakContentType::battery && closed && in.showPowerStatusNotifications)
        return 640;
    // A paused player still counts until it turns idle.
    const bool musicPresent = in.isPlaying || !in.isPlayerIdle;
    if ((!ev.show || ev.type == SneakContentType::music) && closed && musicPresent && in.musicLiveActivityEnabled
        && !in.hideOnClosed)
        return withWings;
    if (!ev.show && closed && !in.isPlaying && in.isPlayerIdle && in.showNotHumanFace && !in.hideOnClosed)
        return withWings;
    return W;
}

} // namespace

IslandContentLayout layoutIslandContent(const IslandContentInputs &in)
{
    IslandContentLayout out;
    const bool open = in.notchState == NotchState::open;
    const bool scaled = open && in.cornerRadiusScaling;

    out.topCornerRadius = scaled ? 19 : 6;
    out.bottomCornerRadius = scaled ? 24 : 14;
    if (in.gestureProgress != 0) {
        // A progress of -20 shrinks the island to 0.8, and from -40 on it stays at 0.6; a positive
        // one enlarges it with no limit here. The fade ignores the sign and stops at 0.7 opacity,
        // reached at 3 either way.
        out.gestureScale = in.gestureKeepsSize ? 1.0 : std::max(0.6, 1 + in.gestureProgress * 0.01);
        out.gestureOpacity = 1 - std::min(0.3, std::abs(in.gestureProgress) * 0.1);
    }
    out.horizontalPadding = open ? (in.cornerRadiusScaling ? 19 : 24) : 14;
    out.edgePadding = open ? 12 : 0;
    out.givingWayPadding = in.effectiveClosedHeight == 0 ? 10 : 0;
    out.shadowVisible = in.enableShadow && (open || in.isHovering);
    out.shadowOpacity = out.shadowVisible ? 0.7 : 0;
    out.shadowRadius = in.cornerRadiusScaling ? 6 : 4;
    out.closedContentWidth = closedContentWidth(in);
    out.topRowFixedSize = topRowTakesIdealSize(in);
    out.showsTabContent = open;
    out.windowSize = QSizeF(in.openNotchWidth, in.openNotchHeight + 20);

    // The island hangs from the top edge of the window, centred. Open, it takes the open
    // width and the view model's height; closed, it wraps its top row.
    const double maxWidth = in.openNotchWidth;
    QSizeF body;
    if (open) {
        // Stops 8 short of the window's bottom edge, however tall the view model asks to be.
        body = QSizeF(maxWidth, std::min(in.notchSize.height(), out.windowSize.height() - 8));
    } else {
        body = QSizeF(std::min(maxWidth, in.topRowSize.width() + 2 * out.horizontalPadding), in.topRowSize.height());
    }
    out.islandRect = QRectF((out.windowSize.width() - body.width()) / 2, 0, body.width(), body.height());
    // Open with scaled corners, this takes 19 + 12 = 31 off each side and 12 off the bottom;
    // closed, 14 off each side only. The top is never inset.
    out.contentRect = out.islandRect.adjusted(out.horizontalPadding + out.edgePadding, 0,
                                              -(out.horizontalPadding + out.edgePadding), -out.edgePadding);
    // Giving way on a screen without a notch, the island keeps 10 points below it, which
    // still count as the island's for the pointer.
    if (in.menuBarGap > 0)
        out.gapStrip = QRectF((out.windowSize.width() - out.closedContentWidth) / 2,
                              out.islandRect.bottom() + out.givingWayPadding, out.closedContentWidth, in.menuBarGap);
    return out;
}

bool topRowTakesIdealSize(const IslandContentInputs &in)
{
    // Music has two more conditions than the other types: it must not be hidden on closed, and its
    // style must be standard.
    return in.notchState != NotchState::open && in.sneakPeek.show
           && (in.sneakPeek.type != SneakContentType::music
               || (!in.hideOnClosed && in.sneakPeekStyle == SneakPeekStyle::standard));
}
