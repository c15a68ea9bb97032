// The playing track's artwork as the island opens and closes: one picture that travels
// between the closed row and the player, stopped on the manual clock to look at mid-way;
// and, open, its badge and glow reaching past the home tab into the island's paddings.
#include "core/MarqueeText.h"
#include "island/AudioSpectrumView.h"
#include "island/ClosedLiveActivityView.h"
#include "island/IslandHeader.h"
#include "island/IslandHomeView.h"
#include "island/NotchShape.h"
#include "media/AlbumArtView.h"
#include "media/AverageColor.h"
#include "media/MusicControlsView.h"
#include "media/MusicManager.h"
#include "media/MusicPlayerView.h"
#include "media/MusicSliderView.h"
#include "tests/support/FakeMediaController.h"
#include "tests/support/IslandWorld.h"
#include "tests/support/MusicOverFakeSource.h"
#include "tests/support/PngBytes.h"
#include "tests/support/PumpEvents.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace ArtworkTravelTests {

using namespace std::chrono_literals;

struct ArtworkTravel : ::testing::Test, IslandWorld, MusicOverFakeSource {
    std::unique_ptr<IslandViewModel> vm;
    std::unique_ptr<IslandContentView> view;
    ClosedLiveActivityView *row = nullptr;
    MusicPlayerView *player = nullptr;
    IslandHeader *header = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(bus.isRunning());
        makeMusic(prefs.get(), notifications, clock);
        turn();
        ASSERT_TRUE(controller);

        prefs->setValue(PreferenceKeys::firstLaunch, false);
        screens.setScreens({FakeScreenProvider::plainScreen(QStringLiteral("DP-1"))});
        build();
        IslandViewModel::Services vmServices = viewModelServices();
        vmServices.nowPlaying = music.get();
        vm = std::make_unique<IslandViewModel>(vmServices, displayUUID(screens.screens().first()));
        IslandContentView::Services services = contentServices();
        services.nowPlaying = music.get();
        view = std::make_unique<IslandContentView>(vm.get(), services);
        view->resize(510, 200);
        view->show();
        row = new ClosedLiveActivityView(vm.get(), {prefs.get(), coordinator.get(), &clock, music.get(), nullptr, {}, {}});
        view->setClosedRow(row);
        header = new IslandHeader(vm.get(), {prefs.get(), coordinator.get(), &clock, nullptr, nullptr, nullptr});
        view->setHeader(header);
        auto *home = new IslandHomeView(vm.get(), {prefs.get(), coordinator.get(), &clock, nullptr});
        IslandViewModel *model = vm.get();
        player = new MusicPlayerView(*music, *prefs, clock,
                                     {[model] { return model->notchState() == NotchState::open; }, [] { return false; }});
        home->setPlayer(player);
        view->setTabView(NotchViews::home, home, IslandContentView::TabReach::island);

        // A red square plays.
        const QByteArray bytes = pngBytes(Qt::red, 16);
        controller->publish(track(true, clock.currentDateTime(), bytes));
        // Decoded and its colour averaged off the GUI thread; until then the placeholder stands
        // in. Both have come before the island settles, so that what they start ends by then.
        const QColor average = averageColor(bytes).value();
        ASSERT_TRUE(pumpEventsUntil(
            [&] { return music->albumArt().pixelColor(0, 0) == QColor(Qt::red) && music->avgColor() == average; }));
        settle();
        ASSERT_EQ(row->currentLayout().main, ClosedRowLayout::Main::music);
    }
    void TearDown() override
    {
        view.reset();
        vm.reset();
        music.reset();
    }

    void settle()
    {
        for (int i = 0; i < 60; ++i) {
            clock.advance(50ms);
            turn();
        }
    }
    QRectF closedArtwork() const
    {
        const QRectF art = row->artworkRect();
        return QRectF(row->mapTo(view.get(), art.topLeft()), art.size());
    }
    QRectF playerArtwork() const
    {
        AlbumArtView *art = player->albumArt();
        const QRectF drawn = art->drawnArtworkRect();
        return QRectF(art->mapTo(view.get(), drawn.topLeft()), drawn.size());
    }
    QImage frame() const
    {
        QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }
    QColor colourAt(QPointF p) const { return QColor(frame().pixel(p.toPoint())); }
};

