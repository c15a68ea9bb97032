// The player views over the real music model fed by a fake source, on a manual clock:
// their input, their ticking and a few rendered pixels where a fault would show.
#include "core/HoverButton.h"
#include "core/MarqueeText.h"
#include "core/PreferenceKeys.h"
#include "media/AlbumArtView.h"
#include "media/InstalledApplications.h"
#include "media/CustomSlider.h"
#include "media/MusicControlsView.h"
#include "media/MusicManager.h"
#include "media/MusicPlayerView.h"
#include "media/MusicSliderView.h"
#include "media/VolumeControlView.h"
#include "platform/Applications.h"
#include "platform/NotificationCenter.h"
#include "tests/support/FakeMediaController.h"
#include "tests/support/ManualClock.h"
#include "tests/support/MemoryPreferenceBackend.h"
#include "tests/support/MusicOverFakeSource.h"
#include "tests/support/PngBytes.h"
#include "tests/support/PumpEvents.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace PlayerViewsTests {

using namespace std::chrono_literals;
using B = MusicControlButton;

QByteArray png(QColor colour) { return pngBytes(colour, 16); }

QImage render(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

class PlayerViewsTest : public ::testing::Test, protected MusicOverFakeSource {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.isRunning());
        makeMusic(prefs.get(), notifications, clock, log);
        turn();
        ASSERT_TRUE(controller);
        log->clear();
    }
    void TearDown() override { music.reset(); }

    static void turn() { drainEventLoop(); }

    void publish(bool playing, double elapsed, QDateTime at, double rate = 1, std::optional<QByteArray> art = {})
    {
        PlaybackState s = track(playing, std::move(at), std::move(art));
        s.currentTime = elapsed;
        s.playbackRate = rate;
        controller->publish(s);
        turn();
    }
    QStringList sent(const QString &command) const
    {
        turn();
        return log->filter(QStringLiteral("1 ") + command);
    }

    std::unique_ptr<pelmora::PreferenceStore> prefs = MemoryPreferenceBackend::makeStore();
    pelmora::NotificationCenter notifications;
    ManualClock clock;
    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
};

TEST(CustomSliderView, AClickSetsTheValueAndEndsTheDragAtOnceHeldWithinTheRange)
{
    ManualClock clock;
    CustomSlider slider(clock);
    slider.resize(200, 10);
    slider.setRange(10, 50);
    QList<double> ended;
    QObject::connect(&slider, &CustomSlider::dragEnded, [&](double v) { ended << v; });

    QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(50, 5));
    EXPECT_DOUBLE_EQ(slider.value(), 20);
    EXPECT_EQ(ended, QList<double>{20});
    EXPECT_FALSE(slider.isDragging());
    EXPECT_EQ(slider.lastDragged(), clock.currentDateTime());

    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(100, 5));
    QTest::mouseMove(&slider, QPoint(400, 5));
    EXPECT_DOUBLE_EQ(slider.value(), 50);
    QTest::mouseMove(&slider, QPoint(-30, 5));
    EXPECT_DOUBLE_EQ(slider.value(), 10);
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(-30, 5));
    EXPECT_EQ(ended.last(), 10);

    slider.setRange(7, 7);
    QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(150, 5));
    EXPECT_DOUBLE_EQ(slider.value(), 7);
}

TEST(CustomSliderView, TheBarIsFilledToTheValueAndThickensWhileDragged)
{
    ManualClock clock;
    CustomSlider slider(clock);
    slider.resize(200, 10);
    slider.setRange(0, 100);
    slider.setValue(25);
    slider.setColor(Qt::red);
    QImage idle = render(slider);
    EXPECT_EQ(idle.pixelColor(40, 5), QColor(Qt::red));
    EXPECT_NE(idle.pixelColor(60, 5), QColor(Qt::red)); // past a quarter: the gray track
    EXPECT_GT(idle.pixelColor(60, 5).alpha(), 0);
    EXPECT_EQ(idle.pixelColor(40, 1).alpha(), 0); // 5 high, centred: row 1 is outside

    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(50, 5));
    clock.advance(1s);
    EXPECT_NEAR(slider.barHeight(), 9, 0.05);
    EXPECT_EQ(render(slider).pixelColor(40, 1), QColor(Qt::red));
}

