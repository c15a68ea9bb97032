// The player views on the whole road: clicks and drags on the shown views reach an MPRIS
// player on a private session bus as its own calls, through the real adapter and source.
#include "core/HoverButton.h"
#include "core/MarqueeText.h"
#include "core/PreferenceKeys.h"
#include "media/CustomSlider.h"
#include "media/MusicControlsView.h"
#include "media/MusicManager.h"
#include "media/MusicPlayerView.h"
#include "media/MusicSliderView.h"
#include "media/VolumeControlView.h"
#include "platform/NotificationCenter.h"
#include "platform/PeerApplications.h"
#include "platform/linux/JsonFilePreferenceBackend.h"
#include "tests/support/DBusDaemon.h"
#include "tests/support/FakeMprisPlayer.h"
#include "tests/support/MemoryPreferenceBackend.h"
#include "tests/support/NowPlayingOnly.h"
#include "tests/support/ScopedEnvironmentVariable.h"
#include "tests/support/PumpEvents.h"

#include <QAbstractButton>
#include <QDBusObjectPath>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace PlayerViewsRoadTests {
// Two minutes in milliseconds, the limit passed to each pumpEventsUntil call here.
constexpr int waitMs = 120'000;
using B = MusicControlButton;
// The views are driven with synthetic mouse events and judged by the calls the fake player
// records, so each check covers the path from the widget through MusicManager and over the bus.
// The fake player is published and filled before the manager is built, so its state is there when
// the manager starts. The slot preferences are set before each view is created.
TEST(PlayerViewsRoad, ClicksAndDragsOnThePlayerReachTheMprisPlayer)
{
    DBusDaemon bus;
    ASSERT_TRUE(bus.isRunning()) << bus.errorString().toStdString();
    // Has to be set before the world and the manager exist, so that code looking up the session
    // bus finds the private daemon. Locals are destroyed in reverse order, so the daemon object
    // outlives the world, the player and the manager.
    ScopedEnvironmentVariable sessionBus{"DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8()};
    std::unique_ptr<pelmora::PreferenceStore> prefs = MemoryPreferenceBackend::makeStore();
    pelmora::NotificationCenter notifications;
    // The island and the player get separate connections, so their calls travel over the bus as
    // they would between two processes.
    NowPlayingOnlyWorld world{bus.connect(QStringLiteral("island"))};

    FakeMprisPlayer player(bus.connect(QStringLiteral("player")), pelmora::peers::mprisBusNamePrefix + "road");
    // The source sets the volume of the music application and Spotify only.
    player.desktopEntry = pelmora::peers::musicApplicationId;
    ASSERT_TRUE(player.publish());
    // MPRIS gives mpris:length in microseconds, so 200'000'000 is the 200 seconds awaited below. A
    // paused player keeps its position from running during the drag.
    player.change({{QStringLiteral("Metadata"),
                    QVariantMap{{QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath("/t/7"))},
                                {QStringLiteral("xesam:title"), QStringLiteral("Nocturne")},
                                {QStringLiteral("xesam:artist"), QStringList{QStringLiteral("Ana")}},
                                {QStringLiteral("mpris:length"), qlonglong(200'000'000)}}},
                   {QStringLiteral("PlaybackStatus"), QStringLiteral("Paused")}});

    auto music = std::make_unique<MusicManager>(world.services(prefs.get(), &notifications));
    ASSERT_TRUE(pumpEventsUntil([&] { return music->songTitle() == QStringLiteral("Nocturne"); }, waitMs, DeferredDeletes::run));
    // The seek target computed below is a share of 200 seconds, so the duration has to have
    // arrived before the drag.
    ASSERT_TRUE(pumpEventsUntil([&] { return music->songDuration() == 200; }, waitMs, DeferredDeletes::run));

    prefs->setValue(PreferenceKeys::musicControlSlots,
                    {B::shuffle, B::previous, B::playPause, B::next, B::repeatMode, B::volume});
    prefs->setValue(PreferenceKeys::musicControlSlotLimit, 6);
    {
        MusicPlayerView view(*music, *prefs, world.clock, {[] { return true; }, [] { return false; }});
        view.resize(500, 150);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        const QList<QWidget *> buttons = view.controls()->slotWidgets();
        ASSERT_EQ(buttons.size(), 5) << "the limit is five whatever is stored";

        const auto click = [&](QWidget *w, const QString &call) {
            // The length before the click is the index of the call it should cause. Waiting until
            // the list grows keeps the clicks apart, and value() gives an empty string if nothing
            // came, so a timeout fails the check without reading past the end.
            const qsizetype before = player.calls.size();
            QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
            EXPECT_TRUE(pumpEventsUntil([&] { return player.calls.size() > before; }, waitMs, DeferredDeletes::run)) << call.toStdString();
            EXPECT_EQ(player.calls.value(before), call);
        };
        // Button indexes follow the stored row: 0 shuffle, 1 previous, 2 play/pause, 3 next, 4
        // repeat. The sixth entry, volume, was cut off.
        click(buttons[2], QStringLiteral("PlayPause"));
        click(buttons[3], QStringLiteral("Next"));
        click(buttons[1], QStringLiteral("Previous"));
        click(buttons[0], QStringLiteral("Set Shuffle true"));
        click(buttons[4], QStringLiteral("Set LoopStatus Playlist"));

        // A drag to three quarters of the slider seeks there when it is let go.
        CustomSlider *slider = view.controls()->sliderRow()->slider();
        const int w = slider->width();
        const qsizetype before = player.calls.size();
        // The moves before the release would show up as extra calls if the slider sent a seek
        // while being dragged.
        QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(w / 4, 5));
        QTest::mouseMove(slider, QPoint(w / 2, 5));
        QTest::mouseMove(slider, QPoint(w * 3 / 4, 5));
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(w * 3 / 4, 5));
        ASSERT_TRUE(pumpEventsUntil([&] { return player.calls.size() > before; }, waitMs, DeferredDeletes::run));
        // Repeats the integer division of the pointer position before going to double. For a width
        // of 401 the pointer is at 300, and 300 / 401 * 200 * 1e6 is cut to 149625935
        // microseconds; working from 0.75 would miss it.
        const qlonglong expected = qlonglong(double(w * 3 / 4) / w * 200 * 1e6);
        EXPECT_EQ(player.calls.value(before), QStringLiteral("SetPosition /t/7 %1").arg(expected));
        EXPECT_EQ(player.calls.size(), before + 1) << "one seek per drag";
    }

    // The volume slot, alone in its row, where it fits its opened slider.
    prefs->setValue(PreferenceKeys::musicControlSlots, {B::volume});
    // Three is the smallest row shown, so volume is followed by two empty slots.
    prefs->setValue(PreferenceKeys::musicControlSlotLimit, 3);
    MusicControlsView controls(*music, *prefs, world.clock, {});
    controls.resize(300, 150);
    controls.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&controls));
    // value(0) is null for an empty row and the cast gives null for another widget type, so the
    // assert catches both before use.
    auto *volume = qobject_cast<VolumeControlView *>(controls.slotWidgets().value(0));
    ASSERT_TRUE(volume);
    QTest::mouseClick(volume->speakerButton(), Qt::LeftButton);
    ASSERT_TRUE(volume->isSliderVisible());
    // It opens over 0.12 s; the real slider takes the pointer once it stands.
    ASSERT_TRUE(pumpEventsUntil([&] { return volume->slider()->isVisible(); }, waitMs, DeferredDeletes::run));
    // Handles what is still queued after the slider appears, so that its width is read once the
    // layout has settled.
    QCoreApplication::processEvents();
    const qsizetype before = player.calls.size();
    QTest::mouseClick(volume->slider(), Qt::LeftButton, {}, QPoint(volume->slider()->width() / 2, 5));
    // Press and release each send, so the wait is for two volume calls; stopping at the first
    // could compare before the second arrived.
    ASSERT_TRUE(pumpEventsUntil([&] { return player.calls.filter(QStringLiteral("Set Volume")).size() >= 2; }, waitMs, DeferredDeletes::run));
    // The press sends at once, the release sends the final level.
    EXPECT_EQ(player.calls.mid(before).filter(QStringLiteral("Set Volume")),
              (QStringList{QStringLiteral("Set Volume 0.5"), QStringLiteral("Set Volume 0.5")}));
}

