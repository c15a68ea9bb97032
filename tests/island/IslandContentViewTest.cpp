// The island as drawn: pixels that show a fault.
#include "core/BlackBackdrop.h"
#include "island/IslandContentView.h"
#include "island/IslandCoordinator.h"
#include "island/IslandViewModel.h"
#include "island/ScaleFadeEffect.h"
#include "platform/NotificationCenter.h"
#include "core/PreferenceKeys.h"
#include "platform/ScreenUUIDCache.h"
#include "tests/support/FakeScreenProvider.h"
#include "tests/support/IslandFakes.h"
#include "tests/support/ManualClock.h"
#include "tests/support/MemoryPreferenceBackend.h"
#include "tests/support/IslandWorld.h"

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <vector>

namespace IslandContentViewTests {

using namespace std::chrono_literals;

struct RenderFixture : ::testing::Test, IslandWorld {
    std::unique_ptr<IslandViewModel> vm;
    std::unique_ptr<IslandContentView> view;

    RenderFixture()
    {
        showContentView(vm, view);
        settle();
    }

    void settle()
    {
        turn();
        clock.advance(3s);
    }

    QImage render(qreal scale = 1) const
    {
        QImage image(view->size() * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::transparent);
        view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }
    // An opening and a closing at either scale, each begun from the island at rest: `during`
    // runs as each has begun, and the island settles after it.
    void eachTransition(const std::function<void(qreal scale)> &during)
    {
        for (const qreal scale : {1.0, 2.0}) {
            for (const bool opening : {true, false}) {
                SCOPED_TRACE(QStringLiteral("scale %1, %2").arg(scale).arg(opening ? "opening" : "closing").toStdString());
                opening ? vm->open() : vm->close();
                turn();
                during(scale);
                settle();
            }
        }
    }
    static int alphaAt(const QImage &image, QPointF p) { return qAlpha(image.pixel(p.toPoint())); }
};

TEST_F(RenderFixture, TheClosedIslandIsABlackPillHangingFromTheTopCentre)
{
    const QImage image = render();
    const QRectF island = view->drawnIslandRect();
    EXPECT_EQ(island, QRectF((510 - 193) / 2.0, 0, 193, 32));
    EXPECT_EQ(image.pixel(island.center().toPoint()), qRgb(0, 0, 0));
    EXPECT_EQ(qAlpha(image.pixel(island.center().toPoint())), 255);
    // The sides curve inwards from the top edge (a notch running into the panel); the lower
    // corners are round.
    EXPECT_EQ(alphaAt(image, island.topLeft() + QPointF(7, 1)), 255);
    EXPECT_EQ(alphaAt(image, island.topLeft() + QPointF(1, 4)), 0) << "the side must curve inwards";
    EXPECT_EQ(alphaAt(image, island.bottomLeft() + QPointF(6.5, -1)), 0) << "lower corner must be round";
    EXPECT_EQ(alphaAt(image, QPointF(2, 2)), 0);
    EXPECT_EQ(alphaAt(image, QPointF(255, 100)), 0);
}

TEST_F(RenderFixture, TheShadowShowsOnlyWhenOpenOrHovered)
{
    const QRectF closed = view->drawnIslandRect();
    const QPointF belowClosed(closed.center().x(), closed.bottom() + 2);
    EXPECT_EQ(alphaAt(render(), belowClosed), 0);

    view->interaction()->hoverChanged(true);
    settle();
    EXPECT_GT(alphaAt(render(), belowClosed), 0) << "hovered: shadow";
    view->interaction()->hoverChanged(false);
    settle();

    vm->open();
    settle();
    const QRectF open = view->drawnIslandRect();
    EXPECT_EQ(open, QRectF(0, 0, 510, 180));
    const QPointF belowOpen(255, open.bottom() + 2);
    EXPECT_GT(alphaAt(render(), belowOpen), 0);

    prefs->setValue(PreferenceKeys::enableShadow, false);
    settle();
    EXPECT_EQ(alphaAt(render(), belowOpen), 0);
}

TEST_F(RenderFixture, TabContentShowsOnlyWhileOpenAndItsSlotsAreFilled)
{
    auto *home = new QLabel(QStringLiteral("home"));
    auto *shelfView = new QLabel(QStringLiteral("shelf"));
    auto *header = new QLabel(QStringLiteral("header"));
    view->setTabView(NotchViews::home, home);
    view->setTabView(NotchViews::shelf, shelfView);
    view->setHeader(header);
    settle();
    EXPECT_FALSE(home->isVisible());
    EXPECT_FALSE(header->isVisible());

    vm->open();
    settle();
    EXPECT_TRUE(home->isVisible());
    EXPECT_FALSE(shelfView->isVisible());
    EXPECT_TRUE(header->isVisible());
    EXPECT_EQ(header->geometry(), QRect(31, 0, 448, 32));
    EXPECT_EQ(home->geometry(), QRect(31, 32, 448, 136));

    // A tab change is a transition: the new tab grows in from 0.8 of its size at the top
    // while it fades in, the old one goes the other way, and then only the new one stays.
    coordinator->setCurrentView(NotchViews::shelf);
    turn();
    clock.advance(80ms);
    EXPECT_TRUE(home->isVisible());
    EXPECT_TRUE(shelfView->isVisible());
    const auto effect = [](QWidget *w) { return static_cast<ScaleFadeEffect *>(w->graphicsEffect()); };
    const QRectF drawn = effect(shelfView)->mapToDrawn(QRectF(shelfView->rect())).translated(shelfView->pos());
    EXPECT_LT(drawn.width(), 448);
    EXPECT_GT(drawn.width(), 448 * 0.8 - 1);
    EXPECT_EQ(drawn.top(), 32) << "anchored at the top";
    EXPECT_DOUBLE_EQ(drawn.center().x(), 255);
    const auto opacity = [&](QWidget *w) { return effect(w)->opacity(); };
    EXPECT_GT(opacity(shelfView), 0);
    EXPECT_LT(opacity(shelfView), 1);
    EXPECT_NEAR(opacity(home), 1 - opacity(shelfView), 1e-9);
    EXPECT_TRUE(effect(shelfView)->isEnabled()) << "the moving tab is drawn through its effect";
    settle();
    EXPECT_FALSE(home->isVisible());
    EXPECT_TRUE(shelfView->isVisible());
    EXPECT_EQ(shelfView->geometry(), QRect(31, 32, 448, 136));
    EXPECT_EQ(opacity(shelfView), 1);
    EXPECT_EQ(effect(shelfView)->scale(), 1);
    // At rest the tab's frames (a gauge turning, a row fading) go straight into the window:
    // a disabled effect is out of the toolkit's paint path.
    EXPECT_FALSE(effect(shelfView)->isEnabled());
}

TEST_F(RenderFixture, ATabIsToldAllBeneathItIsBlackOnlyWhileItStandsWholeOverTheOpaqueIsland)
{
    auto *home = new QLabel(QStringLiteral("home"));
    auto *shelfView = new QLabel(QStringLiteral("shelf"));
    view->setTabView(NotchViews::home, home);
    view->setTabView(NotchViews::shelf, shelfView);
    const auto overBlack = [](QWidget *w) { return w->property(kOverOpaqueBlackProperty).toBool(); };
    vm->open();
    settle();
    EXPECT_TRUE(overBlack(home));

    // Growing in or going out through its effect, it is drawn over what it passes.
    coordinator->setCurrentView(NotchViews::shelf);
    turn();
    clock.advance(80ms);
    EXPECT_FALSE(overBlack(home));
    EXPECT_FALSE(overBlack(shelfView));
    settle();
    EXPECT_TRUE(overBlack(shelfView));

    // The island itself faded: what is beneath is no longer black.
    view->setAlpha(0.5);
    EXPECT_FALSE(overBlack(shelfView));
    view->setAlpha(1);
    EXPECT_TRUE(overBlack(shelfView));

    vm->close();
    turn();
    clock.advance(80ms);
    EXPECT_FALSE(overBlack(shelfView)) << "closing";
}

// A tab that fills its contents rect white, so that every pixel of it shows.
class WhitePanel : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(contentsRect(), Qt::white); }
};

