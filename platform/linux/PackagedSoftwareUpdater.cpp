/*
 * Answers a request for an update check with a logged explanation, and passes the two automatic
 * settings straight to the preference store. No copy of either is held here, so each read gives
 * what the store has at that moment.
 */
#include "platform/linux/PackagedSoftwareUpdater.h"

#include "platform/Diagnostics.h"

namespace pelmora {

// The store and both preference keys are kept by address, not copied, so they must outlive this
// object. The store is used without a null check.
PackagedSoftwareUpdater::PackagedSoftwareUpdater(PreferenceStore *preferences,
                                                 const StoredPreference<bool> &automaticChecks,
                                                 const StoredPreference<bool> &automaticDownloads, QObject *parent)
    : SoftwareUpdater(parent), m_preferences(preferences), m_automaticChecks(automaticChecks),
      m_automaticDownloads(automaticDownloads)
{
}

void PackagedSoftwareUpdater::checkForUpdates()
{
    // The buttons are disabled; a call that comes anyway is told why nothing happens.
    diag::warning(unavailableReason(), QStringLiteral("Updater"));
}

bool PackagedSoftwareUpdater::automaticallyChecksForUpdates() const
{
    return m_preferences->value(m_automaticChecks);
}

void PackagedSoftwareUpdater::setAutomaticallyChecksForUpdates(bool on)
{
    m_preferences->setValue(m_automaticChecks, on);
}

bool PackagedSoftwareUpdater::automaticallyDownloadsUpdates() const
{
    return m_preferences->value(m_automaticDownloads);
}

void PackagedSoftwareUpdater::setAutomaticallyDownloadsUpdates(bool on)
{
    m_preferences->setValue(m_automaticDownloads, on);
}

QString PackagedSoftwareUpdater::unavailableReason() const
{
    // Translated at each call; the same text goes into the log when a check is asked for.
    return tr("Pelmora Island 随系统的软件包一起更新，请使用系统的软件更新。");
}

} // namespace pelmora
