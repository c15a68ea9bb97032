#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace pelmora {

// What a session says about its icon theme, in the order it is believed.
struct IconThemeSources {
    // Qt's platform theme's choice: empty or "hicolor" (its fallback) is no choice.
    QString platformTheme;
    // XSETTINGS Net/IconThemeName, which every XSETTINGS daemon publishes (GNOME, Xfce,
    // MATE, Cinnamon, LXDE, xsettingsd).
    QString xsettings;
    // GSettings org.gnome.desktop.interface icon-theme.
    QString gsettings;
    // Where themes are installed (QIcon::themeSearchPaths()).
    QStringList searchPaths;
};

// The first named theme that is installed; else Adwaita or breeze when installed; else empty.
QString chooseIconTheme(const IconThemeSources &sources);

// Follows the desktop's icon theme: Qt's platform theme when it chose one, otherwise what
// XSETTINGS or GSettings name, otherwise an installed Adwaita or breeze, so that files show
// their type icons outside Plasma and GNOME too (Qt alone would only look in hicolor).
// Returns the theme set; empty leaves Qt's as it was. GUI thread, once the application exists.
//
// GSettings is read through its command-line tool, a child process, whose answer is waited
// for. With `later`, the theme chosen without it is set now, and the question is handed to
// `later`, which asks it when it suits the caller (the island: once it shows); the theme
// GSettings names, if it differs and is installed, takes over when the answer comes.
using AskLater = std::function<void(std::function<void()> ask)>;
QString followDesktopIconTheme(const AskLater &later = {});

} // namespace pelmora