TEST_F(PlayerViewsTest, TheSliderTicksOnlyWhileTheTrackRunsAndKeepsAReleasedPositionUntilAFreshReading)
{
    MusicSliderView view(*music, *prefs, clock);
    view.resize(300, MusicSliderView::rowHeight);
    view.show();
    const QDateTime t0 = clock.currentDateTime();

    publish(false, 30, t0);
    EXPECT_FALSE(view.isTicking());
    EXPECT_DOUBLE_EQ(view.sliderValue(), 30);
    EXPECT_EQ(view.elapsedText(), QStringLiteral("0:30"));
    EXPECT_EQ(view.durationText(), QStringLiteral("3:20"));
    publish(true, 30, t0, 0);
    EXPECT_FALSE(view.isTicking()) << "a track at rate 0 stands still";

    publish(true, 30, t0);
    EXPECT_TRUE(view.isTicking());
    clock.advance(1050ms);
    EXPECT_NEAR(view.sliderValue(), 31, 0.11);
    EXPECT_EQ(view.elapsedText(), QStringLiteral("0:31"));

    // The user lets go at 150 s; the model's reading is 5 s older than the release.
    QTest::mouseClick(view.slider(), Qt::LeftButton, {}, QPoint(view.slider()->width() * 3 / 4, 5));
    EXPECT_EQ(sent(QStringLiteral("seek")), QStringList{QStringLiteral("1 seek 150")});
    publish(true, 31, clock.currentDateTime().addSecs(-5));
    clock.advance(500ms);
    EXPECT_DOUBLE_EQ(view.sliderValue(), 150);

    publish(true, 150, clock.currentDateTime());
    clock.advance(500ms);
    EXPECT_NEAR(view.sliderValue(), 150.5, 0.11);
}

// Where the player cannot seek, the bar shows the position and takes no click; a seek that
// the player never confirms lets the bar go back to the player's position; a stream without
// a length shows the time it has run and no length.
TEST_F(PlayerViewsTest, TheSliderSeeksOnlyWhereThePlayerCanAndGoesBackWhenASeekIsNeverConfirmed)
{
    MusicSliderView view(*music, *prefs, clock);
    view.resize(300, MusicSliderView::rowHeight);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QDateTime t0 = clock.currentDateTime();
    auto state = [&](bool canSeek, double duration) {
        // The player's last reading is older than any click of the test: at 0:08, 5 s ago.
        PlaybackState s = track(true, t0.addSecs(-5));
        s.currentTime = 8;
        s.canSeek = canSeek;
        s.duration = duration;
        return s;
    };
    // A click as the user gives it: to the window, which finds the widget under the pointer.
    auto clickAtThreeQuarters = [&] {
        const QPoint at = view.slider()->mapTo(&view, QPoint(view.slider()->width() * 3 / 4, 5));
        QTest::mouseClick(view.windowHandle(), Qt::LeftButton, {}, at);
        turn();
    };

    controller->publish(state(false, 400));
    turn();
    clickAtThreeQuarters();
    EXPECT_TRUE(sent(QStringLiteral("seek")).isEmpty());
    EXPECT_DOUBLE_EQ(view.sliderValue(), 13);

    // It can seek, but ignores the seek: held where the click left it for a moment, then the
    // player's own position again.
    controller->publish(state(true, 400));
    turn();
    clickAtThreeQuarters();
    ASSERT_EQ(sent(QStringLiteral("seek")), QStringList{QStringLiteral("1 seek 300")});
    clock.advance(1000ms);
    EXPECT_DOUBLE_EQ(view.sliderValue(), 300);
    clock.advance(1000ms);
    EXPECT_NEAR(view.sliderValue(), 15, 0.11);

    // A stream: the elapsed time runs, no length is shown, and nothing is offered to seek in.
    controller->publish(state(true, 0));
    turn();
    clock.advance(60s);
    EXPECT_EQ(view.elapsedText(), QStringLiteral("1:15"));
    EXPECT_EQ(view.durationText(), QString());
    clickAtThreeQuarters();
    music->seekBy(15);
    EXPECT_TRUE(sent(QStringLiteral("seek")).size() == 1) << "a seek went to a stream without a length";
}