// Whether it stays in its own rect or reaches over the whole island (with the top row and the
// paddings as its margins), the tab is laid out in the same rect, grows and shrinks about
// that rect's top middle, and is cut to the island's outline while it moves.
TEST_F(RenderFixture, TheTabContentGrowsInWithTheOpeningIslandAndShrinksAwayWithTheClosing)
{
    for (const auto reach : {IslandContentView::TabReach::ownRect, IslandContentView::TabReach::island}) {
        const bool reaches = reach == IslandContentView::TabReach::island;
        SCOPED_TRACE(reaches ? "reaching the island" : "in its own rect");
        auto *home = new WhitePanel;
        view->setTabView(NotchViews::home, home, reach);
        settle();
        const int idleTimers = clock.pendingTimers();
        auto *effect = static_cast<ScaleFadeEffect *>(home->graphicsEffect());
        // Where the rect it is laid out in is drawn.
        const auto drawnTab = [&] {
            return effect->mapToDrawn(QRectF(home->contentsRect())).translated(home->pos());
        };

        vm->open();
        turn();
        clock.advance(64ms);
        ASSERT_TRUE(home->isVisible());
        EXPECT_GT(view->tabPresence(), 0);
        EXPECT_LT(view->tabPresence(), 1);
        EXPECT_EQ(home->contentsRect().size(), QSize(448, 136)) << "laid out at its open size, not again each frame";
        EXPECT_GT(effect->scale(), 0.8);
        EXPECT_LT(effect->scale(), 1);
        EXPECT_NEAR(effect->opacity(), view->tabPresence(), 1e-9);
        EXPECT_EQ(drawnTab().top(), 32) << "anchored at the top";
        EXPECT_DOUBLE_EQ(drawnTab().center().x(), 255);
        settle();
        EXPECT_EQ(view->tabPresence(), 1);
        EXPECT_EQ(effect->scale(), 1);
        EXPECT_EQ(effect->opacity(), 1);
        EXPECT_TRUE(effect->clipPath().isEmpty()) << "at rest it is drawn as it is";
        EXPECT_EQ(QRect(home->mapTo(view.get(), home->contentsRect().topLeft()), home->contentsRect().size()),
                  QRect(31, 32, 448, 136));
        EXPECT_EQ(home->geometry(), reaches ? view->drawnIslandRect().toRect() : QRect(31, 32, 448, 136));
        EXPECT_FALSE(home->testAttribute(Qt::WA_TransparentForMouseEvents));
        EXPECT_EQ(clock.pendingTimers(), idleTimers) << "nothing ticks once the island is open";

        vm->close();
        turn();
        clock.advance(150ms);
        ASSERT_TRUE(home->isVisible()) << "it leaves with the island, not at once";
        EXPECT_GT(view->tabPresence(), 0);
        EXPECT_LT(view->tabPresence(), 1);
        EXPECT_LT(effect->scale(), 1);
        EXPECT_GT(effect->opacity(), 0);
        EXPECT_LT(effect->opacity(), 1);
        EXPECT_TRUE(home->testAttribute(Qt::WA_TransparentForMouseEvents)) << "the leaving tab takes no clicks";
        // Cut to the shrinking island's outline: nothing of it shows below the island.
        const QRectF island = view->drawnIslandRect();
        ASSERT_LT(island.bottom() + 4, drawnTab().bottom());
        const QImage image = render();
        EXPECT_EQ(alphaAt(image, QPointF(255, island.bottom() + 3)), 0);
        EXPECT_NE(QColor(image.pixel(QPoint(255, 40))), QColor(Qt::black)) << "the fading tab inside the island";
        settle();
        EXPECT_FALSE(home->isVisible());
        EXPECT_EQ(view->tabPresence(), 0);
        EXPECT_EQ(clock.pendingTimers(), idleTimers) << "nothing ticks once the island is closed";
        delete home;
    }
}

