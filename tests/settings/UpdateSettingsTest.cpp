/*
 * Tests the update controls and the version label of the about pane. Most cases hand a fake
 * updater to the pane or its section, click real buttons and read back what reached the updater.
 * One case uses the packaged updater over an in-memory preference store, to compare what is shown
 * with what stays stored. Each updater is declared before the view that takes its address, so it
 * is destroyed after it.
 */
#include "core/PreferenceKeys.h"
#include "platform/linux/PackagedSoftwareUpdater.h"
#include "settings/AboutSettings.h"
#include "settings/UpdateSettings.h"
#include "tests/support/MemoryPreferenceBackend.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>

#include <gtest/gtest.h>

namespace UpdateSettingsTests {

// The setters write plain public fields, so a test can prepare a state before building a view and
// later read what a click wrote. Only setCanCheck announces a change.
class FakeUpdater final : public pelmora::SoftwareUpdater {
public:
    bool canCheck = true;
    bool checks = true;
    bool downloads = true;
    int checksAsked = 0;
    bool canCheckForUpdates() const override { return canCheck; }
    void checkForUpdates() override { ++checksAsked; }
    bool automaticallyChecksForUpdates() const override { return checks; }
    void setAutomaticallyChecksForUpdates(bool on) override { checks = on; }
    bool automaticallyDownloadsUpdates() const override { return downloads; }
    void setAutomaticallyDownloadsUpdates(bool on) override { downloads = on; }
    // Assigning canCheck directly would be silent. The field is set before the signal goes out, so
    // a slot that asks canCheckForUpdates() gets the new value.
    void setCanCheck(bool on)
    {
        canCheck = on;
        emit canCheckForUpdatesChanged(on);
    }
};

TEST(UpdateSettings, AutomaticDownloadsNeedAutomaticChecks)
{
    FakeUpdater updater;
    UpdaterSettingsView section(&updater);
    EXPECT_TRUE(section.autoDownload()->isEnabled());
    // Both flags start true. This one click must clear both in the updater, not just grey out the
    // second box.
    section.autoCheck()->click();
    EXPECT_FALSE(updater.checks);
    EXPECT_FALSE(updater.downloads);
    EXPECT_FALSE(section.autoDownload()->isChecked());
    EXPECT_FALSE(section.autoDownload()->isEnabled());
    section.autoCheck()->click();
    EXPECT_TRUE(updater.checks);
    EXPECT_FALSE(updater.downloads) << "stays off until the user turns it on";
    section.autoDownload()->click();
    EXPECT_TRUE(updater.downloads);
}

TEST(UpdateSettings, ShowingTheAboutPaneLeavesAutomaticChecksAsTheUserSetThem)
{
    FakeUpdater updater;
    updater.checks = false;
    updater.downloads = false;
    AboutSettings pane(&updater);
    pane.show();
    // Lets work queued by show() run first, so a late write to the updater would be caught too.
    QCoreApplication::processEvents();
    EXPECT_FALSE(updater.checks);
    EXPECT_FALSE(pane.updaterSettings()->autoCheck()->isChecked());
}

TEST(UpdateSettings, TheToolbarButtonFollowsTheFlagWhileTheSectionsButtonKeepsItsState)
{
    FakeUpdater updater;
    AboutSettings pane(&updater);
    auto *toolbar = pane.findChild<QPushButton *>(QStringLiteral("checkForUpdates"));
    QPushButton *checkNow = pane.updaterSettings()->checkNow();
    EXPECT_TRUE(toolbar->isEnabled());
    EXPECT_TRUE(checkNow->isEnabled());
    updater.setCanCheck(false);
    EXPECT_FALSE(toolbar->isEnabled());
    EXPECT_TRUE(checkNow->isEnabled());
    // A disabled QPushButton ignores click(), so this request counts only because the section's
    // button stayed enabled. The toolbar button needs the flag back on before its click: one
    // request from each makes 2.
    checkNow->click();
    updater.setCanCheck(true);
    toolbar->click();
    EXPECT_EQ(updater.checksAsked, 2);
}

TEST(UpdateSettings, ThePackagedUpdaterSaysItCannotCheckAndKeepsItsSettings)
{
    auto prefs = MemoryPreferenceBackend::makeStore();
    pelmora::PackagedSoftwareUpdater updater(prefs.get(), PreferenceKeys::automaticallyChecksForUpdates,
                                             PreferenceKeys::automaticallyDownloadsUpdates);
    EXPECT_TRUE(updater.automaticallyChecksForUpdates());
    EXPECT_FALSE(updater.automaticallyDownloadsUpdates());
    AboutSettings pane(&updater);
    EXPECT_FALSE(pane.findChild<QPushButton *>(QStringLiteral("checkForUpdates"))->isEnabled());
    EXPECT_FALSE(pane.updaterSettings()->checkNow()->isEnabled());
    auto *reason = pane.findChild<QLabel *>(QStringLiteral("updaterUnavailable"));
    // findChild gives null when no label has that name; the assertion ends the test before the
    // pointer is used.
    ASSERT_TRUE(reason);
    EXPECT_EQ(reason->text(), updater.unavailableReason());
    // The switches can do nothing either: disabled and shown off, saying why.
    UpdaterSettingsView *section = pane.updaterSettings();
    for (QAbstractButton *control : {static_cast<QAbstractButton *>(section->autoCheck()),
                                     static_cast<QAbstractButton *>(section->autoDownload()),
                                     static_cast<QAbstractButton *>(section->checkNow())}) {
        SCOPED_TRACE(control->objectName().toStdString());
        EXPECT_FALSE(control->isEnabled());
        EXPECT_EQ(control->toolTip(), updater.unavailableReason());
    }
    EXPECT_FALSE(section->autoCheck()->isChecked()) << "shown off";
    EXPECT_FALSE(section->autoDownload()->isChecked());
    // The click on a disabled box does nothing, so the store still holds true while the box shows
    // off.
    section->autoCheck()->click();
    EXPECT_TRUE(prefs->value(PreferenceKeys::automaticallyChecksForUpdates)) << "kept as stored";

    // An automatic download stored on shows off too, and stays stored.
    updater.setAutomaticallyDownloadsUpdates(true);
    // The first pane was built while downloads were stored off, so a second one is needed to start
    // from the stored true.
    AboutSettings again(&updater);
    EXPECT_FALSE(again.updaterSettings()->autoDownload()->isChecked());
    EXPECT_TRUE(prefs->value(PreferenceKeys::automaticallyChecksForUpdates));
    EXPECT_TRUE(prefs->value(PreferenceKeys::automaticallyDownloadsUpdates));
}

TEST(AboutPane, TheVersionComesFromTheBuildOrReadsOnePointZero)
{
    // The version is global to the process, so it is put back for later tests. The loop uses
    // EXPECT, which carries on after a failure and still reaches the restore.
    const QString saved = QCoreApplication::applicationVersion();
    for (const auto &[version, shown] : {std::pair{QString(), QStringLiteral("1.0")},
                                         std::pair{QStringLiteral("2.3.1"), QStringLiteral("2.3.1")}}) {
        QCoreApplication::setApplicationVersion(version);
        FakeUpdater updater;
        AboutSettings pane(&updater);
        EXPECT_EQ(pane.findChild<QLabel *>(QStringLiteral("version"))->text(), shown);
    }
    QCoreApplication::setApplicationVersion(saved);
}

} // namespace UpdateSettingsTests
