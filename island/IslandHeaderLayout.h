#pragma once

#include "core/SneakPeek.h"
#include "island/IslandStateTypes.h"

#include <QColor>
#include <QList>
#include <QString>

// What the open island's header holds, worked out from the state it reads. Pure.
struct IslandHeaderInputs {
    bool open = false;
    NotchViews currentView = NotchViews::home;
    bool isNotchPinned = false;
    SneakPeek sneakPeek;
    bool shelfHasItems = false;
    bool alwaysShowTabs = false;
    bool selectedScreenHasNotch = false;
    QColor accent = QColor(0x0a, 0x84, 0xff);
    // Preferences.
    bool vantelShelf = true;
    bool showMirror = false;
    bool showPinButton = true;
    bool systemHubEnabled = true;
    bool settingsIconInNotch = true;
    bool showBatteryIndicator = true;
    bool showOpenNotchHUD = true;
};

// What the open island's header shows and in which order, worked out from the preferences
// and the island's state without a display.
struct IslandHeaderLayout {
    enum class Item { mirror, pin, systemHub, settings, battery };
    struct Button {
        Item item = Item::mirror;
        QString icon;         // symbol name; empty for the battery glyph
        QColor fill;          // the 30 x 30 capsule behind the icon
        QColor iconColor;
        double rotation = 0;  // degrees
        bool small = false;   // small symbol scale, else medium
        QString toolTip;      // untranslated source text; empty for none
    };

    bool tabBarShown = false;
    bool fillerShown = false;    // the notch filler between the halves
    bool fillerBlack = false;    // a real notch on the selected screen
    double sidesOpacity = 0;     // tab group and trailing group
    double sidesBlur = 20;
    bool hudShown = false;       // the open island's HUD in place of the buttons
    QList<Button> buttons;       // in order, leading to trailing
};

IslandHeaderLayout islandHeaderLayout(const IslandHeaderInputs &in);

// Where the System Hub button goes from `current`: the System tab, or home from it.
NotchViews systemHubTarget(NotchViews current);
