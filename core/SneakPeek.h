#pragma once

#include <QString>

// What a transient indicator shows. The integer values are the kinds' raw values.
enum class SneakContentType { brightness = 0, volume = 1, backlight = 2, music = 3, mic = 4, battery = 5, download = 6 };

enum class BrowserType { chromium, safari };

// The sneak peek: a short indicator of a level or an event below or inside the closed
// island. `icon` is a symbol name; empty means the view's default for the type.
struct SneakPeek {
    bool show = false;
    SneakContentType type = SneakContentType::music;
    double value = 0;
    QString icon;

    bool operator==(const SneakPeek &) const = default;
};

// The closed island widened into a live activity (battery, the playing track).
struct ExpandedItem {
    bool show = false;
    SneakContentType type = SneakContentType::battery;
    double value = 0;
    BrowserType browser = BrowserType::chromium;

    bool operator==(const ExpandedItem &) const = default;
};
