#include "ShelfViewTestSupport.h"

#include "shelf/views/ShelfView.h"
#include "tests/support/WidgetImage.h"
#include "tests/support/ManualClock.h"
#include "tests/support/PumpEvents.h"

#include <QGraphicsEffect>
#include <QGuiApplication>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

namespace ShelfViewMotionTests {

using namespace shelftest;
using std::chrono::milliseconds;

// Far enough into the spring that everything is half-way or so.
constexpr milliseconds kMidWay{80};
// Long past the spring's settling.
constexpr milliseconds kLater{3000};

class ShelfViewMotionTest : public ShelfViewFixture {
protected:
    std::unique_ptr<ShelfView> shownView(const QList<ShelfItem> &items, int width = 640)
    {
        m_shelf.setItems(items);
        ShelfView::Services s = services();
        s.clock = &clock;
        auto view = std::make_unique<ShelfView>(s);
        view->resize(width, 130);
        view->show();
        drainEventLoop();
        idleTimers = clock.pendingTimers();
        return view;
    }

    ShelfItemView *tileOf(ShelfView &view, const ShelfItem &item)
    {
        for (ShelfItemView *tile : view.tiles())
            if (tile->viewModel()->item().id == item.id)
                return tile;
        return nullptr;
    }

    // Everything has settled and nothing is left ticking.
    void expectAtRest(ShelfView &view)
    {
        EXPECT_FALSE(view.isMoving());
        EXPECT_EQ(clock.pendingTimers(), idleTimers) << "a frame still runs at rest";
        for (ShelfItemView *tile : view.tiles()) {
            EXPECT_EQ(tile->fadeOpacity(), 1) << "a tile at rest is drawn faded";
            EXPECT_EQ(tile->x(), view.firstTileIndex() * stride + view.tiles().indexOf(tile) * stride);
        }
        EXPECT_TRUE(view.leavingTiles().isEmpty());
    }