// The preference file as the README describes it, edited by hand: the control row shows what
// it names, and its play button plays. A row that cannot be read is the default row, never
// an empty one.
TEST(PlayerViewsRoad, AControlRowWrittenByHandInThePreferenceFileWorks)
{
    DBusDaemon bus;
    ASSERT_TRUE(bus.isRunning()) << bus.errorString().toStdString();
    ScopedEnvironmentVariable sessionBus{"DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8()};
    pelmora::NotificationCenter notifications;
    NowPlayingOnlyWorld world{bus.connect(QStringLiteral("island"))};
    // One player serves all the cases; each pass builds its own store, manager and view on the
    // same world.
    FakeMprisPlayer player(bus.connect(QStringLiteral("player")), pelmora::peers::mprisBusNamePrefix + "handwritten");
    ASSERT_TRUE(player.publish());
    player.change({{QStringLiteral("Metadata"),
                    QVariantMap{{QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath("/t/1"))},
                                {QStringLiteral("xesam:title"), QStringLiteral("Etude")}}},
                   {QStringLiteral("PlaybackStatus"), QStringLiteral("Paused")}});

    const QList<B> defaultRow{B::none, B::previous, B::playPause, B::next, B::none};
    struct Case {
        const char *file;
        QList<B> row;
    };
    // In the second case the name with quotes inside it is accepted like the bare one, while Next
    // with a capital is dropped before the limit of 3 is applied, which leaves room for next. In
    // the third case neither the words nor the number name a button, so nothing usable is left and
    // the default row comes back.
    const Case cases[] = {
        {R"({"musicControlSlots": ["shuffle", "previous", "playPause", "next", "repeatMode"]})",
         {B::shuffle, B::previous, B::playPause, B::next, B::repeatMode}},
        // Both forms in one list, and a word that names no button, which is left out.
        {R"({"musicControlSlots": ["\"previous\"", "playPause", "Next", "next"], "musicControlSlotLimit": 3})",
         {B::previous, B::playPause, B::next}},
        {R"({"musicControlSlots": ["Play", "pause", 3]})", defaultRow},
        {R"({"musicControlSlots": []})", defaultRow},
        {R"({"musicControlSlots": "playPause"})", defaultRow},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // Declared before the file and the store, so the folder is removed only after both are
        // gone.
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        QFile file(folder.filePath(QStringLiteral("preferences.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.file);
        file.close();
        pelmora::PreferenceStore prefs(std::make_unique<pelmora::JsonFilePreferenceBackend>(file.fileName()));
        PreferenceKeys::registerDefaults(prefs);

        MusicManager music(world.services(&prefs, &notifications));
        ASSERT_TRUE(pumpEventsUntil([&] { return music.songTitle() == QStringLiteral("Etude"); }, waitMs, DeferredDeletes::run));
        MusicControlsView controls(music, prefs, world.clock, {});
        controls.resize(360, 150);
        controls.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&controls));
        EXPECT_EQ(controls.displayedSlots(), c.row);

        // Play sits at index 1 in the second case and at 2 in the others, so it is looked up in
        // the expected row.
        QWidget *play = controls.slotWidgets().value(int(c.row.indexOf(B::playPause)));
        ASSERT_TRUE(play);
        // The call list keeps growing over the cases, so the new call is found by the old length,
        // not at 0.
        const qsizetype before = player.calls.size();
        QTest::mouseClick(play, Qt::LeftButton, {}, play->rect().center());
        ASSERT_TRUE(pumpEventsUntil([&] { return player.calls.size() > before; }, waitMs, DeferredDeletes::run));
        EXPECT_EQ(player.calls.value(before), QStringLiteral("PlayPause"));
    }
}

