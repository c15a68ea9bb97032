#pragma once

#include "island/IslandStateTypes.h"
#include "core/SneakPeek.h"
#include "core/PreferenceEnums.h"

#include <QRectF>
#include <QSizeF>

// Everything the island's root view derives from the state it reads, as plain numbers,
// so that it can be checked without a display.
struct IslandContentInputs {
    NotchState notchState = NotchState::closed;
    QSizeF notchSize;               // the view model's current size
    QSizeF closedNotchSize;         // W by the closed height
    double effectiveClosedHeight = 0; // H: 0 while giving way on a screen without a notch
    double menuBarGap = 0;
    bool hideOnClosed = false;
    SneakPeek sneakPeek;
    ExpandedItem expandingView;
    bool helloAnimationRunning = false;
    bool musicLiveActivityEnabled = true;
    bool isPlaying = false;
    bool isPlayerIdle = true;
    bool isHovering = false;
    double gestureProgress = 0;
    // A wheel pushes the island while the pointer rests: it fades but keeps its size, so as
    // not to shrink away from under the pointer (and the rest of the wheel's turn with it).
    bool gestureKeepsSize = false;
    // preferences
    bool cornerRadiusScaling = true;
    bool enableShadow = true;
    bool showPowerStatusNotifications = true;
    bool showNotHumanFace = false;
    SneakPeekStyle sneakPeekStyle = SneakPeekStyle::standard;
    double openNotchWidth = 510;
    double openNotchHeight = 180;
    // The size the top row asks for (its content, before the island's paddings).
    QSizeF topRowSize;
};

// What the island's root view draws, worked out from its inputs: the corner radii and
// paddings, the gesture's scale and fade, the shadow, and where the island, the gap strip
// and the content sit in the window.
struct IslandContentLayout {
    double topCornerRadius = 6;
    double bottomCornerRadius = 14;
    double gestureScale = 1;
    double gestureOpacity = 1;
    double horizontalPadding = 14;  // each side, inside the black
    double edgePadding = 0;         // leading, trailing and bottom, inside the black, while open
    double givingWayPadding = 0;    // below the island, outside the black
    bool shadowVisible = false;
    double shadowOpacity = 0;       // of black
    double shadowRadius = 6;
    double closedContentWidth = 0;
    bool topRowFixedSize = false;
    bool showsTabContent = false;
    // Geometry in the window (device-independent pixels, origin top left), before the
    // gesture scale, which is anchored at the top centre of the window.
    QRectF islandRect;              // the black island
    QRectF gapStrip;                // the menu-bar gap strip; empty when there is none
    QRectF contentRect;             // inside the paddings: top row over tab content
    QSizeF windowSize;              // openNotchWidth by openNotchHeight + 20
};

IslandContentLayout layoutIslandContent(const IslandContentInputs &in);

// Whether the closed top row is laid out at the size it asks for (a sneak peek hangs below
// it) rather than at the size offered.
bool topRowTakesIdealSize(const IslandContentInputs &in);