TEST_F(ArtworkTravel, TheArtworkGrowsFromTheClosedRowIntoThePlayerAndBack)
{
    const QRectF closed = closedArtwork();
    ASSERT_FALSE(closed.isEmpty());
    EXPECT_EQ(colourAt(closed.center()), QColor(Qt::red));
    const int idleTimers = clock.pendingTimers();

    vm->open();
    turn();
    clock.advance(16ms);
    const QRectF start = view->travellingArtworkRect();
    EXPECT_NEAR(start.center().x(), closed.center().x(), 3) << "it sets off from the closed row";
    EXPECT_LT(start.width(), closed.width() + 6);
    EXPECT_TRUE(player->albumArt()->isArtworkHidden()) << "one picture, not two";
    clock.advance(100ms);
    const QRectF midway = view->travellingArtworkRect();
    const QRectF target = playerArtwork();
    const auto between = [](double v, double a, double b) { return v > std::min(a, b) && v < std::max(a, b); };
    EXPECT_GT(midway.width(), start.width());
    EXPECT_LT(midway.width(), target.width());
    EXPECT_TRUE(between(midway.center().x(), start.center().x(), target.center().x()));
    EXPECT_TRUE(between(midway.center().y(), start.center().y(), target.center().y()));
    EXPECT_EQ(colourAt(midway.center()), QColor(Qt::red)) << "drawn where it is on its way";
    settle();
    EXPECT_TRUE(view->travellingArtworkRect().isEmpty());
    EXPECT_FALSE(player->albumArt()->isArtworkHidden());
    EXPECT_EQ(colourAt(playerArtwork().center()), QColor(Qt::red)) << "the player draws it again";

    vm->close();
    turn();
    clock.advance(16ms);
    const QRectF leaving = view->travellingArtworkRect();
    EXPECT_GT(leaving.width(), closed.width() * 2) << "it sets off from the player";
    clock.advance(120ms);
    const QRectF back = view->travellingArtworkRect();
    EXPECT_LT(back.width(), leaving.width());
    EXPECT_GT(back.width(), closedArtwork().width());
    EXPECT_EQ(colourAt(back.center()), QColor(Qt::red));
    // Cut to the shrinking island like everything in it: none of it below the outline.
    const QRectF island = view->drawnIslandRect();
    ASSERT_GT(back.bottom(), island.bottom() + 3);
    EXPECT_EQ(qAlpha(frame().pixel(QPointF(back.center().x(), island.bottom() + 2).toPoint())), 0);
    settle();
    EXPECT_TRUE(view->travellingArtworkRect().isEmpty());
    EXPECT_EQ(closedArtwork(), closed);
    EXPECT_EQ(colourAt(closed.center()), QColor(Qt::red)) << "the closed row draws it again";
    EXPECT_EQ(clock.pendingTimers(), idleTimers) << "the trip leaves nothing ticking";
}

// Opening, the closed row fades out under the header fading in, keeping what it showed, with
// its level meter riding the island's trailing edge as the island grows; closing, the other
// way round. At rest only one of them shows, drawn straight (no fade left on it).
TEST_F(ArtworkTravel, TheClosedRowAndTheHeaderCrossFadeWhileTheMeterKeepsToTheTrailingEdge)
{
    const auto spectrum = [&] {
        const QRectF r = row->spectrumRect();
        return QRectF(row->mapTo(view.get(), r.topLeft()), r.size());
    };
    const QRectF closedIsland = view->drawnIslandRect();
    const QRectF closedMeter = spectrum();
    ASSERT_FALSE(closedMeter.isEmpty());
    const double gap = closedIsland.right() - closedMeter.right();
    const int idleTimers = clock.pendingTimers();
    ASSERT_TRUE(row->isVisible());
    ASSERT_FALSE(header->isVisible());

    const auto checkMidway = [&](bool opening) {
        SCOPED_TRACE(opening ? "opening" : "closing");
        ASSERT_TRUE(row->isVisible());
        ASSERT_TRUE(header->isVisible());
        const double headerOpacity = IslandContentView::drawnOpacity(header);
        const double rowOpacity = IslandContentView::drawnOpacity(row);
        EXPECT_GT(headerOpacity, 0.05);
        EXPECT_LT(headerOpacity, 0.95);
        EXPECT_NEAR(rowOpacity, 1 - headerOpacity, 1e-9);
        EXPECT_EQ(row->currentLayout().main, ClosedRowLayout::Main::music) << "the row keeps its music";
        EXPECT_FALSE(header->buttons().isEmpty()) << "the header keeps its buttons";
        const QRectF island = view->drawnIslandRect();
        ASSERT_GT(island.width(), closedIsland.width() + 20);
        EXPECT_NEAR(island.right() - spectrum().right(), gap, 1.5) << "the meter rides the trailing edge";
        EXPECT_TRUE(row->spectrum()->isVisible());
    };

    vm->open();
    turn();
    clock.advance(100ms);
    checkMidway(true);
    settle();
    EXPECT_FALSE(row->isVisible());
    EXPECT_TRUE(header->isVisible());
    EXPECT_EQ(header->graphicsEffect(), nullptr);
    EXPECT_EQ(view->topRowPresence(), 1);

    vm->close();
    turn();
    clock.advance(100ms);
    checkMidway(false);
    settle();
    EXPECT_TRUE(row->isVisible());
    EXPECT_FALSE(header->isVisible());
    EXPECT_EQ(row->graphicsEffect(), nullptr);
    EXPECT_EQ(spectrum(), closedMeter);
    EXPECT_EQ(clock.pendingTimers(), idleTimers) << "the change leaves nothing ticking";
}