// A home tab white on its leading half: its middle is a sharp edge.
class HalfWhitePanel : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QRect half = contentsRect();
        half.setWidth(half.width() / 2);
        QPainter(this).fillRect(half, Qt::white);
    }
};

// The home row and the header are blurred while the island is closed: they sharpen as it
// opens and blur again as it closes, and at rest they are drawn sharp, without an effect at
// work.
TEST_F(RenderFixture, TheHomeRowAndTheHeaderSharpenAsTheIslandOpensAndBlurAsItCloses)
{
    auto *home = new HalfWhitePanel;
    auto *header = new QLabel(QStringLiteral("header"));
    view->setTabView(NotchViews::home, home);
    view->setHeader(header);
    settle();
    auto *effect = static_cast<ScaleFadeEffect *>(home->graphicsEffect());
    // Just past the edge, in the island's black.
    const auto pastEdge = [&] {
        const QRectF r(home->contentsRect());
        const QPointF edge = effect->mapToDrawn(QPointF(r.center().x(), r.center().y())) + home->pos();
        return qRed(render().pixel((edge + QPointF(3, 0)).toPoint()));
    };
    const auto headerBlur = [&] {
        const auto *fade = qobject_cast<ScaleFadeEffect *>(header->graphicsEffect());
        return fade ? fade->blurRadius() : 0.0;
    };

    for (const bool opening : {true, false}) {
        SCOPED_TRACE(opening ? "opening" : "closing");
        opening ? vm->open() : vm->close();
        turn();
        clock.advance(100ms);
        ASSERT_TRUE(home->isVisible());
        const double presence = view->tabPresence();
        ASSERT_GT(presence, 0.1);
        ASSERT_LT(presence, 0.9);
        EXPECT_NEAR(effect->blurRadius(), 30 * (1 - presence), 1e-9);
        EXPECT_GT(pastEdge(), 8) << "the blur spreads the white past its edge";
        const double headerOpacity = IslandContentView::drawnOpacity(header);
        ASSERT_LT(headerOpacity, 0.95);
        EXPECT_NEAR(headerBlur(), 20 * (1 - headerOpacity), 1e-9);

        if (opening) {
            settle();
            EXPECT_EQ(effect->blurRadius(), 0);
            EXPECT_FALSE(effect->isEnabled()) << "at rest no effect is at work";
            EXPECT_EQ(header->graphicsEffect(), nullptr);
            EXPECT_EQ(pastEdge(), 0) << "sharp at rest";
        }
    }
    settle();
    EXPECT_FALSE(home->isVisible());
}

