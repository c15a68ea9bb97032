/*
 * Checks the settings pane of the system hub: which gauges may be switched, how search paths are
 * added and removed, what changes store and whom they notify, and how sections slide. Most tests
 * build the pane alone on a SettingsWorld, click child widgets found by object name, and read the
 * outcome from world.prefs, the coordinator or the fake file search's counters, which add up over
 * a test. Slides run on world.clock, so a test advances time by hand to stop on a chosen frame,
 * then drains the event loop before it looks at heights and painting. One test puts the pane into
 * the whole settings window instead.
 */
#include "core/PreferenceKeys.h"
#include "island/IslandCoordinator.h"
#include "settings/SettingsView.h"
#include "settings/SettingsWindowController.h"
#include "settings/SystemHubSettings.h"
#include "tests/support/SettingsWorld.h"
#include "tests/support/PumpEvents.h"

#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace SystemHubSettingsTests {
// Keeps order and duplicates, since the stored gauge lists are compared exactly.
QStringList list(std::initializer_list<const char *> ids)
{
    QStringList l;
    for (const char *id : ids)
        l << QString::fromLatin1(id);
    return l;
}
TEST(SystemHubSettings, GaugeRulesAllowAtMostTwoAndAtLeastOne)
{
    // An empty `after` means the change is refused. Taking cpu from cpu, cpu, memory drops both
    // copies and leaves memory, which is allowed; taking it from cpu alone would leave none and is
    // refused.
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
    const auto gauge = [&](const char *id) { return child<GaugeToggle>(&page, QString::fromLatin1(id)); };
    const auto opacity = [&](const char *id) { return gauge(id)->opacity(); };
    // The store starts with cpu and memory on, which is the limit of two, so the other three are
    // disabled.
    for (const char *id : {"disk", "apps", "network"}) {
        EXPECT_FALSE(gauge(id)->isEnabled()) << id;
        EXPECT_DOUBLE_EQ(opacity(id), 0.4);
    }
    EXPECT_DOUBLE_EQ(opacity("cpu"), 1.0);
    // Dimmed as drawn.
    page.resize(520, 900);
    // Kept to compare with the same gauge once enabled: opacity() alone would not prove that the
    // drawing changes.
    const QImage dimmed = gauge("disk")->grab().toImage();
    // Switching memory off frees one place, and with it all three refused gauges become available
    // at once.
    gauge("memory")->click();
    EXPECT_EQ(world.prefs->value(PreferenceKeys::systemHubEnabledGauges), list({"cpu"}));
    for (const char *id : {"disk", "apps", "network"}) {
        EXPECT_TRUE(gauge(id)->isEnabled()) << id;
        EXPECT_DOUBLE_EQ(opacity(id), 1.0);
    }
    EXPECT_NE(gauge("disk")->grab().toImage(), dimmed);
    // A click normally flips a check box by itself, so the box is checked as well as the stored
    // list: after a refusal both must still say cpu is on.
    gauge("cpu")->click();
    EXPECT_TRUE(gauge("cpu")->isChecked()) << "the last gauge stays";
    EXPECT_EQ(world.prefs->value(PreferenceKeys::systemHubEnabledGauges), list({"cpu"}));
    // A newly chosen gauge goes to the end of the list.
    gauge("network")->click();
    EXPECT_EQ(world.prefs->value(PreferenceKeys::systemHubEnabledGauges), list({"cpu", "network"}));

    // Without gauges their rows, footer and refresh section go; the list stays.
    child<QCheckBox>(&page, QStringLiteral("systemHubShowGauges"))->click();
    // The page is never shown here, so isVisible() would be false for every child. isHidden()
    // tells what was hidden on purpose.
    EXPECT_TRUE(gauge("cpu")->isHidden());
    // The button may be hidden itself or through the section around it; isVisibleTo() also sees a
    // hidden parent.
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
    // Blanks and tabs alone count as no path.
    field->setText(QStringLiteral(" \t "));
    EXPECT_FALSE(page.addButton()->isEnabled());
    field->setText(QStringLiteral("  ~/Projects\t "));
    EXPECT_TRUE(page.addButton()->isEnabled());
    page.addButton()->click();
    EXPECT_EQ(world.prefs->value(PreferenceKeys::systemHubSearchCustomPaths), QStringList{QStringLiteral("~/Projects")});
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(world.fileSearch.scopeUpdates, 1);

    // Trimmed, this is the path already stored, so nothing is added and the search is not told
    // again.
    field->setText(QStringLiteral("~/Projects "));
    page.addButton()->click();
    EXPECT_EQ(world.prefs->value(PreferenceKeys::systemHubSearchCustomPaths).size(), 1);
    EXPECT_EQ(field->text(), QStringLiteral("~/Projects ")) << "the typed text stays";
    EXPECT_EQ(world.fileSearch.scopeUpdates, 1);

    // Written straight to the store, past the add button, so a path can be there twice. The page
    // follows with one row for each entry, and the search scope count stays at 1.
    world.prefs->setValue(PreferenceKeys::systemHubSearchCustomPaths,
                          QStringList{QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/a")});
    EXPECT_EQ(page.findChildren<QWidget *>(QStringLiteral("pathRow")).size(), 3);
    // Removal goes by path, not by row: removing /a from /a, /b, /a leaves only /b. The count
    // rises from 1 to 2, one update for both entries.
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
    // Filling the boxes from the store must not pass for a user's change.
    EXPECT_EQ(world.fileSearch.scopeUpdates, 0) << "opening the page changes nothing";
    for (const char *scope : {"systemHubSearchFullDisk", "systemHubSearchInHome", "systemHubSearchOnDesktop"})
        child<QCheckBox>(&page, QString::fromLatin1(scope))->click();
    EXPECT_EQ(world.fileSearch.scopeUpdates, 3);
    // Fuzzy search changes how names match, not where to look, so the results are cleared and the
    // scope is left alone.
    child<QCheckBox>(&page, QStringLiteral("systemHubFuzzySearch"))->click();
    EXPECT_EQ(world.fileSearch.clears, 1);

    auto *enabled = child<QCheckBox>(&page, QStringLiteral("systemHubEnabled"));
    // The hub starts switched on, so this click turns it off, and the island has to leave the
    // System tab, which is about to go.
    enabled->click();
    EXPECT_EQ(world.coordinator->currentView(), NotchViews::home);
    EXPECT_FALSE(child<QCheckBox>(&page, QStringLiteral("systemHubFuzzySearch"))->isVisibleTo(&page));
    EXPECT_TRUE(enabled->isVisibleTo(&page));

    // Off while another tab shows: the tab stays.
    enabled->click();
    // The click just before turned the hub on again; the next one turns it off with the shelf
    // showing.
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
    // The page has to be shown for a slide; in the tests above, sections of an unshown page vanish
    // without the clock moving.
    page.show();
    drainEventLoop();
    // The widget two levels above the check box is the one that slides.
    QWidget *fuzzy = child<QCheckBox>(&page, QStringLiteral("systemHubFuzzySearch"))->parentWidget()->parentWidget();
    const int fullHeight = fuzzy->height();
    ASSERT_GT(fullHeight, 20);
    // The timers pending at rest are the baseline, so the checks below need not assume there are
    // none.
    const int atRest = world.clock.pendingTimers();
    const auto fade = [](QWidget *w) { return qobject_cast<QGraphicsOpacityEffect *>(w->graphicsEffect()); };

    child<QCheckBox>(&page, QStringLiteral("systemHubEnabled"))->click();
    EXPECT_TRUE(page.isSliding());
    EXPECT_TRUE(fuzzy->isVisible()) << "gone at once";
    // Stopped on a frame a little before half-way: what is drawn is what it reports.
    world.clock.advance(std::chrono::milliseconds(96));
    drainEventLoop();
    // 96 of 200 ms is 0.48 of the way, so a little over half of the section is still shown.
    const double share = page.shownShare(fuzzy);
    EXPECT_GT(share, 0.5);
    EXPECT_LT(share, 0.6);
    // Heights are whole pixels, hence the tolerance of 1.
    EXPECT_NEAR(fuzzy->height(), share * fullHeight, 1);
    ASSERT_NE(fade(fuzzy), nullptr);
    EXPECT_NEAR(fade(fuzzy)->opacity(), share, 1e-3);
    // The remaining 104 ms end exactly at the slide's duration, so the section must be gone by
    // then and not a frame later.
    world.clock.advance(SystemHubSettings::slideDuration - std::chrono::milliseconds(96));
    EXPECT_FALSE(fuzzy->isVisible());
    EXPECT_EQ(fuzzy->graphicsEffect(), nullptr);
    // A timer that kept arming itself would still be pending after this second.
    world.clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(world.clock.pendingTimers(), atRest) << "still ticking at rest";

    // Back in: slow at first, then its own height again.
    child<QCheckBox>(&page, QStringLiteral("systemHubEnabled"))->click();
    // A tenth of the time is 20 ms. A linear slide would show 0.1 by now; the eased one has
    // started but stays under 0.05.
    world.clock.advance(SystemHubSettings::slideDuration / 10);
    EXPECT_GT(page.shownShare(fuzzy), 0);
    EXPECT_LT(page.shownShare(fuzzy), 0.05);
    world.clock.advance(SystemHubSettings::slideDuration);
    drainEventLoop();
    EXPECT_TRUE(fuzzy->isVisible());
    // The height set for the slide must not stick once it ends.
    EXPECT_EQ(fuzzy->height(), fullHeight);
    EXPECT_EQ(world.clock.pendingTimers(), atRest);

    // A dimmed gauge row slides and fades without losing its dimming.
    GaugeToggle *disk = child<GaugeToggle>(&page, QStringLiteral("disk"));
    child<QCheckBox>(&page, QStringLiteral("systemHubShowGauges"))->click();
    world.clock.advance(std::chrono::milliseconds(96));
    drainEventLoop();
    EXPECT_LT(disk->height(), disk->sizeHint().height() * 0.6);
    EXPECT_GT(disk->height(), disk->sizeHint().height() * 0.4);
    ASSERT_NE(fade(disk), nullptr);
    EXPECT_NEAR(fade(disk)->opacity(), page.shownShare(disk), 1e-3);
    // opacity() is the gauge's own dimming and stays 0.4 while the slide's fade changes beside it.
    // It also outlasts the fade, so it does not depend on a graphics effect.
    EXPECT_DOUBLE_EQ(disk->opacity(), 0.4);
    world.clock.advance(SystemHubSettings::slideDuration);
    EXPECT_FALSE(disk->isVisible());
    EXPECT_EQ(disk->graphicsEffect(), nullptr);
    EXPECT_DOUBLE_EQ(disk->opacity(), 0.4);
}

// Switching the hub off and on again in the settings window, while the island shows the
// System tab: every frame of the sections going and coming (the dimmed gauge rows among
// them) paints without a warning.
TEST(SystemHubSettings, SlidingSectionsPaintWithoutWarnings)
{
    SettingsWorld world;
    world.coordinator->setCurrentView(NotchViews::system);
    SettingsWindowController controller(world.collaborators());
    controller.showWindow();
    controller.settingsView()->setSelectedTab(QStringLiteral("SystemHub"));
    auto *page = qobject_cast<SystemHubSettings *>(controller.settingsView()->currentPane());
    ASSERT_TRUE(page);
    // Only what is in view gets painted, so a tall window lets more of the sections take part.
    controller.settingsView()->window()->resize(900, 1400);
    drainEventLoop();

    // Static because a message handler is a plain function pointer and its lambda can capture
    // nothing. It outlives the test, so a repeated run has to clear it.
    static QStringList warnings;
    warnings.clear();
    // Installed after the window is set up, so only messages from the slides count. The handler
    // serves the whole process: nothing before its restoring may return early.
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &, const QString &text) {
            if (type != QtDebugMsg && type != QtInfoMsg)
                warnings.append(text);
        });
    // No widget wears an effect inside another's: the toolkit cannot paint that.
    QStringList nested;
    // Climbs from each widget with an effect towards the page and notes every ancestor that has
    // one too, as the inner object's name, `<` and the outer class. The page itself is not looked
    // at.
    const auto findNested = [&] {
        for (QWidget *w : page->findChildren<QWidget *>()) {
            if (!w->graphicsEffect())
                continue;
            for (QWidget *up = w->parentWidget(); up && up != page; up = up->parentWidget())
                if (up->graphicsEffect())
                    nested.append(w->objectName() + u'<' + up->metaObject()->className());
        }
    };
    auto *enabled = child<QCheckBox>(page, QStringLiteral("systemHubEnabled"));
    auto *showGauges = child<QCheckBox>(page, QStringLiteral("systemHubShowGauges"));
    // The first pass switches the hub off, the second on again. Five quarters of the duration make
    // 250 ms for a 200 ms slide, so the last frame is looked at after its end.
    for (int pass = 0; pass < 2; ++pass) {
        enabled->click();
        for (int frame = 0; frame < 5; ++frame) {
            world.clock.advance(SystemHubSettings::slideDuration / 4);
            drainEventLoop();
            findNested();
        }
    }
    // Sections that go while their gauge rows still slide: the rows' fades and the
    // section's never hold one another.
    showGauges->click();
    // Only a quarter in, the gauge rows are still sliding when the hub goes off.
    world.clock.advance(SystemHubSettings::slideDuration / 4);
    enabled->click();
    for (int frame = 0; frame < 5; ++frame) {
        world.clock.advance(SystemHubSettings::slideDuration / 4);
        drainEventLoop();
        findNested();
    }
    // Both switches go back on, and twice the duration lets both slides finish, so the page is at
    // rest for the last checks.
    enabled->click();
    showGauges->click();
    world.clock.advance(SystemHubSettings::slideDuration * 2);
    drainEventLoop();
    qInstallMessageHandler(previous);
    EXPECT_EQ(warnings, QStringList());
    EXPECT_EQ(nested, QStringList());
    EXPECT_FALSE(page->isSliding());
    EXPECT_TRUE(child<QCheckBox>(page, QStringLiteral("disk"))->isVisible());
}