// The player quits while it is the one followed, and no other is left: the player shows the
// placeholder (its title and artist, no artwork of the application that went, no times or
// controls to use) instead of a blank track under the last application's icon.
TEST(PlayerViewsRoad, WhenTheLastPlayerQuitsThePlayerShowsThePlaceholder)
{
    DBusDaemon bus;
    ASSERT_TRUE(bus.isRunning()) << bus.errorString().toStdString();
    ScopedEnvironmentVariable sessionBus{"DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8()};
    std::unique_ptr<pelmora::PreferenceStore> prefs = MemoryPreferenceBackend::makeStore();
    pelmora::NotificationCenter notifications;
    NowPlayingOnlyWorld world{bus.connect(QStringLiteral("island"))};

    QDBusConnection playerBus = bus.connect(QStringLiteral("leaving player"));
    auto player = std::make_unique<FakeMprisPlayer>(playerBus, pelmora::peers::mprisBusNamePrefix + "leaving");
    player->desktopEntry = QStringLiteral("org.example.Leaving");
    ASSERT_TRUE(player->publish());
    player->change({{QStringLiteral("Metadata"),
                     QVariantMap{{QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath("/t/3"))},
                                 {QStringLiteral("xesam:title"), QStringLiteral("Nocturne")},
                                 {QStringLiteral("xesam:artist"), QStringList{QStringLiteral("Ana")}},
                                 {QStringLiteral("mpris:length"), qlonglong(200'000'000)}}},
                    {QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")}});

    // One flat colour, so that a single pixel is enough to recognise this icon later.
    QImage icon(64, 64, QImage::Format_RGB32);
    icon.fill(QColor(20, 40, 220));
    // The icon lookup has to be replaced in this copy before the manager is built from it. The
    // lambda holds icon by reference, so icon has to outlive the manager.
    MusicManager::Services services = world.services(prefs.get(), &notifications);
    services.appIcon = [&](const QString &id) -> std::optional<QImage> {
        if (id == QStringLiteral("org.example.Leaving"))
            return icon;
        return std::nullopt;
    };
    MusicManager music(services);
    ASSERT_TRUE(pumpEventsUntil([&] { return music.songTitle() == QStringLiteral("Nocturne"); }, waitMs, DeferredDeletes::run));
    // Waits until the icon really stands in for the artwork; without that, its absence after the
    // quit would prove nothing.
    ASSERT_TRUE(pumpEventsUntil([&] { return music.usingAppIconForArtwork(); }, waitMs, DeferredDeletes::run));

    MusicPlayerView view(music, *prefs, world.clock, {[] { return true; }, [] { return false; }});
    view.resize(500, 150);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // The same button is checked before the quit, after it and with the next player, so the row
    // has to change it in place rather than replace it.
    QWidget *play = view.controls()->slotWidgets().value(2);
    ASSERT_TRUE(play);
    EXPECT_TRUE(play->isEnabled());
    EXPECT_TRUE(view.controls()->sliderRow()->isVisible());

    // The player quits: its name leaves the bus, then its connection.
    player->withdraw();
    player.reset();
    QDBusConnection::disconnectFromBus(playerBus.name());
    const PlaybackState placeholder = PlaybackState::initial({});
    // Only the title is waited for. The checks after it run at once, so the other fields and the
    // views have to be up to date by the time the title changes.
    ASSERT_TRUE(pumpEventsUntil([&] { return music.songTitle() == placeholder.title; }, waitMs, DeferredDeletes::run))
        << "title: \"" << music.songTitle().toStdString() << '"';
    EXPECT_EQ(music.artistName(), placeholder.artist);
    EXPECT_EQ(view.controls()->titleLine()->text(), placeholder.title);
    EXPECT_EQ(view.controls()->artistLine()->text(), placeholder.artist);
    EXPECT_FALSE(music.isPlaying());
    EXPECT_EQ(music.songDuration(), 0);
    EXPECT_FALSE(music.usingAppIconForArtwork());
    const QImage art = music.albumArt();
    EXPECT_NE(art.pixelColor(art.width() / 2, art.height() / 2), QColor(20, 40, 220))
        << "the icon of the application that went";
    EXPECT_FALSE(music.hasPlayer());
    EXPECT_FALSE(play->isEnabled());
    EXPECT_LT(qobject_cast<HoverButton *>(play)->iconColor().alpha(), 128) << "dimmed";
    EXPECT_FALSE(view.controls()->sliderRow()->isVisible()) << "no times to show";

    // Another player comes: its track, and the controls again.
    FakeMprisPlayer next(bus.connect(QStringLiteral("next player")), pelmora::peers::mprisBusNamePrefix + "next");
    ASSERT_TRUE(next.publish());
    // No length is given, so the slider row has to come back even without a known duration.
    next.change({{QStringLiteral("Metadata"), QVariantMap{{QStringLiteral("xesam:title"), QStringLiteral("Aubade")}}},
                 {QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")}});
    ASSERT_TRUE(pumpEventsUntil([&] { return music.songTitle() == QStringLiteral("Aubade"); }, waitMs, DeferredDeletes::run));
    EXPECT_TRUE(play->isEnabled());
    EXPECT_EQ(qobject_cast<HoverButton *>(play)->iconColor(), QColor(Qt::white));
    EXPECT_TRUE(view.controls()->sliderRow()->isVisible());
}

} // namespace PlayerViewsRoadTests
