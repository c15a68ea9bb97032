#pragma once

#include "platform/PowerSupply.h"

#include <QDBusConnection>

class QDBusMessage;
class QDBusPendingCallWatcher;

namespace pelmora {

// Low-power mode as power-profiles-daemon has it on the system bus: on while its active
// profile is "power-saver". The daemon answers under its current name
// (org.freedesktop.UPower.PowerProfiles) and, in older releases, under net.hadess.PowerProfiles;
// both are followed, each signal only from its name's owner. A daemon that is not running is
// not started for this and reads as off; one that starts or stops later is followed.
class PowerProfilesLowPowerMode final : public LowPowerMode {
    Q_OBJECT
public:
    // Asks the daemon once, at once (a short wait at most), so that the first reading of
    // the battery already holds the mode; later answers come without waiting.
    explicit PowerProfilesLowPowerMode(QDBusConnection systemBus, QObject *parent = nullptr);
    ~PowerProfilesLowPowerMode() override;

    bool isEnabled() const override { return m_enabled; }
    // The profile last heard; empty while no daemon answers.
    QString activeProfile() const { return m_profile; }

private slots:
    void onPropertiesChanged(const QDBusMessage &message);

private:
    void readAsync(int service);
    void setProfile(const QString &profile);

    QDBusConnection m_bus;
    QString m_profile;
    bool m_enabled = false;
};

} // namespace pelmora
