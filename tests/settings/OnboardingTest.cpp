// The first-run walk-through over the island's fakes: its pages in order, what each button
// does, when the first run counts as over, and the media source page's rows.
#include "settings/OnboardingPages.h"
#include "settings/OnboardingView.h"

#include "tests/support/PlatformFakes.h"
#include "tests/support/PumpEvents.h"
#include "tests/support/RecordingUrlOpener.h"
#include "tests/support/SettingsWorld.h"
#include "core/ColorHelpers.h"
#include "core/PreferenceKeys.h"
#include "island/IslandCoordinator.h"

#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <cstdlib>

namespace OnboardingTests {

class OnboardingTest : public ::testing::Test {
protected:
    // A walk-through whose permission requests wait until the test answers them.
    std::unique_ptr<OnboardingView> make(OnboardingStep start)
    {
        OnboardingServices services;
        services.preferences = world.prefs.get();
        services.notifications = &world.notifications;
        services.coordinator = world.coordinator.get();
        services.clock = &world.clock;
        services.urlOpener = &opener;
        services.requestCameraAccess = [this](std::function<void()> answered) {
            ++cameraRequests;
            pendingCamera = std::move(answered);
        };
        services.requestAccessibility = [this](std::function<void()> answered) {
            ++accessibilityRequests;
            pendingAccessibility = std::move(answered);
        };
        services.isNowPlayingDeprecated = [this] { return world.nowPlayingDeprecated; };
        return std::make_unique<OnboardingView>(start, services, [this] { ++finishes; }, [this] { ++settingsOpened; });
    }
    template<class Page>
    Page *page(const OnboardingView &view)
    {
        auto *shown = qobject_cast<Page *>(view.currentPage());
        EXPECT_NE(shown, nullptr);
        return shown;
    }

