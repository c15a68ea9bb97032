#include "ShelfViewTestSupport.h"
#include "tests/support/ScopedEnvironmentVariable.h"

#include "shelf/views/DragPreviewView.h"
#include "shelf/views/MiddleElidedText.h"
#include "shelf/views/ShelfImageActions.h"
#include "shelf/views/ShelfView.h"
#include "tests/support/DiagnosticsRecorder.h"
#include "tests/support/ManualClock.h"
#include "tests/support/PumpEvents.h"
#include "tests/support/WidgetImage.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QMutex>
#include <QScrollArea>
#include <QThread>
#include <QDir>
#include <QScrollBar>
#include <QWheelEvent>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <thread>

namespace ShelfViewTests {

using namespace shelftest;

class ShelfViewTest : public ShelfViewFixture {
protected:
    // Waits until every tile's thumbnail request has been answered.
    void settleThumbnails(ShelfView &view)
    {
        for (ShelfItemView *tile : view.tiles()) {
            if (tile->viewModel()->item().kind.tag() == ShelfItemKind::KindTag::file) {
                EXPECT_TRUE(pumpEventsUntil([&] { return !tile->viewModel()->thumbnail().isNull(); }, 120'000, DeferredDeletes::run));
            }
        }
    }

    QString writePicture()
    {
        const QString picture = path(QStringLiteral("photo.png"));
        QImage image(300, 200, QImage::Format_RGB32);
        image.fill(Qt::red);
        EXPECT_TRUE(image.save(picture));
        return picture;
    }

    // A one-page PDF, black above and white below.
    QString writePdf()
    {
        const QString pdf = path(QStringLiteral("report.pdf"));
        QPdfWriter writer(pdf);
        writer.setPageSize(QPageSize(QPageSize::A4));
        QPainter painter(&writer);
        const QRect page = painter.viewport();
        painter.fillRect(QRect(page.topLeft(), QSize(page.width(), page.height() / 2)), Qt::black);
        return pdf;
    }
};

TEST(ShelfViewLayout, ShareTargetBesideTheDashedPanel)
{
    // The open island's tab area at the default size.
    const ShelfViewLayout layout = ShelfViewLayout::compute({482, 130}, true);
    EXPECT_EQ(layout.shareTarget, QRectF(0, 0, 130, 130));
    EXPECT_EQ(layout.panel, QRectF(142, 0, 340, 130));
    // The strip reaches 8 points into the panel's 16-point padding.
    EXPECT_EQ(layout.strip, QRectF(150, 8, 324, 114));

    const ShelfViewLayout alone = ShelfViewLayout::compute({482, 130}, false);
    EXPECT_TRUE(alone.shareTarget.isEmpty());
    EXPECT_EQ(alone.panel, QRectF(0, 0, 482, 130));

    EXPECT_EQ(ShelfItemTileLayout::size(), QSizeF(115, 108));
}

// On the smallest open island the strip is shorter than a tile: the pictures stand whole
// inside the strip, clear of the dashed frame, rather than centred and cut at its top.
TEST_F(ShelfViewTest, OnAShortPanelThePicturesStandWholeInsideTheFrame)
{
    m_shelf.setItems({fileItem(writePicture())});
    ShelfView view(services());
    view.resize(250, 76);
    view.show();
    ASSERT_EQ(view.tiles().size(), 1);
    settleThumbnails(view);
    const QRectF strip = view.currentLayout().strip;
    ASSERT_LT(strip.height(), ShelfItemTileLayout::size().height());
    const QRect picture(view.tiles().first()->mapTo(&view, ShelfItemTileLayout::pictureRect().topLeft().toPoint()),
                        ShelfItemTileLayout::pictureRect().size().toSize());
    EXPECT_GE(picture.top(), strip.top());
    EXPECT_GE(picture.top(), ShelfViewLayout::panelLineWidth + 2) << "clear of the frame";
    EXPECT_LE(picture.bottom(), strip.bottom());
    // The picture (300 by 200, red) shows across its middle, its top edge included.
    const QImage image = widgetImage(view);
    const int top = picture.center().y() - 56 * 200 / 300 / 2;
    EXPECT_EQ(image.pixelColor(picture.center().x(), top + 1), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(picture.center()), QColor(Qt::red));
}

// An empty shelf: no tiles, the tray symbol over "Drop files here" in the middle of the
// panel, and a dashed border that turns to the accent colour while a drag hovers it.
TEST_F(ShelfViewTest, AnEmptyShelfShowsTheHint)
{
    ShelfView view(services());
    view.resize(482, 130);
    EXPECT_TRUE(view.tiles().isEmpty());
    EXPECT_EQ(ShelfView::emptyText(), QStringLiteral("Drop files here"));

    const QImage idle = widgetImage(view);
    const QRectF panel = view.currentLayout().panel;
    // The symbol sits above the panel's centre, the text below it; the corners hold only
    // the border.
    EXPECT_GT(maxAlpha(idle, QRect(int(panel.center().x()) - 8, int(panel.center().y()) - 30, 16, 16)), 200);
    EXPECT_GT(maxAlpha(idle, QRect(int(panel.center().x()) - 40, int(panel.center().y()) + 8, 80, 14)), 100);
    EXPECT_EQ(maxAlpha(idle, QRect(int(panel.left()) + 10, 10, 30, 30)), 0);

    const QPoint onBorder(int(panel.center().x()), 1);
    const auto borderAt = [&](const QImage &image) {
        // The dash may fall anywhere along the edge: take the strongest pixel near it.
        QColor strongest(0, 0, 0, 0);
        for (int x = onBorder.x() - 12; x <= onBorder.x() + 12; ++x)
            if (image.pixelColor(x, onBorder.y()).alpha() > strongest.alpha())
                strongest = image.pixelColor(x, onBorder.y());
        return strongest;
    };
    EXPECT_NEAR(borderAt(idle).alphaF(), 0.1, 0.02);
    view.setDropTargeted(true);
    const QColor hovered = borderAt(widgetImage(view));
    const QColor accent = QGuiApplication::palette().color(QPalette::Highlight);
    EXPECT_NEAR(hovered.alphaF(), 0.9, 0.02);
    EXPECT_NEAR(hovered.hueF(), accent.hueF(), 0.02);
}

// A picture, a PDF, a text and a link, each drawn on its tile: the picture's red, the PDF's
// first page (black over white), and the white cards of the text and the link, with their
// names under them.
TEST_F(ShelfViewTest, TilesShowThumbnailsOrSymbols)
{
    const ShelfItem picture = fileItem(writePicture()), pdf = fileItem(writePdf()),
                    text = textItem(QStringLiteral("hello")), link = linkItem(QStringLiteral("https://example.org"));
    m_shelf.setItems({picture, pdf, text, link});
    ShelfView view(services());
    view.resize(600, 130);
    view.show();
    ASSERT_EQ(view.tiles().size(), 4);
    settleThumbnails(view);

    const QRectF box = ShelfItemTileLayout::pictureRect();
    const auto tileImage = [&](int i) {
        ShelfItemView *tile = view.tiles()[i];
        return widgetImage(*tile);
    };
    const QPoint centre = box.center().toPoint();

    const QImage pictureTile = tileImage(0);
    EXPECT_EQ(pictureTile.pixelColor(centre), QColor(Qt::red));
    // 300 by 200 fits the 56-point box as 56 by 37: clear above it.
    EXPECT_EQ(qAlpha(pictureTile.pixel(centre.x(), int(box.top()) + 3)), 0);

    const QImage pdfTile = tileImage(1);
    EXPECT_EQ(pdfTile.pixelColor(centre.x(), int(box.top() + box.height() / 4)), QColor(Qt::black));
    EXPECT_EQ(pdfTile.pixelColor(centre.x(), int(box.top() + box.height() * 3 / 4)), QColor(Qt::white));

    for (int i : {2, 3}) {
        const QImage card = tileImage(i);
        // The card, 64 by 80 fitted into 56 high: white near its bottom edge.
        EXPECT_EQ(card.pixelColor(centre.x() - 15, int(box.bottom()) - 4), QColor(Qt::white)) << i;
        EXPECT_TRUE(view.tiles()[i]->viewModel()->thumbnail().isNull());
    }
    // Every tile writes its name below the picture.
    const QRect name = ShelfItemTileLayout::nameRect().toRect();
    for (int i = 0; i < 4; ++i)
        EXPECT_GT(maxAlpha(tileImage(i), name), 150) << i;

    // The drag image is ready, and made from the thumbnail that came.
    const QImage drag = view.tiles()[0]->cachedPreviewImage();
    EXPECT_EQ(drag.deviceIndependentSize().width(), DragPreviewView::width);
    EXPECT_EQ(drag.pixelColor(drag.width() / 2, int(28 * drag.devicePixelRatio())), QColor(Qt::red));
}

// A tile's name in the 12-point font the 105-point column was drawn for: a 17-character name
// is whole on its first line, a name without spaces takes both lines before anything is cut,
// and a long one keeps its ends on two lines whose feet stay on the tile, at scale 1 and 2.
TEST_F(ShelfViewTest, TileNamesFillTheirColumn)
{
    const QString longName = QString(QStringLiteral("gypsy_quay_")).repeated(18) + QStringLiteral("jpg.jpg");
    const struct {
        QString name;
        int lines;
        bool whole;
    } cases[] = {
        {QStringLiteral("holiday.photo.png"), 1, true},
        {QStringLiteral("IMG_20241103_184512.jpg"), 2, true},
        {longName, 2, false},
        // A tab is a space here: a tab stop wider than the tile would wrap a short name.
        {QStringLiteral("notes\tdraft.jpg"), 1, false},
    };
    const double lineHeight = QFontMetricsF(ShelfItemView::nameFont()).height();
    const QRectF name = ShelfItemTileLayout::nameRect();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        QFile file(path(c.name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        ShelfItemView tile(fileItem(file.fileName()), services());
        tile.resize(ShelfItemTileLayout::size().toSize());
        const QStringList lines = tile.nameLines();
        EXPECT_EQ(lines.size(), c.lines) << lines.join(u'|').toStdString();
        EXPECT_EQ(lines.join(QString()) == c.name, c.whole) << lines.join(u'|').toStdString();
        EXPECT_TRUE(lines.join(QString()).endsWith(QStringLiteral(".jpg")) || c.whole);
        // Every line the name takes gets its font's whole height inside the tile.
        EXPECT_LE(name.top() + c.lines * lineHeight, ShelfItemTileLayout::size().height());
        for (const qreal scale : {1.0, 2.0}) {
            QImage image((QSizeF(tile.size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(scale);
            image.fill(Qt::transparent);
            tile.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            const auto band = [&](double top, double bottom) {
                return QRectF(name.left(), top, name.width(), bottom - top);
            };
            const auto inkIn = [&](QRectF logical) {
                return maxAlpha(image, QRectF(logical.topLeft() * scale, logical.size() * scale).toRect());
            };
            EXPECT_GT(inkIn(band(name.top(), name.top() + lineHeight)), 150) << "scale " << scale;
            EXPECT_EQ(inkIn(band(name.top() + lineHeight, name.top() + 2 * lineHeight)) > 150, c.lines == 2)
                << "scale " << scale;
            // The last line's descenders end above the tile's edge, which would cut them.
            EXPECT_EQ(inkIn(band(tile.height() - 2, tile.height())), 0) << "scale " << scale;
        }
    }
}

// More tiles than fit: a mouse wheel turned down moves the strip along, up moves it back.
TEST_F(ShelfViewTest, TheWheelMovesTheStripSideways)
{
    QList<ShelfItem> items;
    for (int i = 0; i < 8; ++i)
        items.append(textItem(QString::number(i)));
    m_shelf.setItems(items);
    ShelfView view(services());
    view.resize(500, 130);
    view.show();
    auto *strip = view.findChild<QScrollArea *>();
    ASSERT_NE(strip, nullptr);
    QScrollBar *bar = strip->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    const auto turn = [&](int angle) {
        const QPointF at(100, 50);
        QWheelEvent wheel(at, strip->viewport()->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(strip->viewport(), &wheel);
    };
    turn(-120);
    const int along = bar->value();
    EXPECT_GT(along, 0);
    turn(120);
    EXPECT_LT(bar->value(), along);
}

// Selected tiles carry the accent fill and border; the rest stay clear. A click on the panel
// outside the tiles clears the selection.
TEST_F(ShelfViewTest, SelectionShowsAndAClickOnThePanelClearsIt)
{
    const ShelfItem a = textItem(QStringLiteral("a")), b = textItem(QStringLiteral("b")), c = textItem(QStringLiteral("c"));
    m_shelf.setItems({a, b, c});
    ShelfView view(services());
    view.resize(600, 130);
    view.show();
    m_selection.select(a.id);
    m_selection.toggle(c.id);

    const QPoint fillPoint(30, 100); // inside the tile, below the name, away from the border
    const auto filled = [&](int i) { return qAlpha(widgetImage(*view.tiles()[i]).pixel(fillPoint)) > 0; };
    EXPECT_TRUE(filled(0));
    EXPECT_FALSE(filled(1));
    EXPECT_TRUE(filled(2));
    // Border: at the tile's left edge, half way down.
    const QColor border = widgetImage(*view.tiles()[0]).pixelColor(1, 54);
    EXPECT_NEAR(border.alphaF(), 0.8, 0.05);

    // The strip's space to the right of the last tile is panel space.
    const QRectF strip = view.currentLayout().strip;
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(int(strip.right()) - 5, int(strip.center().y())));
    EXPECT_TRUE(m_selection.selectedIDs().isEmpty());
    EXPECT_EQ(m_selection.lastAnchorID(), std::nullopt);
}

// On a clock the highlight comes and goes over a tenth of a second, easing in and out (slow
// at both ends, half way at half time); once there, nothing runs.
TEST_F(ShelfViewTest, TheHighlightEasesInAndOutAndThenRests)
{
    using std::chrono::milliseconds;
    ManualClock clock;
    const ShelfItem a = textItem(QStringLiteral("a"));
    m_shelf.setItems({a});
    ShelfView::Services s = services();
    s.clock = &clock;
    ShelfView view(s);
    view.resize(600, 130);
    view.show();
    ShelfItemView *tile = view.tiles().first();
    const QPoint fillPoint(30, 100);
    const int selectedAlpha = 38; // 15 % of the accent

    struct Step {
        int at; // ms since the change
        double low, high;
    };
    const Step steps[] = {{0, 0.0, 0.0}, {16, 0.0, 0.1}, {48, 0.4, 0.5}, {64, 0.7, 0.8}, {112, 1.0, 1.0}};
    for (const bool selecting : {true, false}) {
        if (selecting)
            m_selection.select(a.id);
        else
            m_selection.clear();
        milliseconds elapsed{0};
        for (const Step &step : steps) {
            clock.advance(milliseconds(step.at) - elapsed);
            elapsed = milliseconds(step.at);
            const double shown = selecting ? tile->highlight() : 1 - tile->highlight();
            EXPECT_GE(shown, step.low - 1e-9) << selecting << " at " << step.at;
            EXPECT_LE(shown, step.high + 1e-9) << selecting << " at " << step.at;
        }
        EXPECT_FALSE(tile->isHighlightMoving()) << "a frame runs at rest";
        EXPECT_NEAR(qAlpha(widgetImage(*tile).pixel(fillPoint)), selecting ? selectedAlpha : 0, 2);
    }
}

// Tiles keep their model across changes of the shelf, and the strip waits for a drag out of
// it to end before it drops a tile.
TEST_F(ShelfViewTest, TilesFollowTheShelfButNotDuringADrag)
{
    const ShelfItem a = textItem(QStringLiteral("a")), b = textItem(QStringLiteral("b"));
    m_shelf.setItems({a, b});
    ShelfView view(services());
    ShelfItemViewModel *modelOfA = view.tiles()[0]->viewModel();

    m_shelf.setItems({b, a});
    ASSERT_EQ(view.tiles().size(), 2);
    EXPECT_EQ(view.tiles()[1]->viewModel(), modelOfA);

    m_selection.setDragging(true);
    m_shelf.setItems({b});
    EXPECT_EQ(view.tiles().size(), 2);
    m_selection.setDragging(false);
    ASSERT_EQ(view.tiles().size(), 1);
    EXPECT_EQ(view.tiles()[0]->viewModel()->item(), b);
}

// A long shelf has tiles only around what is in view, however far the strip is scrolled,
// and they are the tiles of the items shown there, in order; the strip follows a change of
// the shelf as it stands, and an item added at the end is scrolled to.
TEST_F(ShelfViewTest, ALongShelfMakesTilesOnlyAroundTheView)
{
    QList<ShelfItem> items;
    for (int i = 0; i < 10'000; ++i)
        items.append(textItem(QString::number(i)));
    m_shelf.setItems(items);
    ShelfView view(services());
    view.resize(640, 130);
    view.show();
    auto *strip = view.findChild<QScrollArea *>();
    ASSERT_NE(strip, nullptr);
    QScrollBar *bar = strip->horizontalScrollBar();
    const int stride = int(ShelfItemTileLayout::size().width()) + 8;

    // The tile under a point of the strip's view, and the item it shows.
    const auto shownAt = [&](int x) -> QString {
        QWidget *hit = strip->viewport()->childAt(x, strip->viewport()->height() / 2);
        while (hit && !qobject_cast<ShelfItemView *>(hit))
            hit = hit->parentWidget();
        return hit ? *static_cast<ShelfItemView *>(hit)->viewModel()->item().kind.text() : QStringLiteral("none");
    };
    const auto inOrder = [&](const QList<ShelfItem> &shelf) {
        const QList<ShelfItemView *> tiles = view.tiles();
        for (qsizetype k = 0; k < tiles.size(); ++k)
            if (tiles[k]->viewModel()->item() != shelf[view.firstTileIndex() + k])
                return false;
        return true;
    };
    const auto scrollTo = [&](int index) {
        bar->setValue(index * stride);
        drainWorkAndEventLoop();
    };

    EXPECT_EQ(bar->maximum(), 10'000 * stride - 8 - strip->viewport()->width()) << "the strip is the whole shelf long";
    EXPECT_LT(view.tiles().size(), 100);
    EXPECT_EQ(shownAt(10), QStringLiteral("0"));
    for (int index : {1, 5'000, 4'990, 0, 7'321}) {
        scrollTo(index);
        EXPECT_LT(view.tiles().size(), 100) << index;
        EXPECT_TRUE(inOrder(items)) << index;
        EXPECT_EQ(shownAt(10), QString::number(index));
    }
    scrollTo(9'999);
    EXPECT_EQ(shownAt(strip->viewport()->width() - 60), QStringLiteral("9999"));
    EXPECT_TRUE(inOrder(items));

    // The shelf changes under a scrolled strip: the tiles around the view follow it.
    scrollTo(5'000);
    QList<ShelfItem> changed = items.mid(2'000);
    changed.insert(5'001, textItem(QStringLiteral("new")));
    m_shelf.setItems(changed);
    drainWorkAndEventLoop();
    EXPECT_TRUE(inOrder(changed));
    EXPECT_EQ(shownAt(10 + stride), QStringLiteral("new"));

    // An item dropped at the end comes into view.
    m_shelf.add({textItem(QStringLiteral("dropped"))});
    EXPECT_TRUE(pumpEventsUntil([&] { return shownAt(strip->viewport()->width() - 60) == QStringLiteral("dropped"); }, 120'000, DeferredDeletes::run));
    EXPECT_LT(view.tiles().size(), 100);
}

// A tile made only once the strip was scrolled to it drags as any other: its image and data.
TEST_F(ShelfViewTest, ATileMadeLateDragsItsImageAndData)
{
    QList<ShelfItem> items;
    for (int i = 0; i < 3'000; ++i)
        items.append(textItem(QStringLiteral("note %1").arg(i)));
    m_shelf.setItems(items);
    ShelfView view(services());
    view.resize(640, 130);
    view.show();
    auto *strip = view.findChild<QScrollArea *>();
    ASSERT_NE(strip, nullptr);
    strip->horizontalScrollBar()->setValue(2'500 * (int(ShelfItemTileLayout::size().width()) + 8));
    drainWorkAndEventLoop();
    ShelfItemView *late = nullptr;
    for (ShelfItemView *tile : view.tiles())
        if (tile->viewModel()->item() == items[2'500])
            late = tile;
    ASSERT_NE(late, nullptr);

    QWidget *surface = late->clickSurface();
    const auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, surface->mapTo(surface->window(), at), surface->mapToGlobal(at), button, buttons, {});
        QApplication::sendEvent(surface, &event);
    };
    send(QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, {10, 40}, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {10, 40}, Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(drags.size(), 1);
    EXPECT_EQ(drags[0].text, QStringLiteral("note 2500"));
    EXPECT_EQ(drags[0].pixmap.deviceIndependentSize().width(), DragPreviewView::width);
    EXPECT_EQ(drags[0].pixmap.convertToFormat(QImage::Format_ARGB32_Premultiplied),
              DragPreviewView::render(late->picture(), QStringLiteral("note 2500"))
                  .convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

// Showing the tab takes file items whose files have gone off the shelf.
TEST_F(ShelfViewTest, ShowingTheTabDropsVanishedFiles)
{
    // A search for a file that is gone ends at the home folder: here the test's own folder,
    // not the machine's whole disk (where it would stop at its limits and prove nothing).
    const ScopedEnvironmentVariable home("HOME", QFile::encodeName(m_dir.path()));
    const QString doomed = path(QStringLiteral("doomed.txt"));
    writeFile(doomed, "x");
    const ShelfItem gone = fileItem(doomed), kept = textItem(QStringLiteral("kept"));
    m_shelf.setItems({gone, kept});
    ShelfView view(services());
    ASSERT_TRUE(QFile::remove(doomed));
    view.show();
    EXPECT_TRUE(pumpEventsUntil([&] { return m_shelf.items().size() == 1; }, 120'000, DeferredDeletes::run));
    EXPECT_EQ(m_shelf.items(), QList<ShelfItem>{kept});
}

// A tile whose file cannot be found (outside home, deleted) is painted, gives its drag image
// and asks for its thumbnail many times: the file is looked for on a worker thread only, and
// the tile shows the name it last had.
TEST_F(ShelfViewTest, ATileWhoseFileCannotBeFoundIsNeverLookedForOnTheGuiThread)
{
    QDir().mkpath(path(QStringLiteral("home")));
    const ScopedEnvironmentVariable home("HOME", QFile::encodeName(path(QStringLiteral("home"))));
    const QString doomed = path(QStringLiteral("elsewhere/gone.txt"));
    QDir().mkpath(QFileInfo(doomed).path());
    writeFile(doomed, "x");
    const ShelfItem item = fileItem(doomed);
    ASSERT_TRUE(QFile::remove(doomed));

    QMutex lock;
    int onGuiThread = 0, elsewhere = 0;
    const pelmora::diag::Sink previous = pelmora::diag::setSink([&](const QString &line, pelmora::diag::Level) {
        if (!line.contains(QStringLiteral("Failed to resolve bookmark")))
            return;
        const QMutexLocker locked(&lock);
        ++(QThread::currentThread() == qApp->thread() ? onGuiThread : elsewhere);
    });
    const auto said = [&] {
        const QMutexLocker locked(&lock);
        return elsewhere;
    };
    {
        m_shelf.setItems({item});
        ShelfView view(services());
        view.resize(600, 130);
        view.show();
        ASSERT_EQ(view.tiles().size(), 1);
        ShelfItemView &tile = *view.tiles()[0];
        const auto useTheTile = [&] {
            for (int i = 0; i < 10; ++i) {
                widgetImage(tile);
                tile.clickSurface()->dragPreviewContent();
                tile.viewModel()->loadThumbnail();
            }
        };
        useTheTile();
        EXPECT_TRUE(pumpEventsUntil([&] { return said() > 0; }, 120'000, DeferredDeletes::run));
        drainWorkAndEventLoop();
        useTheTile();
        drainWorkAndEventLoop();
        EXPECT_EQ(tile.nameLines().join(u' '), QStringLiteral("gone.txt"));
        EXPECT_TRUE(tile.viewModel()->thumbnail().isNull());
    }
    pelmora::diag::setSink(previous);
    const QMutexLocker locked(&lock);
    EXPECT_EQ(onGuiThread, 0);
}

// A picture moved further than a tile's quick look reaches is found by the check that runs
// when the shelf is shown: its tile gets the picture then, not at the next start.
TEST_F(ShelfViewTest, APictureFoundElsewhereGetsItsThumbnailWhenItIsFound)
{
    const ScopedEnvironmentVariable home("HOME", QFile::encodeName(m_dir.path()));
    const QString before = writePicture();
    const ShelfItem item = fileItem(before);
    // Far enough away that a search of a few entries does not reach it.
    for (int i = 0; i < 20; ++i)
        writeFile(path(QStringLiteral("clutter-%1.txt").arg(i)), "x");
    const QString after = path(QStringLiteral("a/b/c/photo.png"));
    QDir().mkpath(QFileInfo(after).path());
    ASSERT_TRUE(QFile::rename(before, after));
    m_shelf.setSearchLimits({3, 60'000});
    m_shelf.setItems({item});

    ShelfView view(services());
    view.resize(600, 130);
    view.show();
    ASSERT_EQ(view.tiles().size(), 1);
    ShelfItemView &tile = *view.tiles()[0];
    widgetImage(tile);
    EXPECT_TRUE(pumpEventsUntil([&] { return !tile.viewModel()->thumbnail().isNull(); }, 120'000, DeferredDeletes::run));
    drainWorkAndEventLoop();
    EXPECT_EQ(tile.nameLines().join(u' '), QStringLiteral("photo.png"));
    EXPECT_EQ(widgetImage(tile).pixelColor(ShelfItemTileLayout::pictureRect().center().toPoint()), QColor(Qt::red));
}

// A file renamed within its folder is not looked for by paints, however often its tiles
// paint: the check the shelf runs finds it once, and however old the tiles' copy of the
// item, the refresh is said once and stored and saved once, and storing the same reference
// again starts no new round of redraws. A temporary file
// that is removed says that it cannot be found at most once, while its tile still paints.
TEST_F(ShelfViewTest, AMovedOrRemovedFileIsSaidOnceHoweverOftenItsTilePaints)
{
    const ScopedEnvironmentVariable home("HOME", QFile::encodeName(m_dir.path()));
    const QString storeFile = path(QStringLiteral("store/items.json"));
    const auto saved = [&] {
        m_store.flush();
        return QFile::exists(storeFile);
    };
    const auto paint = [](QWidget &widget) {
        for (int i = 0; i < 20; ++i) {
            QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        }
    };
    const auto said = [](const DiagnosticsRecorder &log, const QString &fragment) {
        return std::count_if(log.lines.begin(), log.lines.end(), [&](const QString &l) { return l.contains(fragment); });
    };

    const QString before = path(QStringLiteral("before.txt")), after = path(QStringLiteral("after.txt"));
    writeFile(before, "x");
    m_shelf.setItems({fileItem(before)});
    ShelfView view(services());
    ASSERT_EQ(view.tiles().size(), 1);
    ShelfItemView &tile = *view.tiles()[0];
    tile.resize(ShelfItemTileLayout::size().toSize());
    ASSERT_TRUE(pumpEventsUntil([&] { return m_shelf.location(m_shelf.items()[0]).found(); }, 120'000, DeferredDeletes::run));
    drainWorkAndEventLoop();
    ASSERT_TRUE(QFile::rename(before, after));
    ASSERT_TRUE(saved());
    ASSERT_TRUE(QFile::remove(storeFile));

    {
        DiagnosticsRecorder log;
        QSignalSpy changes(&m_shelf, &ShelfStateViewModel::itemsChanged);
        const auto paintAll = [&] {
            for (int round = 0; round < 3; ++round) {
                paint(tile);
                for (ShelfItemView *shown : view.tiles())
                    paint(*shown);
                drainWorkAndEventLoop();
            }
        };
        paintAll();
        EXPECT_EQ(said(log, QStringLiteral("Bookmark was stale for ")), 0) << "a paint looked for the file";
        bool checked = false;
        m_shelf.removeMissingItems([&] { checked = true; });
        ASSERT_TRUE(pumpEventsUntil([&] { return checked; }, 120'000, DeferredDeletes::run));
        paintAll();
        EXPECT_EQ(tile.nameLines().join(u' '), QStringLiteral("after.txt"));
        EXPECT_EQ(said(log, QStringLiteral("Bookmark was stale for ") + after), 1) << log.lines.join(u'\n').toStdString();
        EXPECT_EQ(said(log, QStringLiteral(" stale; refreshing")), 1);
        EXPECT_EQ(changes.count(), 1);
        const auto stored = BookmarkHelpers::resolve(*m_shelf.items()[0].kind.bookmark());
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->path, after);
        EXPECT_FALSE(stored->isStale);
        EXPECT_TRUE(saved());
        ASSERT_TRUE(QFile::remove(storeFile));
        paint(tile);
        drainWorkAndEventLoop();
        EXPECT_FALSE(saved()) << "saved again with nothing changed";
        EXPECT_EQ(changes.count(), 1);
    }

    const QString scratch = path(QStringLiteral("scratch.txt"));
    writeFile(scratch, "y");
    const ShelfItem temporary = fileItem(scratch, true);
    m_shelf.setItems({temporary});
    ShelfItemView removedTile(temporary, services());
    removedTile.resize(ShelfItemTileLayout::size().toSize());
    drainWorkAndEventLoop();
    DiagnosticsRecorder log;
    ASSERT_TRUE(QFile::remove(scratch));
    m_shelf.setItems({});
    for (int round = 0; round < 3; ++round) {
        paint(removedTile);
        drainWorkAndEventLoop();
    }
    EXPECT_LE(said(log, QStringLiteral("Failed to resolve bookmark")), 1) << log.lines.join(u'\n').toStdString();
}

// A long image action: the photo's tile shows it busy until the result is there, a second
// Remove Background meanwhile starts nothing, and the result's tile, at the far end of a
// long strip, is brought into view.
TEST_F(ShelfViewTest, ALongImageActionShowsBusyRunsOnceAndItsResultComesIntoView)
{
    QList<ShelfItem> items{fileItem(writePicture())};
    for (int i = 0; i < 11; ++i)
        items.append(textItem(QStringLiteral("text %1").arg(i)));
    m_shelf.setItems(items);
    m_selection.select(items.first().id);
    ShelfView view(services());
    view.resize(482, 130);
    view.show();
    auto *strip = view.findChild<QScrollArea *>();
    ASSERT_NE(strip, nullptr);

    // The cut-out waits until the test lets it go on.
    std::atomic<bool> goOn = false;
    std::atomic<int> masks = 0;
    pelmora::ImageToolkit slow;
    slow.foregroundMask = [&](const QImage &image) {
        ++masks;
        while (!goOn)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        QImage mask(image.size(), QImage::Format_Grayscale8);
        mask.fill(255);
        return pelmora::ForegroundMask{pelmora::ForegroundMask::Status::found, mask, {}};
    };
    const ImageProcessingService service(slow);
    ShelfImageActions actions(m_shelf, m_selection, service);
    QSignalSpy finished(&actions, &ShelfImageActions::actionFinished);

    settleThumbnails(view);
    ShelfItemView *photo = view.tiles().first();
    EXPECT_FALSE(photo->showsBusy());
    const QImage idle = widgetImage(*photo);
    actions.removeBackground();
    EXPECT_TRUE(photo->showsBusy());
    EXPECT_NE(widgetImage(*photo), idle) << "the busy state shows on the tile";
    actions.removeBackground(); // a second click while it works
    ASSERT_TRUE(pumpEventsUntil([&] { return masks == 1; }, 120'000, DeferredDeletes::run));

    goOn = true;
    ASSERT_TRUE(finished.wait(120'000));
    drainWorkAndEventLoop();
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(masks, 1);
    ASSERT_EQ(m_shelf.items().size(), items.size() + 1) << "one result, not two";
    EXPECT_FALSE(photo->showsBusy());

    ShelfItemView *result = view.tiles().last();
    EXPECT_EQ(result->viewModel()->item(), m_shelf.items().last());
    const auto inView = [&] {
        const QRect shown(result->mapTo(strip->viewport(), QPoint()), result->size());
        return strip->viewport()->rect().contains(shown);
    };
    EXPECT_TRUE(pumpEventsUntil(inView, 120'000, DeferredDeletes::run))
        << "the result's tile is scrolled into view: " << result->mapTo(strip->viewport(), QPoint()).x() << " in "
        << strip->viewport()->width() << ", strip " << strip->widget()->geometry().x() << "+"
        << strip->widget()->width();
}

// Names longer than two lines of the column keep their beginning and their end.
TEST(MiddleElidedText, LongNamesLoseTheirMiddle)
{
    const QFont font = ShelfItemView::nameFont();
    const QString shortName = QStringLiteral("notes.txt");
    EXPECT_EQ(middleElidedText(shortName, font, 105, 2), shortName);
    const QString longName = QStringLiteral("quarterly-report-") + QString(80, QLatin1Char('x')) + QStringLiteral("-final.pdf");
    const QString shown = middleElidedText(longName, font, 105, 2);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("quarter"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("al.pdf"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_EQ(wrappedLineCount(shown, font, 105), 2);
    // The drag image keeps its width whatever the name.
    EXPECT_EQ(DragPreviewView::render({}, longName, 2).deviceIndependentSize().width(), 105);
}

// Names break between words where they can; a name without spaces breaks where it must and
// fills both lines, its last line cut in the middle when it holds more, so that the
// beginning and the extension show.
TEST(MiddleElidedText, NamesBreakBetweenWordsOrWhereTheyMust)
{
    const QFont font = ShelfItemView::nameFont();
    const qreal width = ShelfItemTileLayout::columnWidth;
    const QFontMetricsF metrics(font);
    const struct {
        const char *name;
        QString text;
        int lines;
        bool elided;
        bool betweenWords; // the first line ends at a space
    } cases[] = {
        {"words that fit on two lines", QStringLiteral("tax form of may.pdf"), 2, false, true},
        {"one word on two lines", QStringLiteral("IMG_20241103_184512.jpg"), 2, false, false},
        {"one word longer than two lines", QStringLiteral("annual_report_2024_document_final_revised.pdf"), 2, true, false},
        {"a short word, then a long one", QStringLiteral("scan annual_report_2024_document_final.pdf"), 2, true, true},
        {"more words than two lines hold", QStringLiteral("notes from the meeting about the budget of next year.txt"), 2, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList lines = middleElidedLines(c.text, font, width, 2);
        const QString shown = lines.join(QString());
        EXPECT_EQ(lines.size(), c.lines) << lines.join(u'|').toStdString();
        EXPECT_EQ(shown.contains(QChar(0x2026)), c.elided) << shown.toStdString();
        EXPECT_EQ(shown.front(), c.text.front());
        EXPECT_EQ(shown.right(4), c.text.right(4));
        for (const QString &line : lines)
            EXPECT_LE(metrics.horizontalAdvance(line.trimmed()), width) << line.toStdString();
        if (lines.size() == 2) {
            EXPECT_EQ(lines.first().endsWith(QLatin1Char(' ')), c.betweenWords) << lines.join(u'|').toStdString();
            // The ellipsis is on the last line only: the first is the name's beginning.
            EXPECT_TRUE(c.text.startsWith(lines.first()));
        }
        if (!c.elided) {
            EXPECT_EQ(shown, c.text);
        }
    }
}

// A dropped text's line breaks end its lines on the tile, as they do in the text, instead of
// gluing the words around them together; a text too long for two lines keeps its first line
// whole and shows the rest's breaks as spaces on the cut last line.
TEST(MiddleElidedText, TextLineBreaksEndLines)
{
    const QFont font = ShelfItemView::nameFont();
    const qreal width = ShelfItemTileLayout::columnWidth;
    for (const QString &text : {QStringLiteral("短 text 拖放\nsecond line"), QStringLiteral("短 text 拖放\r\nsecond line")}) {
        const QStringList lines = middleElidedLines(text, font, width, 2);
        ASSERT_EQ(lines.size(), 2) << lines.join(u'|').toStdString();
        EXPECT_EQ(lines.first().trimmed(), QStringLiteral("短 text 拖放"));
        EXPECT_EQ(lines.last().trimmed(), QStringLiteral("second line"));
        EXPECT_EQ(wrappedLineCount(text, font, width), 2);
    }

    const QString many = QStringLiteral("Dear all,\nthe minutes\nof the meeting\nare attached\nregards\nAnn");
    const QStringList lines = middleElidedLines(many, font, width, 2);
    ASSERT_EQ(lines.size(), 2) << lines.join(u'|').toStdString();
    EXPECT_EQ(lines.first().trimmed(), QStringLiteral("Dear all,"));
    EXPECT_TRUE(lines.last().contains(QChar(0x2026))) << lines.last().toStdString();
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("the m"))) << lines.last().toStdString();
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("s Ann"))) << lines.last().toStdString();
}

// A text item of megabytes is cut from its first and last lines alone: its tile, its drag
// image and its label come out as for any long name. (Laying out the whole text on each paint
// froze the shelf for seconds.)
TEST(MiddleElidedText, MegabytesOfTextKeepTheirEnds)
{
    const QFont font = ShelfItemView::nameFont();
    QString words;
    for (int i = 0; words.size() < 5'000'000; ++i)
        words += QStringLiteral("line %1 of the log, nothing to see here\n").arg(i);
    const QString text = QStringLiteral("BEGIN ") + words + QStringLiteral(" END");
    const QString unbroken = QStringLiteral("<") + QString(5'000'000, QLatin1Char('w')) + QStringLiteral(">");
    for (const QString &t : {text, unbroken}) {
        const QString shown = middleElidedText(t, font, 105, 2);
        EXPECT_LT(shown.size(), 200);
        EXPECT_EQ(shown.front(), t.front());
        EXPECT_EQ(shown.back(), t.back());
        EXPECT_TRUE(shown.contains(QChar(0x2026)));
        EXPECT_LE(wrappedLineCount(shown, font, 105), 2);
    }
    // A word of megabytes fills its first line and keeps as much of the rest's beginning as
    // of its end on the last.
    const QStringList lines = middleElidedLines(unbroken, font, 105, 2);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_FALSE(lines.first().contains(QChar(0x2026)));
    const QString last = lines.last();
    EXPECT_LE(std::abs(last.indexOf(QLatin1Char('>')) - 2 * last.indexOf(QChar(0x2026))), 3) << last.toStdString();
    const QImage drag = DragPreviewView::render({}, text, 1);
    EXPECT_EQ(drag.deviceIndependentSize().width(), 105);
}

} // namespace ShelfViewTests
