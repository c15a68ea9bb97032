#pragma once

#include "platform/PreferenceStore.h"
#include "platform/SoftwareUpdater.h"

namespace pelmora {

// The updater of a program that the distribution's packages update: it never checks by
// itself and says so. Its two automatic settings are kept in the preference store under the
// keys it is given, so the settings still show what the user chose.
class PackagedSoftwareUpdater final : public SoftwareUpdater {
    Q_OBJECT
public:
    PackagedSoftwareUpdater(PreferenceStore *preferences, const StoredPreference<bool> &automaticChecks,
                            const StoredPreference<bool> &automaticDownloads, QObject *parent = nullptr);

    bool canCheckForUpdates() const override { return false; }
    void checkForUpdates() override;
    bool automaticallyChecksForUpdates() const override;
    void setAutomaticallyChecksForUpdates(bool on) override;
    bool automaticallyDownloadsUpdates() const override;
    void setAutomaticallyDownloadsUpdates(bool on) override;
    QString unavailableReason() const override;

private:
    PreferenceStore *m_preferences;
    const StoredPreference<bool> &m_automaticChecks;
    const StoredPreference<bool> &m_automaticDownloads;
};

} // namespace pelmora