TEST(SystemHubSettings, ResultLimitAndRefreshShowWhatIsStored)
{
    SettingsWorld world;
    SystemHubSettings page(world.collaborators());
    auto *limit = child<PreferenceSlider>(&page, QStringLiteral("systemHubMaxResults"));
    EXPECT_EQ(limit->titleText(), QStringLiteral("50 条"));
    // The slider's positions are not the limits themselves, so each position is set in turn and
    // the stored limits are gathered. 20 to 200 in tens makes (200 - 20) / 10 + 1 = 19.
    QSet<int> values;
    for (int position = limit->slider()->minimum(); position <= limit->slider()->maximum(); ++position) {
        limit->slider()->setValue(position);
        values.insert(world.prefs->value(PreferenceKeys::systemHubMaxResults));
    }
    EXPECT_EQ(values.size(), 19);
    EXPECT_TRUE(values.contains(20) && values.contains(200) && !values.contains(25));
    // A stored limit below the range is shown as the lowest one, 20, at position 0.
    world.prefs->setValue(PreferenceKeys::systemHubMaxResults, -5);
    EXPECT_EQ(limit->titleText(), QStringLiteral("20 条"));
    EXPECT_EQ(limit->slider()->value(), 0);

    EXPECT_TRUE(child<QPushButton>(&page, QStringLiteral("refresh2"))->isChecked());
    child<QPushButton>(&page, QStringLiteral("refresh5"))->click();
    EXPECT_DOUBLE_EQ(world.prefs->value(PreferenceKeys::systemHubMonitorRefresh), 5.0);
    // No button stands for 3 seconds, so none may look chosen, not even the nearest; the 5 clicked
    // before has to be cleared.
    world.prefs->setValue(PreferenceKeys::systemHubMonitorRefresh, 3.0);
    for (const char *name : {"refresh1", "refresh2", "refresh5"})
        EXPECT_FALSE(child<QPushButton>(&page, QString::fromLatin1(name))->isChecked()) << name;
}

} // namespace SystemHubSettingsTests
