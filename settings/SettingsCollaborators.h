#pragma once

#include "shelf/sharing/QuickShareService.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

namespace pelmora {
class Clock;
class LaunchAtLogin;
class NotificationCenter;
class PreferenceStore;
class ScreenProvider;
} // namespace pelmora
class IslandCoordinator;


// The quick-share services the machine offers, as the Shelf pane needs them.
class QuickShareProviders : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~QuickShareProviders() override = default;
    virtual QList<QuickShareProvider> availableProviders() const = 0;
    // Looks for services again; availableProvidersChanged() says when the list is new.
    virtual void discoverProviders() = 0;

signals:
    void availableProvidersChanged();
};

// What the hub's settings page asks of the file search.
class FileSearchScopes {
public:
    virtual ~FileSearchScopes() = default;
    // Stops a running search and takes the search folders from the preferences again.
    virtual void updateSearchScopes() = 0;
    // Drops the pending search and the shown results.
    virtual void clear() = 0;
};

// Everything the settings window's panes read and drive besides the preferences. The
// optional ones may be null: their controls then show what they can.
struct SettingsCollaborators {
    pelmora::PreferenceStore *preferences = nullptr;
    // What the panes' transitions run on.
    pelmora::Clock *clock = nullptr;
    pelmora::NotificationCenter *notifications = nullptr;
    IslandCoordinator *coordinator = nullptr;
    pelmora::ScreenProvider *screens = nullptr;
    pelmora::LaunchAtLogin *launchAtLogin = nullptr;
    QuickShareProviders *quickShare = nullptr;
    FileSearchScopes *fileSearch = nullptr;
    // Whether the start-up probe found the system's now-playing source unusable.
    std::function<bool()> isNowPlayingDeprecated;
    // Ends the program the normal way.
    std::function<void()> quit;
};