    SettingsWorld world;
    RecordingUrlOpener opener;
    int cameraRequests = 0;
    int accessibilityRequests = 0;
    int finishes = 0;
    int settingsOpened = 0;
    std::function<void()> pendingCamera;
    std::function<void()> pendingAccessibility;
};

// Welcome, camera, accessibility, media source, finish: each request moves on once it is
// answered, whatever the answer; the first run ends with "继续" alone.
TEST_F(OnboardingTest, AFirstRunWalksThroughEveryPage)
{
    world.coordinator->setFirstLaunch(true);
    auto view = make(OnboardingStep::welcome);
    EXPECT_EQ(view->size(), QSize(400, 600));
    page<WelcomeView>(*view)->getStartedButton()->click();
    EXPECT_EQ(view->step(), OnboardingStep::cameraPermission);

    page<PermissionRequestView>(*view)->allowButton()->click();
    EXPECT_EQ(cameraRequests, 1);
    EXPECT_EQ(view->step(), OnboardingStep::cameraPermission) << "waits for the answer";
    pendingCamera();
    EXPECT_EQ(view->step(), OnboardingStep::accessibilityPermission);

    auto *card = page<PermissionRequestView>(*view);
    ASSERT_NE(card->privacyRow(), nullptr);
    card->allowButton()->click();
    EXPECT_EQ(accessibilityRequests, 1);
    pendingAccessibility();
    EXPECT_EQ(view->step(), OnboardingStep::musicPermission);
    EXPECT_TRUE(world.coordinator->firstLaunch()) << "not over before 继续";

    page<MusicControllerSelectionView>(*view)->continueButton()->click();
    EXPECT_EQ(view->step(), OnboardingStep::finished);
    EXPECT_FALSE(world.coordinator->firstLaunch());
    EXPECT_TRUE(world.prefs->storedValue(PreferenceKeys::mediaController.name())) << "stored, which the music model hears";

    // The finish page hands the window back and stays where it is; Return means 完成.
    auto *finish = page<OnboardingFinishView>(*view);
    finish->settingsButton()->click();
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_TRUE(finish->finishButton()->isDefault());
    finish->finishButton()->click();
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(view->step(), OnboardingStep::finished);
}

// "暂不" moves on without asking; an answer that comes after the user has moved on never
// takes the flow back.
TEST_F(OnboardingTest, SkippingAsksNothingAndLateAnswersAreIgnored)
{
    auto view = make(OnboardingStep::cameraPermission);
    page<PermissionRequestView>(*view)->skipButton()->click();
    page<PermissionRequestView>(*view)->skipButton()->click();
    EXPECT_EQ(view->step(), OnboardingStep::musicPermission);
    EXPECT_EQ(cameraRequests + accessibilityRequests, 0);

    auto late = make(OnboardingStep::cameraPermission);
    page<PermissionRequestView>(*late)->allowButton()->click();
    page<PermissionRequestView>(*late)->skipButton()->click();
    page<PermissionRequestView>(*late)->allowButton()->click();
    pendingAccessibility();
    ASSERT_EQ(late->step(), OnboardingStep::musicPermission);
    pendingCamera(); // the camera's answer, long after
    EXPECT_EQ(late->step(), OnboardingStep::musicPermission);
}

// Four sources, or three where the system's now-playing source is unusable; "继续" stores
// the highlighted one and always announces it.
TEST_F(OnboardingTest, TheMediaSourcePage)
{
    const auto names = [](const MusicControllerSelectionView &page) {
        QStringList shown;
        for (const ControllerOptionView *row : page.rows())
            shown.append(ControllerOptionView::nameOf(row->controller()) + (row->isSelected() ? QStringLiteral("*") : QString()));
        return shown;
    };
    world.prefs->setValue(PreferenceKeys::mediaController, MediaControllerType::spotify);
    auto view = make(OnboardingStep::musicPermission);
    auto *sources = page<MusicControllerSelectionView>(*view);
    EXPECT_EQ(names(*sources), (QStringList{"正在播放", "音乐", "Spotify*", "YouTube Music"}));
    QTest::mouseClick(sources->rows()[1], Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(sources->rows()[1], Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(names(*sources), (QStringList{"正在播放", "音乐*", "Spotify", "YouTube Music"}));
    EXPECT_EQ(world.prefs->value(PreferenceKeys::mediaController), MediaControllerType::spotify) << "nothing stored yet";
    sources->continueButton()->click();
    EXPECT_EQ(world.prefs->value(PreferenceKeys::mediaController), MediaControllerType::appleMusic);

    world.delivered();
    world.nowPlayingDeprecated = true;
    world.prefs->setValue(PreferenceKeys::mediaController, MediaControllerType::nowPlaying);
    auto again = make(OnboardingStep::musicPermission);
    auto *three = page<MusicControllerSelectionView>(*again);
    EXPECT_EQ(names(*three), (QStringList{"音乐", "Spotify", "YouTube Music"})) << "none highlighted";
    three->continueButton()->click();
    EXPECT_EQ(world.prefs->value(PreferenceKeys::mediaController), MediaControllerType::nowPlaying);
    EXPECT_EQ(world.delivered(), QStringList{QStringLiteral("mediaControllerChosenAgain")}) << "announced though unchanged";
}

// The client's project page under the YouTube Music row is a link: a click on it opens the
// page through the opener the walk-through was handed.
TEST_F(OnboardingTest, TheClientsPageOpensThroughTheOpenerHandedIn)
{
    auto view = make(OnboardingStep::musicPermission);
    view->QWidget::show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get(), 120'000));
    ControllerOptionView *row = page<MusicControllerSelectionView>(*view)->rows().last();
    ASSERT_EQ(row->controller(), MediaControllerType::youtubeMusic);
    QLabel *link = nullptr;
    for (QLabel *label : row->findChildren<QLabel *>())
        if (label->text().contains(QStringLiteral("<a ")))
            link = label;
    ASSERT_NE(link, nullptr);
    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(4, link->height() / 2));
    EXPECT_EQ(opener.opened, QList<QUrl>{QUrl(QStringLiteral(PELMORA_YOUTUBE_MUSIC_CLIENT_PAGE))});
}

// A step cross-fades on the program's clock: the old page fades out in its place while the
// next fades in, eased over 0.6 s; then the old page goes and nothing is left ticking. The
// finish page comes without a fade of its own.
TEST_F(OnboardingTest, PagesCrossFadeAndTheOldOneGoesAfterwards)
{
    using namespace std::chrono_literals;
    const int idleTimers = world.clock.pendingTimers();
    auto view = make(OnboardingStep::welcome);
    view->QWidget::show();
    const auto opacity = [](QWidget *page) {
        auto *effect = page ? qobject_cast<QGraphicsOpacityEffect *>(page->graphicsEffect()) : nullptr;
        return effect ? effect->opacity() : 1.0;
    };
    QPointer<QWidget> welcome = view->currentPage();
    const QRect welcomePlace = welcome->geometry();
    page<WelcomeView>(*view)->getStartedButton()->click();
    QWidget *card = view->currentPage();
    EXPECT_EQ(view->leavingPage(), welcome.data());
    // The new page lies whole beneath the old one, which dissolves into it.
    EXPECT_EQ(opacity(welcome), 1);
    EXPECT_EQ(card->graphicsEffect(), nullptr);

    world.clock.advance(150ms);
    const double early = 1 - opacity(welcome);
    EXPECT_GT(early, 0);
    EXPECT_LT(early, 0.25) << "eased: slow at the start";
    world.clock.advance(150ms);
    EXPECT_NEAR(opacity(welcome), 0.5, 0.05);
    EXPECT_TRUE(welcome->isVisible());
    EXPECT_EQ(welcome->geometry(), welcomePlace) << "it fades where it was";
    EXPECT_TRUE(welcome->testAttribute(Qt::WA_TransparentForMouseEvents));

    world.clock.advance(400ms);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(welcome.isNull());
    EXPECT_EQ(view->leavingPage(), nullptr);
    EXPECT_EQ(opacity(card), 1);
    EXPECT_EQ(world.clock.pendingTimers(), idleTimers);

    // To the finish page: only the media source page fades.
    page<PermissionRequestView>(*view)->skipButton()->click();
    page<PermissionRequestView>(*view)->skipButton()->click();
    world.clock.advance(1s);
    QPointer<QWidget> sources = view->currentPage();
    page<MusicControllerSelectionView>(*view)->continueButton()->click();
    world.clock.advance(300ms);
    EXPECT_EQ(view->currentPage()->graphicsEffect(), nullptr);
    EXPECT_GT(opacity(sources), 0);
    EXPECT_LT(opacity(sources), 1);
    world.clock.advance(400ms);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sources.isNull());
    EXPECT_EQ(world.clock.pendingTimers(), idleTimers);
}

// A window system whose compositor shows what lies under translucent windows.
// Mid-way through a page change nothing under the pages shows more than it does with either
// page at rest: the pages cover the window as much as the backdrop does, with a compositor
// (a little shows through) and without one (nothing does).
TEST_F(OnboardingTest, NothingUnderTheWindowShowsThroughMidFade)
{
    using namespace std::chrono_literals;
    for (const bool composited : {true, false}) {
        SCOPED_TRACE(composited ? "with a compositor" : "without one");
        FakeWindowSystem windowSystem;
        windowSystem.composited = composited;
        OnboardingServices services;
        services.preferences = world.prefs.get();
        services.notifications = &world.notifications;
        services.coordinator = world.coordinator.get();
        services.clock = &world.clock;
        services.windowSystem = &windowSystem;
        OnboardingView view(OnboardingStep::cameraPermission, services, {}, {});
        view.QWidget::show();
        // How much the pages cover at a point of plain backdrop near the bottom corner.
        const auto cover = [&] {
            QCoreApplication::processEvents(); // the new page's layout
            QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            return qAlpha(image.pixel(6, image.height() - 6));
        };
        const int atRest = cover();
        EXPECT_EQ(atRest < 255, composited);

        page<PermissionRequestView>(view)->skipButton()->click();
        world.clock.advance(300ms);
        ASSERT_NE(view.leavingPage(), nullptr);
        EXPECT_GE(cover(), atRest - 2) << "mid-way";
        world.clock.advance(1s);
        EXPECT_EQ(view.leavingPage(), nullptr);
        EXPECT_GE(cover(), atRest - 2) << "after";
    }
}

// Mid-way through a step the window shows both pages mixed, not the next one alone: where the
// two pages differ, the picture is as far from the old page as from the new one.
TEST_F(OnboardingTest, MidFadeShowsBothPagesMixed)
{
    using namespace std::chrono_literals;
    auto view = make(OnboardingStep::cameraPermission);
    view->QWidget::show();
    const auto picture = [&] {
        QCoreApplication::processEvents(); // the new page's layout
        QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    const QImage before = picture();
    page<PermissionRequestView>(*view)->skipButton()->click();
    world.clock.advance(300ms); // half the time, half the way: the curve is symmetric
    ASSERT_NE(view->leavingPage(), nullptr);
    const QImage midway = picture();
    world.clock.advance(1s);
    ASSERT_EQ(view->leavingPage(), nullptr);
    const QImage after = picture();

    qint64 apart = 0, fromBefore = 0, fromAfter = 0;
    for (int y = 0; y < before.height(); ++y) {
        for (int x = 0; x < before.width(); ++x) {
            const int a = qGray(before.pixel(x, y)), b = qGray(after.pixel(x, y)), m = qGray(midway.pixel(x, y));
            if (std::abs(a - b) < 64)
                continue;
            apart += std::abs(a - b);
            fromBefore += std::abs(m - a);
            fromAfter += std::abs(m - b);
        }
    }
    ASSERT_GT(apart, 0) << "the two pages look alike";
    EXPECT_NEAR(double(fromBefore) / apart, 0.5, 0.2) << "mid-way from the old page";
    EXPECT_NEAR(double(fromAfter) / apart, 0.5, 0.2) << "mid-way from the new page";
}

// The check mark of the row chosen springs in: it overshoots a little and settles.
TEST_F(OnboardingTest, TheCheckMarkSpringsToTheChosenRow)
{
    using namespace std::chrono_literals;
    auto view = make(OnboardingStep::musicPermission);
    view->QWidget::show();
    auto *sources = page<MusicControllerSelectionView>(*view);
    world.clock.advance(1s);
    const int idleTimers = world.clock.pendingTimers();
    ControllerOptionView *row = sources->rows()[2];
    EXPECT_EQ(row->checkProgress(), 1) << "still when first shown";
    const QImage before = row->grab().toImage();
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(row->isSelected());
    double most = 0;
    bool wasMidway = false;
    for (int i = 0; i < 60; ++i) {
        world.clock.advance(16ms);
        most = std::max(most, row->checkProgress());
        wasMidway = wasMidway || (row->checkProgress() > 0.2 && row->checkProgress() < 0.8);
    }
    EXPECT_TRUE(wasMidway);
    EXPECT_GT(most, 1.02) << "a spring of damping 0.6 overshoots";
    EXPECT_EQ(row->checkProgress(), 1);
    EXPECT_NE(row->grab().toImage(), before);
    EXPECT_EQ(world.clock.pendingTimers(), idleTimers);
}

// Every page draws in the accent of the preferences the walk-through is given: the main
// button of each page, and the chosen source's row, which follows a change at its next paint.
TEST_F(OnboardingTest, ThePagesDrawInTheGivenAccentColour)
{
    const QColor pink(255, 45, 85);
    world.prefs->setValue(PreferenceKeys::useCustomAccentColor, true);
    world.prefs->setValue(PreferenceKeys::customAccentColorData, Color::accentColorData(pink));
    ASSERT_NE(QGuiApplication::palette().color(QPalette::Highlight).name(), pink.name());
    const auto drawsIn = [](const QPushButton *button, const QColor &colour) {
        return button->styleSheet().contains(colour.name());
    };
    const std::pair<OnboardingStep, std::function<QPushButton *(QWidget *)>> cases[] = {
        {OnboardingStep::welcome, [](QWidget *p) { return qobject_cast<WelcomeView *>(p)->getStartedButton(); }},
        {OnboardingStep::cameraPermission,
         [](QWidget *p) { return qobject_cast<PermissionRequestView *>(p)->allowButton(); }},
        {OnboardingStep::musicPermission,
         [](QWidget *p) { return qobject_cast<MusicControllerSelectionView *>(p)->continueButton(); }},
        {OnboardingStep::finished, [](QWidget *p) { return qobject_cast<OnboardingFinishView *>(p)->finishButton(); }},
    };
    for (const auto &[step, mainButton] : cases) {
        auto view = make(step);
        EXPECT_TRUE(drawsIn(mainButton(view->currentPage()), pink)) << int(step);
    }

    auto view = make(OnboardingStep::musicPermission);
    ControllerOptionView *row = page<MusicControllerSelectionView>(*view)->rows().first();
    row->setSelected(true);
    const QImage inPink = row->grab().toImage();
    world.prefs->setValue(PreferenceKeys::customAccentColorData, Color::accentColorData(QColor(52, 199, 89)));
    EXPECT_NE(row->grab().toImage(), inPink) << "the row is drawn in the accent of now";
}

// A card without a privacy note has no lock row.
// Every page's paragraphs, as shown in the window (in Chinese, the texts' own language): no
// last line holds a lone character and its closing mark ("…HUD 覆盖 / 层。").
TEST_F(OnboardingTest, NoParagraphEndsInALoneCharacter)
{
    const auto lines = [](const QLabel &label) {
        QString text = label.text();
        text.replace(QLatin1Char('\n'), QChar::LineSeparator); // as the label breaks it
        QTextLayout layout(text, label.font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QStringList out;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(label.contentsRect().width());
            out.append(text.mid(line.textStart(), line.textLength()));
        }
        layout.endLayout();
        return out;
    };
    for (const OnboardingStep step : {OnboardingStep::welcome, OnboardingStep::cameraPermission,
                                      OnboardingStep::accessibilityPermission, OnboardingStep::musicPermission,
                                      OnboardingStep::finished}) {
        std::unique_ptr<OnboardingView> view = make(step);
        view->QWidget::show();
        drainEventLoop();
        for (const QLabel *label : view->currentPage()->findChildren<QLabel *>()) {
            if (!label->wordWrap() || label->text().isEmpty() || !label->isVisible() || Qt::mightBeRichText(label->text()))
                continue;
            const QStringList laidOut = lines(*label);
            ASSERT_FALSE(laidOut.isEmpty());
            const QString last = laidOut.constLast().trimmed();
            EXPECT_TRUE(laidOut.size() < 2 || last.size() > 2)
                << label->text().toStdString() << ": the last line is \"" << last.toStdString() << "\"";
        }
    }
}

// The welcome page's logo is the program's own picture (the island with its artwork and level
// bars), not the icon theme's: with no theme that knows the program, it is still there.
TEST_F(OnboardingTest, TheWelcomePageShowsTheProgramsOwnLogo)
{
    QTemporaryDir noThemes;
    ASSERT_TRUE(noThemes.isValid());
    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QString themeName = QIcon::themeName();
    QIcon::setThemeSearchPaths({noThemes.path()});
    QIcon::setThemeName(QStringLiteral("hicolor"));
    const auto restore = qScopeGuard([&] {
        QIcon::setThemeSearchPaths(searchPaths);
        QIcon::setThemeName(themeName);
    });

    auto view = make(OnboardingStep::welcome);
    const QPixmap logo = page<WelcomeView>(*view)->logoLabel()->pixmap();
    ASSERT_FALSE(logo.isNull());
    EXPECT_EQ(logo.deviceIndependentSize(), QSizeF(100, 100));
    const QImage image = logo.toImage();
    // The artwork's warm square on the left, and the black pill between it and the bars (the
    // sparkle that stands in without a picture is white on nothing).
    const QColor artwork = image.pixelColor(27, 50);
    EXPECT_GT(artwork.red(), 200);
    EXPECT_LT(artwork.blue(), 150);
    const QColor pill = image.pixelColor(55, 40);
    EXPECT_EQ(pill.alpha(), 255);
    EXPECT_LT(pill.value(), 40);

    // Drawn for the screen's ratio, not scaled up from a smaller picture.
    const QPixmap sharp = WelcomeView::logo(2);
    EXPECT_EQ(sharp.size(), QSize(200, 200));
    EXPECT_EQ(sharp.devicePixelRatio(), 2);
}

// The page shows while its preparation may still run: once the page has drawn the light
// behind the logo itself, the one the preparation draws late is not kept for the rest of the
// program's life.
TEST_F(OnboardingTest, ALightPreparedAfterThePageDrewItsOwnIsNotKept)
{
    auto view = make(OnboardingStep::welcome);
    view->resize(view->sizeHint());
    QImage drawn(view->size(), QImage::Format_ARGB32_Premultiplied);
    view->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
    WelcomeView::prepare(1);
    EXPECT_FALSE(WelcomeView::holdsPreparedLight());
}

TEST(PermissionRequestView, TheLockRowOnlyWithANote)
{
    PermissionRequestView card(QStringLiteral("camera.fill"), QStringLiteral("t"), QStringLiteral("d"), std::nullopt, [] {},
                               [] {}, nullptr, nullptr);
    EXPECT_EQ(card.privacyRow(), nullptr);
}

} // namespace OnboardingTests