TEST_F(PlayerViewsTest, AVolumeDragSendsAtMostOncePerThrottleAndOnceAtItsEnd)
{
    VolumeControlView view(*music, clock);
    view.resize(100, 30);
    view.show();
    EXPECT_FALSE(view.isSliderVisible());
    QTest::mouseClick(view.speakerButton(), Qt::LeftButton);
    ASSERT_TRUE(view.isSliderVisible());
    clock.advance(VolumeControlView::toggleDuration);
    CustomSlider *slider = view.slider();
    ASSERT_TRUE(slider->isVisible());

    // A drag of one second with a movement every 20 ms.
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(0, 5));
    for (int i = 1; i <= 50; ++i) {
        clock.advance(20ms);
        QTest::mouseMove(slider, QPoint(i * 48 / 50, 5));
    }
    const qsizetype duringDrag = sent(QStringLiteral("setVolume")).size();
    EXPECT_GE(duringDrag, 9);
    EXPECT_LE(duringDrag, 11);
    EXPECT_EQ(sent(QStringLiteral("setVolume")).first(), QStringLiteral("1 setVolume 0")) << "the first move sends";

    // A level the model publishes during a drag does not move the slider.
    publish(true, 0, clock.currentDateTime());
    EXPECT_DOUBLE_EQ(view.volumeValue(), 1);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(48, 5));
    EXPECT_EQ(sent(QStringLiteral("setVolume")).size(), duringDrag + 1);
    EXPECT_EQ(sent(QStringLiteral("setVolume")).last(), QStringLiteral("1 setVolume 1"));
}

TEST_F(PlayerViewsTest, AVolumeSymbolFollowsTheLevelAndASourceWithoutVolumeDisablesTheButton)
{
    VolumeControlView view(*music, clock);
    view.show();
    QTest::mouseClick(view.speakerButton(), Qt::LeftButton);
    ASSERT_TRUE(view.isSliderVisible());
    clock.advance(VolumeControlView::toggleDuration);
    QTest::mouseClick(view.slider(), Qt::LeftButton, {}, QPoint(0, 5));
    EXPECT_EQ(view.symbolName(), QStringLiteral("speaker.slash.fill"));

    controller->volumeControl = false;
    publish(true, 0, clock.currentDateTime());
    ASSERT_FALSE(music->volumeControlSupported());
    EXPECT_FALSE(view.isSliderVisible());
    EXPECT_EQ(view.symbolName(), QStringLiteral("speaker.slash"));
    EXPECT_FALSE(view.speakerButton()->isEnabled());
    QTest::mouseClick(view.speakerButton(), Qt::LeftButton);
    EXPECT_FALSE(view.isSliderVisible());
}

TEST_F(PlayerViewsTest, TheControlRowFollowsThePreferencesTheMirrorAndTheModel)
{
    bool mirror = false;
    prefs->setValue(PreferenceKeys::musicControlSlots,
                    {B::shuffle, B::playPause, B::playPause, B::repeatMode, B::favorite});
    MusicControlsView view(*music, *prefs, clock, [&] { return mirror; });
    view.resize(300, 150);
    view.show();
    ASSERT_EQ(view.slotWidgets().size(), 5);
    // A track of a source with no player would dim the row: this one has one.
    PlaybackState track = controller->state;
    track.title = QStringLiteral("Nocturne");
    controller->publish(track);
    turn();

    // Both play buttons play; the shuffle and repeat buttons show the model's state.
    QTest::mouseClick(view.slotWidgets()[1], Qt::LeftButton);
    QTest::mouseClick(view.slotWidgets()[2], Qt::LeftButton);
    EXPECT_EQ(sent(QStringLiteral("togglePlay")).size(), 2);
    PlaybackState s = controller->state;
    s.isShuffled = true;
    s.repeatMode = RepeatMode::one;
    controller->publish(s);
    turn();
    auto *shuffle = static_cast<HoverButton *>(view.slotWidgets()[0]);
    auto *repeat = static_cast<HoverButton *>(view.slotWidgets()[3]);
    EXPECT_EQ(shuffle->iconColor(), MusicControlsView::red());
    EXPECT_EQ(repeat->icon(), QStringLiteral("repeat.1"));
    EXPECT_EQ(repeat->iconColor(), MusicControlsView::red());
    s.repeatMode = RepeatMode::off;
    controller->publish(s);
    turn();
    EXPECT_EQ(repeat->icon(), QStringLiteral("repeat"));
    EXPECT_EQ(repeat->iconColor(), QColor(Qt::white));

    // A source that cannot mark favourites: a faded heart that takes no clicks.
    auto *heart = static_cast<HoverButton *>(view.slotWidgets()[4]);
    EXPECT_FALSE(heart->isEnabled());
    EXPECT_NEAR(heart->iconColor().alphaF(), 0.35, 0.01);
    QTest::mouseClick(heart, Qt::LeftButton);
    EXPECT_TRUE(sent(QStringLiteral("setFavorite")).isEmpty());

    // The mirror beside the player keeps the middle three, once the island says it shows.
    prefs->setValue(PreferenceKeys::showMirror, true);
    EXPECT_EQ(view.displayedSlots().size(), 5);
    mirror = true;
    view.mirrorStateChanged();
    EXPECT_EQ(view.displayedSlots(), (QList<B>{B::playPause, B::playPause, B::repeatMode}));
    EXPECT_EQ(view.slotWidgets().size(), 3);
}

