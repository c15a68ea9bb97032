#include "core/PreferenceKeys.h"
#include "island/IslandCoordinator.h"
#include "settings/SystemHubSettings.h"
#include "tests/settings/SettingsWorld.h"
#include "tests/support/PumpEvents.h"

#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace SystemHubSettingsTests {
QStringList list(std::initializer_list<const char *> ids)
{
    QStringList l;
    for (const char *id : ids)
        l << QString::fromLatin1(id);
    return l;
}
TEST(SystemHubSettings, GaugeRulesAllowAtMostTwoAndAtLeastOne)
{
    struct Case {
        QStringList before;
        const char *id;
        bool on;
        std::optional<QStringList> after;
    } cases[] = {
        {list({"cpu"}), "disk", true, list({"cpu", "disk"})},
        {list({"cpu", "memory"}), "disk", true, std::nullopt},
        {list({"cpu", "memory"}), "memory", false, list({"cpu"})},
        {list({"cpu"}), "cpu", false, std::nullopt},
        {list({}), "apps", true, list({"apps"})},
        {list({"cpu", "cpu", "memory"}), "cpu", false, list({"memory"})},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SystemHubSettings::gaugesAfter(c.before, QString::fromLatin1(c.id), c.on), c.after)
            << c.before.join(',').toStdString() << " " << c.id << " " << c.on;
}

TEST(SystemHubSettings, GaugeTogglesDimAndRefuseWhatTheRulesForbid)
{
    SettingsWorld world;
    SystemHubSettings page(world.collaborators());
    const auto gauge = [&](const char *id) { return child<QCheckBox>(&page, QString::fromLatin1(id)); };
    const auto opacity = [&](const char *id) {
        return static_cast<QGraphicsOpacityEffect *>(gauge(id)->graphicsEffect())->opacity();
    };
    for (const char *id : {"disk", "apps", "network"}) {
        EXPECT_FALSE(gauge(id)->isEnabled()) << id;
        EXPECT_DOUBLE_EQ(opacity(id), 0.4);
    }
    EXPECT_DOUBLE_EQ(opacity("cpu"), 1.0);
    gauge("memory")->click();
    EXPECT_EQ(world.prefs->value(PreferenceKeys::systemHubEnabledGauges), list({"cpu"}));
    for (const char *id : {"disk", "apps", "network"})
        EXPECT_TRUE(gauge(id)->isEnabled()) << id;
    gauge("cpu")->click();
    EXPECT_TRUE(gauge("cpu")->isChecked()) << "the last gauge stays";
    EXPECT_EQ(world.prefs->value(PreferenceKeys::systemHubEnabledGauges), list({"cpu"}));
    gauge("network")->click();
    EXPECT_EQ(world.prefs->value(PreferenceKeys::systemHubEnabledGauges), list({"cpu", "network"}));

    // Without gauges their rows, footer and refresh section go; the list stays.
    child<QCheckBox>(&page, QStringLiteral("systemHubShowGauges"))->click();
    EXPECT_TRUE(gauge("cpu")->isHidden());
    EXPECT_TRUE(child<QPushButton>(&page, QStringLiteral("refresh1"))->isHidden() ||
                !child<QPushButton>(&page, QStringLiteral("refresh1"))->isVisibleTo(&page));
    EXPECT_EQ(world.prefs->value(PreferenceKeys::systemHubEnabledGauges), list({"cpu", "network"}));
}