// A home tab that counts how often it is drawn.
class CountedPanel : public HalfWhitePanel {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        ++paints;
        HalfWhitePanel::paintEvent(event);
    }
};

// The blur of an opening or a closing is made from one picture of the tab, at either scale:
// the tab is drawn once for it, not again for each of its frames, while the blur still
// follows the island.
TEST_F(RenderFixture, ABlurredTransitionDrawsTheTabOnceForAllItsFrames)
{
    auto *home = new CountedPanel;
    view->setTabView(NotchViews::home, home);
    settle();
    auto *effect = static_cast<ScaleFadeEffect *>(home->graphicsEffect());
    eachTransition([&](qreal scale) {
        home->paints = 0;
        std::set<double> reaches;
        for (int frame = 0; frame < 10; ++frame) {
            clock.advance(17ms);
            render(scale);
            if (effect->opacity() > 0)
                reaches.insert(effect->blurRadius());
        }
        ASSERT_GT(effect->blurRadius(), 0) << "still on its way";
        EXPECT_GE(reaches.size(), 8u);
        EXPECT_EQ(home->paints, 1);
    });
}

// A header with a white square at each of its two ends, that counts how often it is drawn.
class EndsHeader : public QWidget {
public:
    static constexpr int kSide = 10;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        QPainter p(this);
        p.fillRect(QRect(0, 0, kSide, kSide), Qt::white);
        p.fillRect(QRect(width() - kSide, 0, kSide, kSide), Qt::white);
    }
};

// The header sharpens in and blurs away while the island grows and shrinks: it is drawn once
// for the blur of a whole transition, not again for each frame's width, and its two ends
// still ride the island's edges.
TEST_F(RenderFixture, TheHeaderIsDrawnOnceForItsBlurredFadeAndItsEndsFollowTheIsland)
{
    auto *header = new EndsHeader;
    view->setHeader(header);
    vm->open();
    settle();
    vm->close();
    settle();
    // Where the white of each half of the header's row lies across, weighed by its light.
    const auto whiteMiddles = [](const QImage &image, qreal scale) {
        std::pair<double, double> middles;
        for (const bool left : {true, false}) {
            double sum = 0, weight = 0;
            const int from = left ? 0 : image.width() / 2, to = left ? image.width() / 2 : image.width();
            for (int y = 0; y < int(EndsHeader::kSide * scale); ++y)
                for (int x = from; x < to; ++x) {
                    const int red = qRed(image.pixel(x, y));
                    sum += red * (x + 0.5);
                    weight += red;
                }
            (left ? middles.first : middles.second) = weight > 0 ? sum / weight / scale : -1;
        }
        return middles;
    };
    eachTransition([&](qreal scale) {
        header->paints = 0;
        std::set<int> widths;
        // How much narrower than the island the white's middles stand, frame by frame.
        std::vector<double> narrower;
        for (int frame = 0; frame < 10; ++frame) {
            clock.advance(17ms);
            const QImage image = render(scale);
            const double opacity = IslandContentView::drawnOpacity(header);
            if (!header->isVisible() || opacity <= 0.05 || opacity >= 1)
                continue;
            const QRectF island = view->drawnIslandRect();
            widths.insert(int(island.width()));
            const auto [left, right] = whiteMiddles(image, scale);
            EXPECT_NEAR((left + right) / 2, island.center().x(), 1.5);
            narrower.push_back(island.width() - (right - left));
        }
        EXPECT_GE(widths.size(), 4u) << "the island grew or shrank meanwhile";
        ASSERT_FALSE(narrower.empty());
        EXPECT_LT(std::ranges::max(narrower) - std::ranges::min(narrower), 3) << "the ends ride the island's edges";
        EXPECT_EQ(header->paints, 1);
    });
}