    ManualClock clock;
    int idleTimers = 0;
    const int stride = int(ShelfItemTileLayout::size().width()) + 8;
};

// An item put between two fades in at its place while the one after it slides over to make
// room; an item dropped at the end fades in and moves nobody.
TEST_F(ShelfViewMotionTest, ATileThatComesFadesInAndTheOnesAfterItSlide)
{
    const ShelfItem a = textItem(QStringLiteral("a")), b = textItem(QStringLiteral("b")),
                    x = textItem(QStringLiteral("x")), dropped = textItem(QStringLiteral("dropped"));
    auto view = shownView({a, b});
    const QPoint cardOfSecond(stride + 57, 38); // the middle of the second place's white card
    auto *strip = view->findChild<QScrollArea *>();
    ASSERT_NE(strip, nullptr);
    const auto cardAlphaAt = [&](QPoint inStrip) {
        const QImage image = widgetImage(*view);
        const QPoint at = strip->viewport()->mapTo(view.get(), inStrip);
        return qAlpha(image.pixel(at));
    };
    const int opaqueCard = cardAlphaAt(cardOfSecond);
    ASSERT_GT(opaqueCard, 200);

    m_shelf.setItems({a, x, b});
    ShelfItemView *tileX = tileOf(*view, x), *tileB = tileOf(*view, b);
    ASSERT_TRUE(tileX && tileB);
    EXPECT_EQ(tileX->x(), stride) << "it comes at its own place";
    EXPECT_DOUBLE_EQ(view->tileOpacity(tileX), 0);
    EXPECT_EQ(tileB->x(), stride) << "the next tile starts where it was";

    clock.advance(kMidWay);
    EXPECT_GT(view->tileOpacity(tileX), 0.2);
    EXPECT_LT(view->tileOpacity(tileX), 0.8);
    EXPECT_GT(tileB->x(), stride + 20);
    EXPECT_LT(tileB->x(), 2 * stride - 20);
    EXPECT_EQ(tileOf(*view, a)->x(), 0) << "a tile before it stays";
    // Drawn faded: the new card is fainter than a card at rest (B has left that place).
    const int midCard = cardAlphaAt(cardOfSecond);
    EXPECT_GT(midCard, 20);
    EXPECT_LT(midCard, opaqueCard - 40);

    clock.advance(kLater);
    EXPECT_EQ(tileB->x(), 2 * stride);
    EXPECT_DOUBLE_EQ(view->tileOpacity(tileX), 1);
    EXPECT_EQ(cardAlphaAt(cardOfSecond), opaqueCard);
    expectAtRest(*view);

    m_shelf.add({dropped});
    ShelfItemView *tileDropped = tileOf(*view, dropped);
    ASSERT_NE(tileDropped, nullptr);
    clock.advance(kMidWay);
    EXPECT_GT(view->tileOpacity(tileDropped), 0.2);
    EXPECT_LT(view->tileOpacity(tileDropped), 0.8);
    for (ShelfItemView *tile : {tileOf(*view, a), tileX, tileB})
        EXPECT_EQ(tile->fadeOpacity(), 1) << "a tile that stays put is not touched";
    EXPECT_EQ(tileB->x(), 2 * stride);
    clock.advance(kLater);
    expectAtRest(*view);
}

// A removed item's tile fades out where it stood, taking no clicks, while the tile after it
// slides into its place; then it is gone. The last one leaves the same way before the hint
// is left alone.
TEST_F(ShelfViewMotionTest, ATileThatGoesFadesOutWhereItStood)
{
    const ShelfItem a = textItem(QStringLiteral("a")), b = textItem(QStringLiteral("b")),
                    c = textItem(QStringLiteral("c"));
    auto view = shownView({a, b, c});
    QPointer<ShelfItemView> tileB = tileOf(*view, b);
    ShelfItemView *tileC = tileOf(*view, c);

    m_shelf.setItems({a, c});
    EXPECT_EQ(view->tiles(), (QList<ShelfItemView *>{tileOf(*view, a), tileC})) << "it is no longer the shelf's";
    ASSERT_EQ(view->leavingTiles(), QList<ShelfItemView *>{tileB.data()});
    EXPECT_TRUE(tileB->isVisible());
    EXPECT_TRUE(tileB->testAttribute(Qt::WA_TransparentForMouseEvents));

    clock.advance(kMidWay);
    EXPECT_EQ(tileB->x(), stride);
    EXPECT_GT(view->tileOpacity(tileB), 0.2);
    EXPECT_LT(view->tileOpacity(tileB), 0.8);
    EXPECT_GT(tileC->x(), stride + 20);
    EXPECT_LT(tileC->x(), 2 * stride - 20);

    clock.advance(kLater);
    drainEventLoop();
    EXPECT_TRUE(tileB.isNull());
    EXPECT_EQ(tileC->x(), stride);
    expectAtRest(*view);

    // The last tiles go: the strip stays to show them leaving.
    auto *strip = view->findChild<QScrollArea *>();
    m_shelf.setItems({});
    clock.advance(kMidWay);
    EXPECT_EQ(view->leavingTiles().size(), 2);
    EXPECT_TRUE(strip->isVisible());
    clock.advance(kLater);
    drainEventLoop();
    EXPECT_FALSE(strip->isVisible());
    EXPECT_TRUE(view->tiles().isEmpty());
    expectAtRest(*view);
}

// Scrolled to the end of a strip that gets shorter, the view moves along with its end: the
// tiles start from where they were on screen, the one going fades out there, and the one
// before it slides over into its place.
TEST_F(ShelfViewMotionTest, AtTheEndOfAShorterStripNothingJumps)
{
    QList<ShelfItem> items;
    for (int i = 0; i < 12; ++i)
        items.append(textItem(QString::number(i)));
    auto view = shownView(items);
    auto *strip = view->findChild<QScrollArea *>();
    QScrollBar *bar = strip->horizontalScrollBar();
    bar->setValue(bar->maximum());
    drainEventLoop();
    ShelfItemView *last = tileOf(*view, items[11]), *before = tileOf(*view, items[10]);
    const auto onScreen = [&](ShelfItemView *tile) { return tile->x() - bar->value(); };
    const int lastAt = onScreen(last), beforeAt = onScreen(before), endBefore = bar->value();

    items.removeLast();
    m_shelf.setItems(items);
    ASSERT_EQ(bar->value(), endBefore - stride) << "the view moved along with the strip's end";
    EXPECT_EQ(onScreen(last), lastAt);
    EXPECT_EQ(onScreen(before), beforeAt);
    clock.advance(kMidWay);
    EXPECT_EQ(onScreen(last), lastAt);
    EXPECT_GT(onScreen(before), beforeAt + 20);
    EXPECT_LT(onScreen(before), lastAt - 20);
    clock.advance(kLater);
    drainEventLoop();
    EXPECT_EQ(onScreen(before), lastAt);
    expectAtRest(*view);
}

// A change while tiles still move carries on from where they are drawn, without a jump.
TEST_F(ShelfViewMotionTest, AChangeMidWayGoesOnFromWhereTilesAre)
{
    const ShelfItem a = textItem(QStringLiteral("a")), b = textItem(QStringLiteral("b")),
                    x = textItem(QStringLiteral("x"));
    auto view = shownView({a, b});
    ShelfItemView *tileB = tileOf(*view, b);

    m_shelf.setItems({a, x, b});
    clock.advance(kMidWay);
    ShelfItemView *tileX = tileOf(*view, x);
    const int bAt = tileB->x();
    const double xOpacity = view->tileOpacity(tileX);
    ASSERT_GT(bAt, stride);
    ASSERT_LT(bAt, 2 * stride);

    // Taken back at once: B turns back from where it is; X fades out from how far it came.
    m_shelf.setItems({a, b});
    EXPECT_EQ(tileB->x(), bAt);
    EXPECT_NEAR(view->tileOpacity(tileX), xOpacity, 1e-9);
    clock.advance(milliseconds(16));
    EXPECT_LE(std::abs(tileB->x() - bAt), 8) << "no jump";
    EXPECT_LT(view->tileOpacity(tileX), xOpacity + 0.01);
    clock.advance(kLater);
    drainEventLoop();
    EXPECT_EQ(tileB->x(), stride);
    expectAtRest(*view);
}

// An item dropped at the far end of a long shelf is scrolled to and fades in there; only the
// tiles made around the view exist, and none but the new one is drawn through an effect.
TEST_F(ShelfViewMotionTest, ALongShelfFadesInOnlyWhatCame)
{
    QList<ShelfItem> items;
    for (int i = 0; i < 10'000; ++i)
        items.append(textItem(QString::number(i)));
    auto view = shownView(items);
    auto *strip = view->findChild<QScrollArea *>();

    const ShelfItem dropped = textItem(QStringLiteral("dropped"));
    m_shelf.add({dropped});
    ASSERT_TRUE(pumpEventsUntil([&] { return tileOf(*view, dropped) != nullptr; }, 120'000));
    ShelfItemView *tile = tileOf(*view, dropped);
    EXPECT_TRUE(QRect(QPoint(strip->horizontalScrollBar()->value(), 0), strip->viewport()->size())
                    .contains(tile->geometry()))
        << "scrolled into view";
    EXPECT_LT(view->tiles().size(), 100);
    clock.advance(kMidWay);
    EXPECT_GT(view->tileOpacity(tile), 0.2);
    EXPECT_LT(view->tileOpacity(tile), 0.8);
    int fading = 0;
    for (ShelfItemView *made : view->tiles())
        fading += made->fadeOpacity() < 1;
    EXPECT_EQ(fading, 1);
    clock.advance(kLater);
    expectAtRest(*view);
}

// A drag coming over the panel turns its border to the accent on the island's spring, and
// back when it leaves; a hidden panel changes at once.
TEST_F(ShelfViewMotionTest, TheBorderColourTurnsOnTheSpring)
{
    auto view = shownView({});
    const QColor accent = QGuiApplication::palette().color(QPalette::Highlight);
    const double idleAlpha = 0.1, hoveredAlpha = 0.9;
    const QPoint onBorder(int(view->currentLayout().panel.center().x()), 1);
    const auto drawnAlpha = [&] {
        // The dash may fall anywhere along the edge: take the strongest pixel near it.
        const QImage image = widgetImage(*view);
        int strongest = 0;
        for (int x = onBorder.x() - 12; x <= onBorder.x() + 12; ++x)
            strongest = std::max(strongest, qAlpha(image.pixel(x, onBorder.y())));
        return strongest / 255.0;
    };

    for (const bool targeted : {true, false}) {
        view->setDropTargeted(targeted);
        const double from = targeted ? idleAlpha : hoveredAlpha, to = targeted ? hoveredAlpha : idleAlpha;
        EXPECT_NEAR(view->borderColor().alphaF(), from, 0.01) << targeted;
        clock.advance(kMidWay);
        const QColor mid = view->borderColor();
        const double share = (mid.alphaF() - from) / (to - from);
        EXPECT_GT(share, 0.2) << targeted;
        EXPECT_LT(share, 0.8) << targeted;
        EXPECT_NEAR(drawnAlpha(), mid.alphaF(), 0.03) << targeted;
        // A colour on its way, neither the white nor the accent.
        EXPECT_NE(mid.rgb(), QColor(Qt::white).rgb());
        EXPECT_NE(mid.rgb(), accent.rgb());
        clock.advance(kLater);
        EXPECT_NEAR(view->borderColor().alphaF(), to, 0.01) << targeted;
        EXPECT_NEAR(drawnAlpha(), to, 0.03) << targeted;
        expectAtRest(*view);
    }

    view->hide();
    view->setDropTargeted(true);
    EXPECT_NEAR(view->borderColor().alphaF(), hoveredAlpha, 0.01);
    EXPECT_EQ(clock.pendingTimers(), idleTimers);
}

// Each tab of the island draws through an effect of its own (its fade and scale), which at
// rest hands its painter straight to the tab. A tile that fades in on the shelf then draws
// its own fade: Qt cannot draw an effect inside another one that paints the window ("A
// paint device can only be painted by one painter at a time"), and the tile would not show.
class TabEffect : public QGraphicsEffect {
protected:
    void draw(QPainter *painter) override { drawSource(painter); }
};

TEST_F(ShelfViewMotionTest, ATileFadesInsideATabThatDrawsThroughAnEffect)
{
    m_shelf.setItems({textItem(QStringLiteral("a"))});
    ShelfView::Services s = services();
    s.clock = &clock;
    QWidget tab;
    tab.resize(640, 130);
    tab.setGraphicsEffect(new TabEffect);
    auto *view = new ShelfView(s, {}, &tab);
    view->resize(640, 130);
    tab.show();
    drainEventLoop();

    static QStringList painterWarnings;
    painterWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
        if (text.contains(QLatin1String("Painter")) || text.contains(QLatin1String("paint device")))
            painterWarnings.append(text);
    });
    const ShelfItem dropped = textItem(QStringLiteral("dropped"));
    m_shelf.add({dropped});
    ASSERT_TRUE(pumpEventsUntil([&] { return tileOf(*view, dropped) != nullptr; }, 120'000));
    clock.advance(kMidWay);
    const double midWay = view->tileOpacity(tileOf(*view, dropped));
    tab.repaint();
    qInstallMessageHandler(previous);
    EXPECT_EQ(painterWarnings, QStringList());
    EXPECT_GT(midWay, 0.2);
    EXPECT_LT(midWay, 0.8);
    clock.advance(kLater);
    expectAtRest(*view);
}

} // namespace ShelfViewMotionTests
