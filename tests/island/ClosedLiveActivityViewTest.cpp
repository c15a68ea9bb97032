// The closed island's row as drawn: the playing track's artwork and moving level meter,
// the idle face, and the track's sneak peek hanging below.
#include "island/ClosedLiveActivityView.h"

#include "core/PreferenceKeys.h"
#include "island/AudioSpectrumView.h"
#include "core/MarqueeText.h"
#include "core/Spring.h"
#include "island/MinimalFaceFeatures.h"
#include "tests/support/IslandWorld.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

namespace ClosedLiveActivityViewTests {

using namespace std::chrono_literals;

using Main = ClosedRowLayout::Main;
using Indicator = ClosedRowLayout::Indicator;

struct RowFixture : ::testing::Test, IslandWorld {
    std::unique_ptr<IslandViewModel> vm;
    std::unique_ptr<IslandContentView> view;
    ClosedLiveActivityView *row = nullptr;

    RowFixture()
    {
        showContentView(vm, view);
        row = new ClosedLiveActivityView(vm.get(), {prefs.get(), coordinator.get(), &clock, &nowPlaying, nullptr, {}, {}});
        view->setClosedRow(row);
        turn();
        clock.advance(2s);
    }

    void play(bool playing, bool idle)
    {
        nowPlaying.playing = playing;
        nowPlaying.idle = idle;
        emit nowPlaying.playbackChanged();
        turn();
        clock.advance(2s);
    }

    QImage render() const
    {
        QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }
};

TEST_F(RowFixture, APlayingTrackWidensTheIslandWithItsArtworkAndAMovingMeter)
{
    EXPECT_EQ(row->currentLayout().main, Main::clear);
    const double plainWidth = view->drawnIslandRect().width();

    QImage art(40, 40, QImage::Format_RGB32);
    art.fill(QColor(200, 30, 30));
    nowPlaying.artwork = art;
    nowPlaying.title = QStringLiteral("Song");
    nowPlaying.color = QColor(200, 30, 30);
    emit nowPlaying.trackChanged();
    play(true, false);

    EXPECT_EQ(row->currentLayout().main, Main::music);
    // W + 2 wings + spacing, plus the island's paddings.
    const double w = vm->closedNotchSize().width();
    EXPECT_EQ(row->sizeHint().width(), qCeil(20 + 8 + (w - 6) + 8 + 20));
    EXPECT_GT(view->drawnIslandRect().width(), plainWidth);
    EXPECT_TRUE(row->spectrum()->isVisible());
    EXPECT_TRUE(row->spectrum()->isPlaying());
    EXPECT_FALSE(row->face()->isVisible());

    const QImage image = render();
    const QPointF artCentre = row->mapTo(view.get(), row->artworkRect().center().toPoint());
    EXPECT_EQ(QColor(image.pixel(artCentre.toPoint())), QColor(200, 30, 30)) << "the artwork on the leading wing";

    // Paused, the activity stays and the meter rests.
    play(false, false);
    EXPECT_EQ(row->currentLayout().main, Main::music);
    EXPECT_TRUE(row->spectrum()->isVisible());
    EXPECT_FALSE(row->spectrum()->isPlaying());
}

// When the player goes idle the track's activity does not vanish: it fades out where it
// stood, while the island narrows around it or the face takes its place, and at rest
// nothing of it is left over.
TEST_F(RowFixture, TheMusicActivityFadesOutWhenThePlayerGoesIdle)
{
    QImage art(40, 40, QImage::Format_RGB32);
    art.fill(QColor(200, 30, 30));
    nowPlaying.artwork = art;
    emit nowPlaying.trackChanged();
    for (const bool face : {false, true}) {
        SCOPED_TRACE(face ? "the face comes" : "the island narrows");
        prefs->setValue(PreferenceKeys::showNotHumanFace, face);
        play(true, false);
        ASSERT_EQ(row->currentLayout().main, Main::music);
        const QPoint artCentre = row->mapTo(view.get(), row->artworkRect().center().toPoint());
        ASSERT_EQ(qRed(render().pixel(artCentre)), 200);

        nowPlaying.playing = false;
        nowPlaying.idle = true;
        emit nowPlaying.playbackChanged();
        turn();
        EXPECT_EQ(row->currentLayout().main, face ? Main::face : Main::clear);
        clock.advance(Spring::frameInterval);
        ASSERT_TRUE(row->isMusicLeaving());
        EXPECT_GT(qRed(render().pixel(artCentre)), 150) << "still there a frame later";
        if (face) {
            // The island keeps its width: the artwork fades in place.
            clock.advance(150ms);
            const double opacity = row->leavingMusicOpacity();
            EXPECT_GT(opacity, 0.2);
            EXPECT_LT(opacity, 0.8);
            EXPECT_NEAR(qRed(render().pixel(artCentre)), 200 * opacity, 16);
        }

        clock.advance(2s);
        EXPECT_FALSE(row->isMusicLeaving()) << "nothing is held at rest";
        EXPECT_EQ(row->leavingMusicOpacity(), 0);
        EXPECT_LT(qRed(render().pixel(artCentre)), 40);
    }

    // Playing again before it has gone: the activity is simply back.
    play(true, false);
    nowPlaying.playing = false;
    nowPlaying.idle = true;
    emit nowPlaying.playbackChanged();
    turn();
    clock.advance(100ms);
    ASSERT_TRUE(row->isMusicLeaving());
    nowPlaying.playing = true;
    nowPlaying.idle = false;
    emit nowPlaying.playbackChanged();
    turn();
    EXPECT_FALSE(row->isMusicLeaving());
    EXPECT_EQ(row->currentLayout().main, Main::music);
}

TEST_F(RowFixture, TheIdleFaceWhenNothingPlaysAndItsOptionIsOn)
{
    prefs->setValue(PreferenceKeys::showNotHumanFace, true);
    turn();
    EXPECT_EQ(row->currentLayout().main, Main::face);
    EXPECT_TRUE(row->face()->isVisible());
    EXPECT_FALSE(row->spectrum()->isVisible());
    EXPECT_FALSE(row->spectrum()->isPlaying()) << "a hidden meter costs nothing";

    play(true, false);
    EXPECT_FALSE(row->face()->isVisible());
}

TEST_F(RowFixture, ATrackSneakPeekHangsBelowTheRow)
{
    nowPlaying.title = QStringLiteral("Song");
    nowPlaying.artist = QStringLiteral("Band");
    emit nowPlaying.trackChanged();
    play(true, false);
    coordinator->setSneakPeek({true, SneakContentType::music, 0, {}});
    turn();
    clock.advance(2s);
    EXPECT_EQ(row->currentLayout().indicator, Indicator::trackPeek);
    EXPECT_TRUE(row->trackPeekText()->isVisible());
    EXPECT_EQ(row->trackPeekText()->text(), QStringLiteral("Song - Band"));
    const double h = vm->effectiveClosedNotchHeight();
    EXPECT_EQ(row->height(), row->sizeHint().height());
    EXPECT_GT(row->height(), h + 10);
    EXPECT_EQ(view->drawnIslandRect().height(), row->height()) << "the island grows to hold the peek";
}

// A stand-in for the inline HUD: an opaque block of the HUD's size.
struct SolidInlineHud : QWidget {
    SolidInlineHud()
    {
        setAutoFillBackground(true);
        QPalette white;
        white.setColor(QPalette::Window, Qt::white);
        setPalette(white);
    }
    QSize sizeHint() const override { return {300, 32}; }
};

// The inline HUD fades in over the row and out again, centred where it stood while the
// music row comes back beneath it; at rest it is drawn without an effect and nothing ticks.
TEST_F(RowFixture, TheInlineHudFadesInAndOutOfTheRow)
{
    prefs->setValue(PreferenceKeys::inlineHUD, true);
    play(true, false);
    auto *hud = new SolidInlineHud;
    row->setInlineHud(hud);
    ASSERT_TRUE(row->inlineHudTransition());

    const struct {
        bool show;
        double minOpacity, maxOpacity;
    } steps[] = {{true, 0.2, 0.6}, {false, 0.4, 0.8}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.show ? "in" : "out");
        coordinator->setSneakPeek(step.show ? SneakPeek{true, SneakContentType::volume, 0.5, {}} : SneakPeek{});
        turn();
        clock.advance(100ms);
        EXPECT_EQ(row->currentLayout().main, step.show ? Main::inlineHUD : Main::music);
        PresenceTransition *t = row->inlineHudTransition();
        ASSERT_TRUE(t->isMoving());
        EXPECT_TRUE(hud->isVisible());
        EXPECT_GT(t->opacity(), step.minOpacity);
        EXPECT_LT(t->opacity(), step.maxOpacity);
        EXPECT_EQ(t->scale(), 1) << "the closed row's HUD only fades";
        EXPECT_EQ(hud->width(), 300);
        EXPECT_NEAR(hud->geometry().center().x(), row->width() / 2.0, 1.5);
        const QPoint centre = hud->mapTo(view.get(), hud->rect().center());
        EXPECT_NEAR(qRed(render().pixel(centre)), 255 * t->opacity(), 16) << "drawn faded over the black island";

        clock.advance(2s);
        EXPECT_FALSE(t->isMoving());
        EXPECT_EQ(hud->graphicsEffect(), nullptr);
        EXPECT_EQ(hud->isVisible(), step.show);
    }
}

