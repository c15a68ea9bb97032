#pragma once

#include "platform/SoftwareUpdater.h"

#include <QGroupBox>
#include <QPointer>
#include <QPushButton>

#include <memory>

class QCheckBox;
class QLabel;

// Follows the updater's can-check flag: its value now, then every change.
class CheckForUpdatesViewModel : public QObject {
    Q_OBJECT
public:
    explicit CheckForUpdatesViewModel(pelmora::SoftwareUpdater *updater, QObject *parent = nullptr);
    bool canCheckForUpdates() const { return m_canCheck; }

signals:
    void canCheckForUpdatesChanged(bool canCheck);

private:
    bool m_canCheck = false;
};

// "检查更新": asks the updater to check now; enabled while the updater can check.
class CheckForUpdatesView : public QPushButton {
    Q_OBJECT
public:
    explicit CheckForUpdatesView(pelmora::SoftwareUpdater *updater, QWidget *parent = nullptr);
    CheckForUpdatesViewModel *viewModel() const { return m_vm; }

private:
    CheckForUpdatesViewModel *m_vm;
};

// The section "软件更新": the updater's two automatic settings and a button that checks
// now. The switches start from the updater's settings when the section is made; the
// button's state is the can-check flag as it was then. When the updater cannot check, the
// section says why.
class UpdaterSettingsView : public QGroupBox {
    Q_OBJECT
public:
    explicit UpdaterSettingsView(pelmora::SoftwareUpdater *updater, QWidget *parent = nullptr);

    QCheckBox *autoCheck() const { return m_autoCheck; }
    QCheckBox *autoDownload() const { return m_autoDownload; }
    QPushButton *checkNow() const { return m_checkNow; }

private:
    pelmora::SoftwareUpdater *m_updater;
    QCheckBox *m_autoCheck;
    QCheckBox *m_autoDownload;
    QPushButton *m_checkNow;
};

// An updater that is not running: it cannot check and keeps its settings in memory. What the
// About pane works with when the program handed the settings no updater.
class IdleSoftwareUpdater final : public pelmora::SoftwareUpdater {
    Q_OBJECT
public:
    using SoftwareUpdater::SoftwareUpdater;
    bool canCheckForUpdates() const override { return false; }
    void checkForUpdates() override {}
    bool automaticallyChecksForUpdates() const override { return m_checks; }
    void setAutomaticallyChecksForUpdates(bool on) override { m_checks = on; }
    bool automaticallyDownloadsUpdates() const override { return m_downloads; }
    void setAutomaticallyDownloadsUpdates(bool on) override { m_downloads = on; }

private:
    bool m_checks = false;
    bool m_downloads = false;
};