// The open player's badge stands its full offset past the artwork's corner: beyond the
// artwork view's square and the home tab's own rect, in the island's bottom padding.
TEST_F(ArtworkTravel, TheBadgeStandsItsFullOffsetPastTheArtworkInTheOpenIsland)
{
    prefs->setValue(PreferenceKeys::lightingEffect, false);
    vm->open();
    turn();
    player->islandStateChanged(); // as the window's composition does
    settle();
    const QRectF art = playerArtwork();
    const QImage image = frame();
    // The badge is the generic application icon: grey on the black island and the red artwork.
    QRect badge;
    for (int y = int(art.bottom()) - 40; y < int(art.bottom()) + 20; ++y) {
        for (int x = int(art.right()) - 40; x < int(art.right()) + 20; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 40 && std::abs(c.red() - c.green()) < 40 && std::abs(c.green() - c.blue()) < 40)
                badge |= QRect(x, y, 1, 1);
        }
    }
    ASSERT_FALSE(badge.isEmpty());
    // Its frame (the icon keeps a margin within it) is centred badgeSide / 2 - badgeOffset
    // inside the artwork's corner.
    const double centreInside = AlbumArtView::badgeSide / 2 - AlbumArtView::badgeOffset;
    EXPECT_NEAR(QRectF(badge).center().x(), art.right() - centreInside, 1);
    EXPECT_NEAR(QRectF(badge).center().y(), art.bottom() - centreInside, 1);
    AlbumArtView *artView = player->albumArt();
    const QRect square(artView->mapTo(view.get(), QPoint(0, 0)), artView->size());
    QWidget *home = player->parentWidget();
    const QRect tab(home->mapTo(view.get(), home->contentsRect().topLeft()), home->contentsRect().size());
    EXPECT_GT(badge.right(), square.right()) << "drawn past the artwork view";
    EXPECT_GT(badge.bottom(), tab.bottom()) << "drawn past the tab's rect";
}

// With the lighting effect on, the playing artwork's glow spreads from the player into the
// island's leading padding, the bottom padding and the header's row, and is cut only by the
// island's outline (its rounded corners too): outside it nothing changes.
TEST_F(ArtworkTravel, TheGlowSpreadsIntoTheIslandsPaddingsUpToItsOutline)
{
    vm->open();
    turn();
    prefs->setValue(PreferenceKeys::lightingEffect, false);
    settle();
    const QImage dark = frame();
    prefs->setValue(PreferenceKeys::lightingEffect, true);
    settle();
    const QImage lit = frame();

    const QRectF art = playerArtwork();
    QWidget *home = player->parentWidget();
    const QRect tab(home->mapTo(view.get(), home->contentsRect().topLeft()), home->contentsRect().size());
    const QRectF island = view->drawnIslandRect();
    ASSERT_GT(tab.left() - 6, island.left() + view->targetLayout().topCornerRadius);
    ASSERT_GT(island.bottom(), tab.bottom() + 8);
    const struct {
        const char *where;
        QPointF at;
    } places[] = {
        // (the island's sides stand in by its top corners' radius)
        {"the leading padding", {tab.left() - 6.0, art.center().y()}},
        {"below the tab", {art.center().x(), (tab.bottom() + island.bottom()) / 2}},
        {"the header's row", {art.center().x(), tab.top() / 2.0}},
    };
    for (const auto &place : places) {
        SCOPED_TRACE(place.where);
        EXPECT_EQ(QColor(dark.pixel(place.at.toPoint())), QColor(Qt::black));
        EXPECT_GT(QColor(lit.pixel(place.at.toPoint())).red(), 20) << "lit by the glow";
    }

    const IslandContentLayout layout = view->targetLayout();
    const QPainterPath outline = NotchShape{layout.topCornerRadius, layout.bottomCornerRadius}.path(island);
    int lightedOutside = 0;
    for (int y = 0; y < lit.height(); ++y)
        for (int x = 0; x < int(art.right()) + 100; ++x)
            if (lit.pixel(x, y) != dark.pixel(x, y) && !outline.intersects(QRectF(x, y, 1, 1)))
                ++lightedOutside;
    EXPECT_EQ(lightedOutside, 0) << "the glow stops at the island's outline";
}

