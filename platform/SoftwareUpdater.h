#pragma once

#include <QObject>
#include <QString>

namespace pelmora {

// The program's software updater, as the settings and the tray menu see it: whether it
// can check now, a check on the user's request, and its two automatic settings.
class SoftwareUpdater : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SoftwareUpdater() override = default;

    virtual bool canCheckForUpdates() const = 0;
    // Checks now and tells the user what it found, in the updater's own way.
    virtual void checkForUpdates() = 0;

    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
    virtual bool automaticallyDownloadsUpdates() const = 0;
    virtual void setAutomaticallyDownloadsUpdates(bool on) = 0;

    // Why the updater cannot check, for the user; empty when it can, or has no reason to give.
    virtual QString unavailableReason() const { return {}; }

signals:
    void canCheckForUpdatesChanged(bool canCheck);
};

} // namespace pelmora