// A closed row that asks for more height than the island: the indicator of a sneak peek.
class TallRow : public QWidget {
public:
    QSize sizeHint() const override { return {150, 58}; }
};

TEST_F(RenderFixture, ASneakPeekBelowTheClosedRowGrowsTheIsland)
{
    auto *row = new TallRow;
    view->setClosedRow(row);
    settle();
    EXPECT_EQ(view->drawnIslandRect().height(), 32) << "without a sneak peek the row takes the island's height";
    EXPECT_EQ(row->height(), 32);

    coordinator->setSneakPeek({true, SneakContentType::volume, 0.5, {}});
    settle();
    EXPECT_EQ(view->drawnIslandRect().height(), 58);
    EXPECT_EQ(row->height(), 58);
    EXPECT_EQ(alphaAt(render(), QPointF(view->drawnIslandRect().center().x(), 50)), 255);

    coordinator->setSneakPeek({});
    settle();
    EXPECT_EQ(view->drawnIslandRect().height(), 32);
}

// A sneak peek reshapes the island with its own critically damped spring: it grows to its
// height without passing it (the hover spring would overshoot), in about half a second.
TEST_F(RenderFixture, ASneakPeekGrowsTheIslandWithoutOvershoot)
{
    view->setClosedRow(new TallRow);
    settle();
    coordinator->setSneakPeek({true, SneakContentType::volume, 0.5, {}});
    turn();
    double tallest = 0;
    for (int step = 0; step < 150; ++step) {
        clock.advance(10ms);
        tallest = std::max(tallest, view->drawnIslandRect().height());
    }
    EXPECT_NEAR(view->drawnIslandRect().height(), 58, 0.01);
    EXPECT_LE(tallest, 58.0 + 1e-6);
}

// The outline's last hundredths of a pixel are not drawn: an opening or a closing stops
// drawing once the island stands within an eighth of a pixel of its place, and it then
// stands exactly there.
TEST_F(RenderFixture, AnOpeningAndAClosingDrawNoFramesForTheLastFractionsOfAPixel)
{
    for (const bool opening : {true, false}) {
        SCOPED_TRACE(opening ? "opening" : "closing");
        opening ? vm->open() : vm->close();
        turn();
        const QRectF target = view->targetIslandRect();
        int frames = 0;
        for (QRectF last = view->drawnIslandRect(); frames < 200; ++frames) {
            clock.advance(17ms);
            const QRectF now = view->drawnIslandRect();
            if (now == last)
                break;
            last = now;
        }
        EXPECT_EQ(view->drawnIslandRect(), target);
        // Its springs come within an eighth of a pixel in 0.67 s (opening) and 0.81 s
        // (closing); within a hundredth only after a whole second.
        EXPECT_LE(frames, opening ? 42 : 50);
    }
}

TEST_F(RenderFixture, InputRegionFollowsTheIslandAndAlphaZeroHidesIt)
{
    EXPECT_EQ(view->inputRegion().boundingRect(), QRect(154, 0, 202, 36));
    vm->open();
    settle();
    EXPECT_EQ(view->inputRegion().boundingRect(), QRect(0, 0, 510, 184));

    view->setAlpha(0);
    EXPECT_TRUE(view->inputRegion().isEmpty());
    const QImage image = render();
    EXPECT_EQ(alphaAt(image, QPointF(255, 50)), 0);
}

TEST_F(RenderFixture, WhileADragIsUnderWayTheClosedIslandTakesInputOverItsDropArea)
{
    const QRect closed(154, 0, 202, 36);
    view->setDragUnderWay(true);
    EXPECT_EQ(view->inputRegion(), QRegion(view->rect())) << "the closed island's drop area is the whole window";

    // No drop area without the shelf, nor once the island is open (the island takes the drag).
    prefs->setValue(PreferenceKeys::vantelShelf, false);
    settle();
    EXPECT_EQ(view->inputRegion().boundingRect(), closed);
    prefs->setValue(PreferenceKeys::vantelShelf, true);
    vm->open();
    settle();
    EXPECT_EQ(view->inputRegion().boundingRect(), QRect(0, 0, 510, 184));
    vm->close();
    settle();
    EXPECT_EQ(view->inputRegion(), QRegion(view->rect()));

    view->setDragUnderWay(false);
    EXPECT_EQ(view->inputRegion().boundingRect(), closed) << "back to the island once the drag is over";
    view->setDragUnderWay(true);
    view->setAlpha(0);
    EXPECT_TRUE(view->inputRegion().isEmpty()) << "a hidden island takes no drag";
}

} // namespace IslandContentViewTests