// The home tab's room lies under the header's row: the header's buttons still take the
// pointer, and the room passes what it does not take on to the island (here, its menu).
TEST_F(ArtworkTravel, TheHeadersButtonsStayAboveTheHomeTabAndItsRoomIsTheIslands)
{
    vm->open();
    turn();
    settle();
    int buttons = 0;
    for (QWidget *button : header->buttons()) {
        if (!button->isVisible())
            continue;
        ++buttons;
        QWidget *hit = view->childAt(button->mapTo(view.get(), button->rect().center()));
        EXPECT_TRUE(hit == button || button->isAncestorOf(hit));
    }
    EXPECT_GT(buttons, 0);

    const QPoint padding(int(view->drawnIslandRect().left()) + 10, int(playerArtwork().center().y()));
    QWidget *under = view->childAt(padding);
    if (!under)
        under = view.get();
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, under->mapFrom(view.get(), padding),
                                view->mapToGlobal(padding));
    QApplication::sendEvent(under, &menuEvent);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu) << "the island's menu";
    menu->close();
    turn();
}

TEST_F(ArtworkTravel, OnAnotherTabTheArtworkDoesNotTravel)
{
    coordinator->setCurrentView(NotchViews::shelf);
    turn();
    vm->open();
    turn();
    clock.advance(50ms);
    EXPECT_TRUE(view->travellingArtworkRect().isEmpty());
    EXPECT_FALSE(player->albumArt()->isArtworkHidden());
}

// Every open size the settings allow keeps the player's controls whole: the buttons, the
// slider and its times lie inside the island and nothing above them clips them. What gives
// way on a short island is the text, the lyric line first, then the artist, then the title.
TEST_F(ArtworkTravel, AtEveryOpenSizeThePlayersControlsShowWhole)
{
    prefs->setValue(PreferenceKeys::enableLyrics, true);
    // Where the title and artist lines must show; on the shortest islands they may give way.
    const struct {
        int width, height;
        bool lines;
    } sizes[] = {{400, 120, false}, {400, 350, true}, {510, 180, true}, {900, 120, false}, {900, 350, true}};
    // The part of the widget that shows: its rect cut by every ancestor's up to the view.
    const auto shown = [&](QWidget *w) {
        QRect r(w->mapTo(view.get(), QPoint()), w->size());
        for (QWidget *up = w->parentWidget(); up && up != view.get(); up = up->parentWidget())
            r &= QRect(up->mapTo(view.get(), QPoint()), up->size());
        return r;
    };
    for (const auto &size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        prefs->setValue(PreferenceKeys::openNotchWidth, size.width);
        prefs->setValue(PreferenceKeys::openNotchHeight, size.height);
        view->resize(size.width, size.height + 20);
        vm->open();
        settle();
        const QRect island = view->drawnIslandRect().toAlignedRect();
        MusicControlsView *controls = player->controls();
        QList<QWidget *> whole{controls->sliderRow()};
        for (QWidget *w : controls->findChildren<QWidget *>())
            if (w->property("controlSlot").isValid() && w->property("controlSlot").toInt() != int(MusicControlButton::none))
                whole.append(w);
        ASSERT_GE(whole.size(), 4) << "the slider and at least three buttons";
        for (QWidget *w : whole) {
            SCOPED_TRACE(w->metaObject()->className());
            EXPECT_TRUE(w->isVisibleTo(view.get()));
            const QRect at(w->mapTo(view.get(), QPoint()), w->size());
            EXPECT_EQ(shown(w), at) << "cut by what holds it";
            EXPECT_TRUE(island.contains(at)) << "outside the island " << island.x() << "," << island.y() << " "
                                             << island.width() << "x" << island.height() << ": " << at.x() << ","
                                             << at.y() << " " << at.width() << "x" << at.height();
        }
        // A line either shows whole or not at all.
        for (MarqueeText *line : {controls->titleLine(), controls->artistLine(), controls->lyricLine()}) {
            const QRect at(line->mapTo(view.get(), QPoint()), line->size());
            const bool whole = line->isVisibleTo(view.get()) && shown(line) == at && island.contains(at);
            if (size.lines && line != controls->lyricLine()) {
                EXPECT_TRUE(whole) << (line == controls->titleLine() ? "title" : "artist");
            }
            if (!whole) {
                EXPECT_FALSE(line->isVisibleTo(view.get())) << "a line that does not fit is hidden, not cut";
            }
        }
        vm->close();
        settle();
    }
}

} // namespace ArtworkTravelTests