TEST_F(PlayerViewsTest, TheLyricLineShowsOnlyWithLyricsOnAndFadesWhilePausedWithoutTicking)
{
    MusicControlsView view(*music, *prefs, clock, {});
    view.resize(300, 150);
    view.show();
    EXPECT_FALSE(view.lyricLine()->isVisible());
    EXPECT_FALSE(view.lyricsTicking());

    prefs->setValue(PreferenceKeys::enableLyrics, true);
    publish(true, 0, clock.currentDateTime());
    clock.advance(2s); // it comes in
    EXPECT_TRUE(view.lyricLine()->isVisible());
    EXPECT_TRUE(view.lyricsTicking());
    const int artistBottom = view.artistLine()->geometry().bottom();
    EXPECT_GT(view.sliderRow()->y(), view.lyricLine()->y());
    EXPECT_GT(view.lyricLine()->y(), artistBottom - 1);

    publish(false, 0, clock.currentDateTime());
    EXPECT_FALSE(view.lyricsTicking());
    EXPECT_TRUE(view.lyricLine()->isVisible()) << "it keeps its place while paused";
}

TEST_F(PlayerViewsTest, TheArtworkIsRoundedAndDarkenedAndShrunkWhilePaused)
{
    prefs->setValue(PreferenceKeys::lightingEffect, false);
    AlbumArtView view(*music, *prefs, clock, [] { return false; });
    view.resize(110, 110); // a 100-point square inside the 5-point inset
    publish(true, 0, clock.currentDateTime(), 1, png(Qt::red));
    ASSERT_TRUE(pumpEventsUntil([&] { return !music->albumArt().isNull() && music->albumArt().pixelColor(0, 0) == QColor(Qt::red); }, 120'000, DeferredDeletes::run));

    QImage playing = render(view);
    EXPECT_EQ(playing.pixelColor(55, 55), QColor(Qt::red));
    EXPECT_EQ(playing.pixelColor(8, 55), QColor(Qt::red));      // full size: the edge is artwork
    EXPECT_EQ(playing.pixelColor(6, 6).alpha(), 0);             // the rounded corner is clear
    EXPECT_EQ(playing.pixelColor(2, 55).alpha(), 0);            // the inset is clear

    publish(false, 0, clock.currentDateTime(), 1, png(Qt::red));
    QImage paused = render(view);
    const QColor centre = paused.pixelColor(55, 55);
    EXPECT_LT(centre.red(), 110) << "under the dark veil";
    EXPECT_GT(centre.red(), 51) << "blurred, the veil is thinner than 0.8 in the middle";
    EXPECT_EQ(centre.green(), 0);
    EXPECT_EQ(paused.pixelColor(8, 55).red(), 0) << "shrunk to 85 %: the edge is veil alone";
    // The veil's soft edge: dark beyond the artwork's square, fading outwards, with no
    // sharp step at the square.
    const int justInside = paused.pixelColor(6, 55).alpha();
    const int justOutside = paused.pixelColor(3, 55).alpha();
    const int outer = paused.pixelColor(0, 55).alpha();
    EXPECT_GT(justOutside, 20) << "pixels just outside the artwork are partly dark";
    EXPECT_LT(justOutside, justInside);
    EXPECT_LT(outer, justOutside);
    EXPECT_LT(justInside - justOutside, 40) << "no hard edge at the square";
}

// Between playing and paused the player changes on the playback spring: stopped mid-way,
// the artwork stands between its two sizes under a veil not yet (or no longer) whole, and the
// lyric line is half faded; once there, nothing is left ticking.
TEST_F(PlayerViewsTest, PausingAndPlayingMoveTheArtworkVeilAndLyricLineOnTheSpring)
{
    prefs->setValue(PreferenceKeys::lightingEffect, false);
    prefs->setValue(PreferenceKeys::enableLyrics, true);
    MusicPlayerView view(*music, *prefs, clock, {[] { return true; }, [] { return false; }});
    view.resize(400, 120);
    view.show();
    publish(true, 0, clock.currentDateTime(), 1, png(Qt::red));
    ASSERT_TRUE(pumpEventsUntil([&] { return music->albumArt().pixelColor(0, 0) == QColor(Qt::red); }, 120'000, DeferredDeletes::run));
    clock.advance(2s);
    AlbumArtView *art = view.albumArt();
    const QRectF full = art->drawnArtworkRect();
    const QPointF centre = art->geometry().topLeft() + full.center();
    const int redPlaying = render(view).pixelColor(centre.toPoint()).red();

    publish(false, 0, clock.currentDateTime());
    clock.advance(2s);
    const int pausedTimers = clock.pendingTimers();
    const double pausedWidth = art->drawnArtworkRect().width();
    const int redPaused = render(view).pixelColor(centre.toPoint()).red();
    EXPECT_NEAR(pausedWidth, full.width() * 0.85, 0.5);
    EXPECT_EQ(view.controls()->lyricPlayingOpacity(), 0);

    for (const bool playing : {true, false}) {
        SCOPED_TRACE(playing ? "playing again" : "pausing");
        publish(playing, 0, clock.currentDateTime());
        clock.advance(80ms);
        const double t = art->playingPresence();
        EXPECT_GT(t, 0.05);
        EXPECT_LT(t, 0.95);
        const double width = art->drawnArtworkRect().width();
        EXPECT_GT(width, pausedWidth + 1);
        EXPECT_LT(width, full.width() - 1);
        const int red = render(view).pixelColor(centre.toPoint()).red();
        EXPECT_GT(red, redPaused + 10) << "the veil is part way";
        EXPECT_LT(red, redPlaying - 10);
        const double lyric = view.controls()->lyricPlayingOpacity();
        EXPECT_GT(lyric, 0.05);
        EXPECT_LT(lyric, 0.95);
        clock.advance(2s);
        EXPECT_EQ(art->playingPresence(), playing ? 1 : 0);
        EXPECT_EQ(art->drawnArtworkRect().width(), playing ? full.width() : pausedWidth);
    }
    EXPECT_EQ(clock.pendingTimers(), pausedTimers) << "at rest, nothing is left ticking";
}

// Playing and paused move into each other on a critically damped spring: the artwork
// shrinks to its paused size and grows back without going past either size on the way.
TEST_F(PlayerViewsTest, TheArtworkMovesBetweenPlayingAndPausedWithoutOvershoot)
{
    AlbumArtView view(*music, *prefs, clock, [] { return true; });
    view.resize(110, 110);
    view.show();
    publish(true, 0, clock.currentDateTime(), 1, png(Qt::red));
    ASSERT_TRUE(pumpEventsUntil([&] { return music->albumArt().pixelColor(0, 0) == QColor(Qt::red); }, 120'000, DeferredDeletes::run));
    clock.advance(2s);
    ASSERT_EQ(view.playingPresence(), 1);
    for (const bool playing : {false, true}) {
        SCOPED_TRACE(playing ? "playing again" : "pausing");
        publish(playing, 0, clock.currentDateTime());
        double last = view.playingPresence();
        for (int frame = 0; frame < 120; ++frame) {
            clock.advance(16ms);
            const double now = view.playingPresence();
            EXPECT_GE(now, 0.0);
            EXPECT_LE(now, 1.0);
            if (playing)
                EXPECT_GE(now, last) << "frame " << frame;
            else
                EXPECT_LE(now, last) << "frame " << frame;
            last = now;
        }
        EXPECT_EQ(last, playing ? 1.0 : 0.0);
    }
}

// The open player's badge shows the playing application's icon, and the generic application
// icon for one that is not installed here (the test's player is not).
TEST_F(PlayerViewsTest, TheBadgeOfAnApplicationNotInstalledIsTheGenericOne)
{
    prefs->setValue(PreferenceKeys::lightingEffect, false);
    AlbumArtView view(*music, *prefs, clock, [] { return true; });
    view.resize(110, 110);
    publish(true, 0, clock.currentDateTime(), 1, png(Qt::red));
    ASSERT_TRUE(pumpEventsUntil([&] { return !music->albumArt().isNull() && music->albumArt().pixelColor(0, 0) == QColor(Qt::red); }, 120'000, DeferredDeletes::run));
    const QImage shown = render(view);
    EXPECT_EQ(shown.pixelColor(30, 30), QColor(Qt::red));
    EXPECT_NE(shown.pixelColor(95, 95), QColor(Qt::red)) << "no badge over the artwork's corner";
}

// The desktop's applications as the program hands them to the model: none installed until
// install() puts one in, whose icon is a file, and says so as the desktop would.
class InstallingApplications final : public pelmora::Applications {
public:
    QList<pelmora::DesktopApplication> applicationsForType(const QString &) override { return {}; }
    QList<pelmora::DesktopApplication> recommendedForType(const QString &) override { return {}; }
    std::optional<pelmora::DesktopApplication> defaultForType(const QString &) override { return std::nullopt; }
    QList<pelmora::DesktopApplication> allApplications() override { return installed; }
    std::optional<pelmora::DesktopApplication> application(const QString &id) override
    {
        for (const pelmora::DesktopApplication &a : installed)
            if (a.id == id)
                return a;
        return std::nullopt;
    }
    std::expected<void, QString> launch(const QString &, const QList<QUrl> &) override
    {
        return std::unexpected(QStringLiteral("not here"));
    }
    std::expected<void, QString> setDefaultForType(const QString &, const QString &) override
    {
        return std::unexpected(QStringLiteral("not here"));
    }
    void setChangedCallback(std::function<void()> callback) override { changed = std::move(callback); }

    void install(pelmora::DesktopApplication application)
    {
        installed.append(std::move(application));
        if (changed)
            changed();
    }

    QList<pelmora::DesktopApplication> installed;
    std::function<void()> changed;
};

// The badge comes from the applications the model was handed, and a player installed while
// the view shows shows its own icon from then on.
TEST_F(PlayerViewsTest, TheBadgeIsTheHandedApplicationsIconOnceItIsInstalled)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString iconFile = folder.filePath(QStringLiteral("player.png"));
    {
        QFile file(iconFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(png(Qt::red));
    }
    InstallingApplications desktop;
    InstalledApplications applications(desktop);
    music.reset();
    makeMusic(prefs.get(), notifications, clock, log, &applications);
    turn();
    ASSERT_TRUE(controller);

    prefs->setValue(PreferenceKeys::lightingEffect, false);
    {
        AlbumArtView view(*music, *prefs, clock, [] { return true; });
        view.resize(110, 110);
        publish(true, 0, clock.currentDateTime(), 1, png(Qt::blue));
        ASSERT_TRUE(pumpEventsUntil([&] { return music->albumArt().pixelColor(0, 0) == QColor(Qt::blue); }));
        const QPoint badge(95, 95);
        EXPECT_NE(render(view).pixelColor(badge), QColor(Qt::red)) << "not installed: the generic icon";

        desktop.install({QStringLiteral("org.example.Player.desktop"), QStringLiteral("Player"), iconFile});
        drainEventLoop();
        EXPECT_EQ(render(view).pixelColor(badge), QColor(Qt::red));
    }
    music.reset(); // before the applications it was handed
}

TEST_F(PlayerViewsTest, TheGlowShowsBehindPlayingArtworkOnlyAndThePlayerReportsWhereItsArtworkStands)
{
    MusicPlayerView view(*music, *prefs, clock, {[] { return true; }, [] { return false; }});
    view.resize(400, 120);
    view.show();
    publish(true, 0, clock.currentDateTime(), 1, png(Qt::green));
    ASSERT_TRUE(pumpEventsUntil([&] { return music->albumArt().pixelColor(0, 0) == QColor(Qt::green); }, 120'000, DeferredDeletes::run));
    clock.advance(2s); // the playing look comes in on its spring
    const QRect art = view.albumArt()->artworkRect().toAlignedRect();
    EXPECT_EQ(art, QRect(5, 5, 110, 110));
    EXPECT_EQ(view.albumArt()->artworkGlobalRect(), QRect(view.albumArt()->mapToGlobal(QPoint(5, 5)), QSize(110, 110)));
    EXPECT_GT(view.controls()->x(), art.right());

    // Rotated and stretched, the glow reaches past the artwork's rounded corner, and its
    // soft edge goes on past the artwork view's own square.
    const QPoint beside(view.albumArt()->geometry().right() + 2, 60);
    ASSERT_LT(beside.x(), view.controls()->x());
    QImage shown = render(view);
    EXPECT_GT(shown.pixelColor(6, 6).green(), 0);
    EXPECT_GT(shown.pixelColor(beside).green(), 0);
    EXPECT_GT(shown.pixelColor(beside).alpha(), 0);
    publish(false, 0, clock.currentDateTime(), 1, png(Qt::green));
    clock.advance(2s); // the glow dims on the playback spring
    shown = render(view);
    EXPECT_EQ(shown.pixelColor(beside).alpha(), 0) << "no glow while paused";
    EXPECT_EQ(shown.pixelColor(6, 6).green(), 0);
}

// The slider opens and closes on the ease-in-out curve, scaled and faded, in 0.12 s by the
// button and in 0.2 s when the source stops taking a volume; at rest nothing ticks and the
// real slider stands where its picture moved.
TEST_F(PlayerViewsTest, TheVolumeSliderOpensAndClosesOverItsTimeAndRestsAfter)
{
    VolumeControlView view(*music, clock);
    view.resize(100, 30);
    view.show();
    const int closedWidth = view.width();
    const struct {
        const char *what;
        std::function<void()> act;
        std::chrono::milliseconds duration;
        double target;
    } steps[] = {
        {"opened by the button", [&] { QTest::mouseClick(view.speakerButton(), Qt::LeftButton); },
         VolumeControlView::toggleDuration, 1},
        {"closed by the button", [&] { QTest::mouseClick(view.speakerButton(), Qt::LeftButton); },
         VolumeControlView::toggleDuration, 0},
        {"opened again", [&] { QTest::mouseClick(view.speakerButton(), Qt::LeftButton); },
         VolumeControlView::toggleDuration, 1},
        {"closed as the source loses its volume", [&] {
             controller->volumeControl = false;
             publish(true, 0, clock.currentDateTime());
         }, VolumeControlView::lostSupportDuration, 0},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_FALSE(view.slider()->isVisible()) << "its picture moves, not the slider";
        clock.advance(step.duration / 2);
        const double mid = view.sliderPresence();
        EXPECT_GT(mid, 0.2);
        EXPECT_LT(mid, 0.8);
        EXPECT_GT(view.width(), closedWidth);
        EXPECT_LT(view.width(), closedWidth + VolumeControlView::spacing + VolumeControlView::sliderSize.width());
        // Three quarters in, an eased move is near its end but not there.
        clock.advance(step.duration / 4);
        EXPECT_GT(std::abs(view.sliderPresence() - step.target), 0.0);
        EXPECT_LT(std::abs(view.sliderPresence() - step.target), 0.3);
        clock.advance(step.duration / 4);
        EXPECT_EQ(view.sliderPresence(), step.target);
        EXPECT_FALSE(view.isTransitionRunning()) << "nothing ticks at rest";
        EXPECT_EQ(view.slider()->isVisible(), step.target == 1);
        EXPECT_EQ(view.width(), step.target == 1 ? closedWidth + VolumeControlView::spacing
                                                        + VolumeControlView::sliderSize.width()
                                                  : closedWidth);
    }
}

// Half-way through opening, the slider is drawn smaller than itself and fainter, grown out
// of the button.
TEST_F(PlayerViewsTest, TheVolumeSliderIsDrawnScaledAndFadedMidWay)
{
    VolumeControlView view(*music, clock);
    view.resize(100, 30);
    view.show();
    QTest::mouseClick(view.speakerButton(), Qt::LeftButton);
    clock.advance(VolumeControlView::toggleDuration / 2);
    const double p = view.sliderPresence();
    ASSERT_GT(p, 0.2);
    ASSERT_LT(p, 0.8);
    const QImage mid = render(view);
    clock.advance(VolumeControlView::toggleDuration);
    const QImage rest = render(view);
    // A quarter along the bar, mid-way and at rest; and the bar's lower edge, which the
    // smaller bar does not reach.
    constexpr int left = VolumeControlView::buttonWidth;
    const double w = VolumeControlView::sliderSize.width();
    const int cy = view.height() / 2;
    const QPoint midQuarter(int(left + VolumeControlView::spacing * p + w * p / 4), cy);
    const QPoint restQuarter(int(left + VolumeControlView::spacing + w / 4), cy);
    EXPECT_GT(mid.pixelColor(midQuarter).alpha(), 0);
    EXPECT_LT(mid.pixelColor(midQuarter).alpha(), rest.pixelColor(restQuarter).alpha());
    EXPECT_GT(rest.pixelColor(restQuarter.x(), cy + 2).alpha(), 0);
    EXPECT_EQ(mid.pixelColor(midQuarter.x(), cy + 2).alpha(), 0);
}

// Turning lyrics on brings the line down from the line above as it fades in, and pushes the
// slider down with it; turning them off takes it back the same way, then away.
TEST_F(PlayerViewsTest, TheLyricLineFadesInFromAboveAndOutWhenLyricsTurnOnOrOff)
{
    MusicControlsView view(*music, *prefs, clock, {});
    view.resize(300, 150);
    view.show();
    publish(true, 0, clock.currentDateTime());
    const int sliderWithout = view.sliderRow()->y();
    const auto settle = [&] {
        for (int i = 0; i < 200 && view.isLyricMoving(); ++i)
            clock.advance(16ms);
        ASSERT_FALSE(view.isLyricMoving()) << "the spring settles";
    };

    prefs->setValue(PreferenceKeys::enableLyrics, true);
    clock.advance(100ms);
    EXPECT_TRUE(view.lyricLine()->isVisible());
    const double comingIn = view.lyricPresence();
    EXPECT_GT(comingIn, 0.05);
    EXPECT_LT(comingIn, 0.95);
    const int lyricMidY = view.lyricLine()->y();
    const int sliderMidY = view.sliderRow()->y();
    settle();
    const int lyricRestY = view.lyricLine()->y();
    const int sliderWith = view.sliderRow()->y();
    EXPECT_EQ(view.lyricPresence(), 1);
    EXPECT_LT(lyricMidY, lyricRestY) << "it comes from the top";
    EXPECT_GT(sliderWith, sliderWithout);
    EXPECT_GT(sliderMidY, sliderWithout);
    EXPECT_LT(sliderMidY, sliderWith);

    prefs->setValue(PreferenceKeys::enableLyrics, false);
    clock.advance(100ms);
    EXPECT_TRUE(view.lyricLine()->isVisible()) << "it stays while it fades out";
    EXPECT_GT(view.lyricPresence(), 0.05);
    EXPECT_LT(view.lyricPresence(), 0.95);
    EXPECT_LT(view.lyricLine()->y(), lyricRestY);
    settle();
    EXPECT_FALSE(view.lyricLine()->isVisible());
    EXPECT_EQ(view.sliderRow()->y(), sliderWithout);
}

// The source badge scales in from nothing and fades in as the island opens, and back out as
// it closes; it then rests with nothing moving. It stands 10 points past the artwork's
// corner, beyond the artwork view's own square (drawn by a sibling over it); a view alone
// draws it as far as its square reaches.
TEST_F(PlayerViewsTest, TheBadgeScalesAndFadesInAndOutWithTheIsland)
{
    prefs->setValue(PreferenceKeys::lightingEffect, false);
    bool open = false;
    QWidget host;
    host.resize(140, 140);
    AlbumArtView view(*music, *prefs, clock, [&] { return open; }, &host);
    view.resize(110, 110);
    host.show();
    publish(true, 0, clock.currentDateTime(), 1, png(Qt::red));
    ASSERT_TRUE(pumpEventsUntil([&] { return !music->albumArt().isNull() && music->albumArt().pixelColor(0, 0) == QColor(Qt::red); }, 120'000, DeferredDeletes::run));
    clock.advance(2s); // the playing look comes in on its spring
    EXPECT_EQ(view.badgePresence(), 0);
    // The badge: 30 points, 10 past the artwork's corner at (105, 105): its middle at (100,
    // 100), the right part of it beyond the view's square.
    const QPoint badgeMiddle(100, 100);
    const QPoint badgeEdge(88, 100);
    const QPoint pastTheView(110, 100);
    EXPECT_EQ(render(host).pixelColor(badgeMiddle), QColor(Qt::red));
    EXPECT_EQ(render(host).pixelColor(pastTheView).alpha(), 0);

    const auto settle = [&] {
        for (int i = 0; i < 200 && view.isBadgeMoving(); ++i)
            clock.advance(16ms);
        ASSERT_FALSE(view.isBadgeMoving());
    };
    for (const bool opening : {true, false}) {
        SCOPED_TRACE(opening ? "opening" : "closing");
        open = opening;
        view.islandStateChanged();
        clock.advance(80ms);
        const double mid = view.badgePresence();
        EXPECT_GT(mid, 0.05);
        EXPECT_LT(mid, 0.95);
        // Smaller than at rest: the badge's own edge is still artwork.
        const QImage midway = render(host);
        EXPECT_NE(midway.pixelColor(badgeMiddle), QColor(Qt::red));
        EXPECT_EQ(midway.pixelColor(badgeEdge), QColor(Qt::red));
        settle();
        EXPECT_NEAR(view.badgePresence(), opening ? 1 : 0, 1e-9);
        EXPECT_EQ(render(host).pixelColor(badgeMiddle) == QColor(Qt::red), !opening);
        EXPECT_EQ(render(host).pixelColor(pastTheView).alpha() > 0, opening);
    }

    // Alone, the view draws the badge itself, cut at its square: 5 past the corner.
    AlbumArtView alone(*music, *prefs, clock, [] { return true; });
    alone.resize(110, 110);
    alone.show();
    const QImage shown = render(alone);
    EXPECT_NE(shown.pixelColor(95, 95), QColor(Qt::red));
    EXPECT_EQ(shown.pixelColor(30, 30), QColor(Qt::red));
}

} // namespace PlayerViewsTests