TEST(SystemHubSettings, CustomPathsAreTrimmedKeptOnceAndRemovedEverywhere)
{
    SettingsWorld world;
    SystemHubSettings page(world.collaborators());
    QLineEdit *field = page.newPathField();
    EXPECT_FALSE(page.addButton()->isEnabled());
    field->setText(QStringLiteral(" \t "));
    EXPECT_FALSE(page.addButton()->isEnabled());
    field->setText(QStringLiteral("  ~/Projects\t "));
    EXPECT_TRUE(page.addButton()->isEnabled());
    page.addButton()->click();
    EXPECT_EQ(world.prefs->value(PreferenceKeys::systemHubSearchCustomPaths), QStringList{QStringLiteral("~/Projects")});
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(world.fileSearch.scopeUpdates, 1);

    field->setText(QStringLiteral("~/Projects "));
    page.addButton()->click();
    EXPECT_EQ(world.prefs->value(PreferenceKeys::systemHubSearchCustomPaths).size(), 1);
    EXPECT_EQ(field->text(), QStringLiteral("~/Projects ")) << "the typed text stays";
    EXPECT_EQ(world.fileSearch.scopeUpdates, 1);

    world.prefs->setValue(PreferenceKeys::systemHubSearchCustomPaths,
                          QStringList{QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/a")});
    EXPECT_EQ(page.findChildren<QWidget *>(QStringLiteral("pathRow")).size(), 3);
    page.findChildren<QPushButton *>(QStringLiteral("removePath")).first()->click();
    EXPECT_EQ(world.prefs->value(PreferenceKeys::systemHubSearchCustomPaths), QStringList{QStringLiteral("/b")});
    EXPECT_EQ(world.fileSearch.scopeUpdates, 2);
    QCoreApplication::processEvents(); // the removed rows go
}

TEST(SystemHubSettings, ChangesPokeTheFileSearchAndTheIsland)
{
    SettingsWorld world;
    world.coordinator->setCurrentView(NotchViews::system);
    SystemHubSettings page(world.collaborators());
    EXPECT_EQ(world.fileSearch.scopeUpdates, 0) << "opening the page changes nothing";
    for (const char *scope : {"systemHubSearchFullDisk", "systemHubSearchInHome", "systemHubSearchOnDesktop"})
        child<QCheckBox>(&page, QString::fromLatin1(scope))->click();
    EXPECT_EQ(world.fileSearch.scopeUpdates, 3);
    child<QCheckBox>(&page, QStringLiteral("systemHubFuzzySearch"))->click();
    EXPECT_EQ(world.fileSearch.clears, 1);

    auto *enabled = child<QCheckBox>(&page, QStringLiteral("systemHubEnabled"));
    enabled->click();
    EXPECT_EQ(world.coordinator->currentView(), NotchViews::home);
    EXPECT_FALSE(child<QCheckBox>(&page, QStringLiteral("systemHubFuzzySearch"))->isVisibleTo(&page));
    EXPECT_TRUE(enabled->isVisibleTo(&page));

    // Off while another tab shows: the tab stays.
    enabled->click();
    world.coordinator->setCurrentView(NotchViews::shelf);
    enabled->click();
    EXPECT_EQ(world.coordinator->currentView(), NotchViews::shelf);
}

// On a shown page the sections that come and go with the hub slide: their height and
// opacity follow the 0.2 s ease-in-out, and once out they are hidden with no fade left on.
TEST(SystemHubSettings, SectionsSlideInAndOutWhileThePageShows)
{
    SettingsWorld world;
    SystemHubSettings page(world.collaborators());
    page.resize(520, 900);
    page.show();
    drainEventLoop();
    QWidget *fuzzy = child<QCheckBox>(&page, QStringLiteral("systemHubFuzzySearch"))->parentWidget()->parentWidget();
    const int fullHeight = fuzzy->height();
    ASSERT_GT(fullHeight, 20);
    const int atRest = world.clock.pendingTimers();
    const auto fade = [](QWidget *w) { return qobject_cast<QGraphicsOpacityEffect *>(w->graphicsEffect()); };

    child<QCheckBox>(&page, QStringLiteral("systemHubEnabled"))->click();
    EXPECT_TRUE(page.isSliding());
    EXPECT_TRUE(fuzzy->isVisible()) << "gone at once";
    // Stopped on a frame a little before half-way: what is drawn is what it reports.
    world.clock.advance(std::chrono::milliseconds(96));
    drainEventLoop();
    const double share = page.shownShare(fuzzy);
    EXPECT_GT(share, 0.5);
    EXPECT_LT(share, 0.6);
    EXPECT_NEAR(fuzzy->height(), share * fullHeight, 1);
    ASSERT_NE(fade(fuzzy), nullptr);
    EXPECT_NEAR(fade(fuzzy)->opacity(), share, 1e-3);
    world.clock.advance(SystemHubSettings::slideDuration - std::chrono::milliseconds(96));
    EXPECT_FALSE(fuzzy->isVisible());
    EXPECT_EQ(fuzzy->graphicsEffect(), nullptr);
    world.clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(world.clock.pendingTimers(), atRest) << "still ticking at rest";

    // Back in: slow at first, then its own height again.
    child<QCheckBox>(&page, QStringLiteral("systemHubEnabled"))->click();
    world.clock.advance(SystemHubSettings::slideDuration / 10);
    EXPECT_GT(page.shownShare(fuzzy), 0);
    EXPECT_LT(page.shownShare(fuzzy), 0.05);
    world.clock.advance(SystemHubSettings::slideDuration);
    drainEventLoop();
    EXPECT_TRUE(fuzzy->isVisible());
    EXPECT_EQ(fuzzy->height(), fullHeight);
    EXPECT_EQ(world.clock.pendingTimers(), atRest);

    // A dimmed gauge row slides without losing its dimming.
    QCheckBox *disk = child<QCheckBox>(&page, QStringLiteral("disk"));
    child<QCheckBox>(&page, QStringLiteral("systemHubShowGauges"))->click();
    world.clock.advance(std::chrono::milliseconds(96));
    drainEventLoop();
    EXPECT_LT(disk->height(), disk->sizeHint().height() * 0.6);
    EXPECT_GT(disk->height(), disk->sizeHint().height() * 0.4);
    ASSERT_NE(fade(disk), nullptr);
    EXPECT_DOUBLE_EQ(fade(disk)->opacity(), 0.4);
    world.clock.advance(SystemHubSettings::slideDuration);
    EXPECT_FALSE(disk->isVisible());
    EXPECT_DOUBLE_EQ(fade(disk)->opacity(), 0.4);
}

TEST(SystemHubSettings, ResultLimitAndRefreshShowWhatIsStored)
{
    SettingsWorld world;
    SystemHubSettings page(world.collaborators());
    auto *limit = child<PreferenceSlider>(&page, QStringLiteral("systemHubMaxResults"));
    EXPECT_EQ(limit->titleText(), QStringLiteral("50 条"));
    QSet<int> values;
    for (int position = limit->slider()->minimum(); position <= limit->slider()->maximum(); ++position) {
        limit->slider()->setValue(position);
        values.insert(world.prefs->value(PreferenceKeys::systemHubMaxResults));
    }
    EXPECT_EQ(values.size(), 19);
    EXPECT_TRUE(values.contains(20) && values.contains(200) && !values.contains(25));
    world.prefs->setValue(PreferenceKeys::systemHubMaxResults, -5);
    EXPECT_EQ(limit->titleText(), QStringLiteral("20 条"));
    EXPECT_EQ(limit->slider()->value(), 0);

    EXPECT_TRUE(child<QPushButton>(&page, QStringLiteral("refresh2"))->isChecked());
    child<QPushButton>(&page, QStringLiteral("refresh5"))->click();
    EXPECT_DOUBLE_EQ(world.prefs->value(PreferenceKeys::systemHubMonitorRefresh), 5.0);
    world.prefs->setValue(PreferenceKeys::systemHubMonitorRefresh, 3.0);
    for (const char *name : {"refresh1", "refresh2", "refresh5"})
        EXPECT_FALSE(child<QPushButton>(&page, QString::fromLatin1(name))->isChecked()) << name;
}

} // namespace SystemHubSettingsTests