// The track's peek is the title and the artist in the row's width; too wide, it waits a
// second and then moves, however often the row is redrawn meanwhile (the artwork, its colour
// and the play state come one after another), and it goes 1.5 s after the last request.
TEST_F(RowFixture, ATrackPeekTooWideForTheRowMovesAfterASecondAndGoesAfterOneAndAHalf)
{
    nowPlaying.title = QStringLiteral("The Second Song Of A Rather Long Album Side");
    nowPlaying.artist = QStringLiteral("Another Artist And Their Orchestra");
    emit nowPlaying.trackChanged();
    play(true, false);
    coordinator->toggleSneakPeek(true, SneakContentType::music, 1.5, 0, QString());
    turn();
    MarqueeText *peek = row->trackPeekText();
    ASSERT_TRUE(peek->isVisible());
    EXPECT_EQ(peek->metrics().textWidth,
              QFontMetricsF(peek->textFont()).horizontalAdvance(nowPlaying.title + QStringLiteral(" - ") + nowPlaying.artist));
    EXPECT_GT(peek->metrics().measuredWidth, peek->width()) << "the text is wider than the row";
    EXPECT_LE(peek->geometry().right(), row->width());

    for (int i = 0; i < 4; ++i) {
        clock.advance(300ms);
        nowPlaying.color = QColor(10 * i, 100, 100);
        emit nowPlaying.trackChanged();
        turn();
    }
    EXPECT_EQ(row->currentLayout().indicator, Indicator::trackPeek);
    EXPECT_TRUE(peek->isScrolling());
    EXPECT_LT(peek->offset(), 0) << "1.2 s after the peek showed, still at its start";

    clock.advance(250ms); // 1.45 s
    EXPECT_EQ(row->currentLayout().indicator, Indicator::trackPeek);
    clock.advance(100ms);
    turn();
    EXPECT_EQ(row->currentLayout().indicator, Indicator::none);
}

} // namespace ClosedLiveActivityViewTests
