#include "ShelfViewTestSupport.h"

#include "core/PreferenceKeys.h"
#include "shelf/files/TemporaryFileStorageService.h"
#include "shelf/items/ShelfItemPresentation.h"
#include "shelf/views/DragPreviewView.h"
#include "shelf/views/ShelfDrag.h"
#include "tests/support/DiagnosticsRecorder.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QTest>

namespace DraggableClickViewTests {

using namespace shelftest;

class DraggableClickViewTest : public ShelfViewFixture {
protected:
    // A tile for each item, in a window of their own so that positions are window positions.
    void build(const QList<ShelfItem> &items)
    {
        m_shelf.setItems(items);
        m_window = std::make_unique<QWidget>();
        for (const ShelfItem &item : items) {
            auto *tile = new ShelfItemView(item, services(), m_window.get());
            tile->move(int(m_tiles.size()) * 120, 0);
            m_tiles.append(tile);
        }
    }

    // A press at (10, 10) of the tile's surface and moves to the given points, as the
    // pointer gives them (fractional positions included).
    void pressAndMove(int tile, Qt::KeyboardModifiers modifiers, std::initializer_list<QPointF> moves)
    {
        QWidget *surface = m_tiles[tile]->clickSurface();
        const QPointF start(10, 10);
        send(surface, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton, modifiers);
        for (const QPointF &to : moves)
            send(surface, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, modifiers);
        send(surface, QEvent::MouseButtonRelease, moves.size() ? *(moves.end() - 1) : start, Qt::LeftButton,
             Qt::NoButton, modifiers);
    }

    static void send(QWidget *widget, QEvent::Type type, QPointF local, Qt::MouseButton button,
                     Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
    {
        const QPointF scene = widget->mapTo(widget->window(), local);
        QMouseEvent event(type, local, scene, widget->mapToGlobal(local), button, buttons, modifiers);
        QApplication::sendEvent(widget, &event);
    }

    std::unique_ptr<QWidget> m_window;
    QList<ShelfItemView *> m_tiles;
};

// Moving exactly the threshold is still a click; a hundredth of a point more is a drag, and
// one press makes one drag however far it goes on.
TEST_F(DraggableClickViewTest, APressTurnsIntoADragBeyondThreePoints)
{
    build({textItem(QStringLiteral("a"))});
    EXPECT_EQ(m_tiles[0]->clickSurface()->dragThreshold(), 3.0);
    const struct {
        const char *name;
        std::initializer_list<QPointF> moves;
        int drags;
    } cases[] = {
        {"3.0 across", {{13, 10}}, 0},
        {"3.0 back", {{7, 10}}, 0},
        {"3.01 across", {{13.01, 10}}, 1},
        {"far, then further", {{20, 10}, {40, 30}}, 1},
    };
    for (const auto &c : cases) {
        drags.clear();
        pressAndMove(0, {}, c.moves);
        EXPECT_EQ(drags.size(), c.drags) << c.name;
    }
    // Moves after a release drag nothing.
    drags.clear();
    send(m_tiles[0]->clickSurface(), QEvent::MouseMove, {50, 50}, Qt::NoButton, Qt::LeftButton, {});
    EXPECT_TRUE(drags.isEmpty());
}

// A long shelf makes its tiles at once, so a tile draws its drag image only once it is
// painted; one dragged before that draws it then, the same image either way.
TEST_F(DraggableClickViewTest, TheDragImageIsDrawnWhenTheTileIsSeenOrDragged)
{
    build({textItem(QStringLiteral("seen")), textItem(QStringLiteral("dragged unseen"))});
    const auto expected = [&](int tile) {
        return DragPreviewView::render(m_tiles[tile]->picture(), ShelfItemPresentation::displayName(m_tiles[tile]->viewModel()->item(), &m_tiles[tile]->viewModel()->shelf()))
            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    for (ShelfItemView *tile : m_tiles)
        EXPECT_TRUE(tile->cachedPreviewImage().isNull());

    m_tiles[0]->grab();
    EXPECT_EQ(m_tiles[0]->cachedPreviewImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), expected(0));
    EXPECT_TRUE(m_tiles[1]->cachedPreviewImage().isNull());

    pressAndMove(1, {}, {{10, 30}});
    ASSERT_EQ(drags.size(), 1);
    EXPECT_EQ(drags[0].pixmap.convertToFormat(QImage::Format_ARGB32_Premultiplied), expected(1));
    EXPECT_EQ(m_tiles[1]->cachedPreviewImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), expected(1));
}

// What the drag carries for each kind: files as file URLs and paths, links as URL and text,
// texts as text alone, a file that cannot be found as its (empty) name.
TEST_F(DraggableClickViewTest, TheDragCarriesUriListAndPlainText)
{
    const QString report = path(QStringLiteral("report.pdf"));
    writeFile(report, "%PDF");
    const QString lost = path(QStringLiteral("lost.txt"));
    writeFile(lost, "x");
    const ShelfItem file = fileItem(report), link = linkItem(QStringLiteral("https://example.org/a b")),
                    text = textItem(QStringLiteral("  some text")), missing = fileItem(lost);
    ASSERT_TRUE(QFile::remove(lost));
    build({file, link, text, missing});

    const struct {
        int tile;
        QList<QUrl> urls;
        QString text;
    } cases[] = {
        {0, {QUrl::fromLocalFile(report)}, report},
        {1, {QUrl(QStringLiteral("https://example.org/a%20b"))}, QStringLiteral("https://example.org/a%20b")},
        {2, {}, QStringLiteral("  some text")},
        {3, {}, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tile);
        drags.clear();
        pressAndMove(c.tile, {}, {{20, 10}});
        ASSERT_EQ(drags.size(), 1);
        EXPECT_EQ(drags[0].urls, c.urls);
        EXPECT_EQ(drags[0].formats.contains(QStringLiteral("text/uri-list")), !c.urls.isEmpty());
        EXPECT_TRUE(drags[0].formats.contains(QStringLiteral("text/plain")));
        EXPECT_EQ(drags[0].text, c.text);
        EXPECT_TRUE(drags[0].draggingDuring) << "the shelf knows its own tiles are out";
        EXPECT_FALSE(drags[0].pixmapSize.isEmpty());
    }
    EXPECT_FALSE(m_selection.isDragging());
}

// Three selected and the drag starts on one of them: all three go, in shelf order. A press
// on a fourth tile first makes it the only selected one; a Ctrl-press takes a selected
// tile out of the selection, and dragging on from there drags it alone.
TEST_F(DraggableClickViewTest, ADragFromASelectionCarriesTheSelection)
{
    QList<ShelfItem> items;
    for (const char *name : {"one", "two", "three", "four"})
        items.append(linkItem(QStringLiteral("https://example.org/") + QLatin1String(name)));
    build(items);
    const auto selectFirstThree = [&] {
        m_selection.select(items[0].id);
        m_selection.toggle(items[1].id);
        m_selection.toggle(items[2].id);
    };
    const auto urlsOf = [&](std::initializer_list<int> positions) {
        QList<QUrl> urls;
        for (int p : positions)
            urls.append(*items[p].kind.link());
        return urls;
    };

    selectFirstThree();
    pressAndMove(1, {}, {{20, 10}});
    selectFirstThree();
    pressAndMove(3, {}, {{20, 10}});
    selectFirstThree();
    pressAndMove(2, Qt::ControlModifier, {{20, 10}});

    ASSERT_EQ(drags.size(), 3);
    EXPECT_EQ(drags[0].urls, urlsOf({0, 1, 2}));
    EXPECT_EQ(drags[1].urls, urlsOf({3}));
    EXPECT_EQ(drags[2].urls, urlsOf({2}));
    EXPECT_EQ(m_selection.selectedIDs(), (QSet<QUuid>{items[0].id, items[1].id}));
}

// A copy is always offered, and a move too unless copyOnDrag is on, whoever's files they are and
// whether or not the items leave the shelf afterwards.
TEST(ShelfDragActions, AMoveIsOfferedUnlessCopyOnDragIsOn)
{
    EXPECT_EQ(ShelfDrag::offeredActions(false), Qt::CopyAction | Qt::MoveAction);
    EXPECT_EQ(ShelfDrag::offeredActions(true), Qt::DropActions(Qt::CopyAction));
}

// With autoRemoveShelfItems, a drop taken as a copy removes the items from the shelf and
// its file, but our temporary file stays until the program ends: the receiver may still be
// copying it. A move lets it go at once. A refused drop removes nothing. The user's own
// file is never deleted.
TEST_F(DraggableClickViewTest, ItemsLeaveAfterADropButTheirFilesOnlyWhenSafe)
{
    m_preferences->setValue(PreferenceKeys::autoRemoveShelfItems, true);
    const auto temporaryFile = [](const QByteArray &bytes) {
        return *TemporaryFileStorageService::writeTempFile(TempFileType::data(bytes, QStringLiteral("drop.bin")));
    };
    const QString copied = temporaryFile("copied"), moved = temporaryFile("moved"), refused = temporaryFile("refused");
    const QString users = path(QStringLiteral("mine.txt"));
    writeFile(users, "mine");
    const ShelfItem copiedItem = fileItem(copied, true), movedItem = fileItem(moved, true),
                    refusedItem = fileItem(refused, true), usersItem = fileItem(users);
    build({copiedItem, movedItem, refusedItem, usersItem});

    dropAnswer = Qt::IgnoreAction;
    pressAndMove(2, {}, {{20, 10}});
    EXPECT_EQ(m_shelf.items().size(), 4) << "a refused drop keeps everything";
    EXPECT_TRUE(exists(refused));

    dropAnswer = Qt::CopyAction;
    pressAndMove(0, {}, {{20, 10}});
    pressAndMove(3, {}, {{20, 10}});
    EXPECT_TRUE(exists(copied)) << "a receiver may still be copying it";
    EXPECT_TRUE(exists(users));

    dropAnswer = Qt::MoveAction;
    pressAndMove(1, {}, {{20, 10}});
    EXPECT_FALSE(exists(moved));
    EXPECT_FALSE(exists(QFileInfo(moved).path())) << "its folder goes with it";

    EXPECT_EQ(m_shelf.items(), QList<ShelfItem>{refusedItem});
    EXPECT_EQ(storedIds(), QList<QUuid>{refusedItem.id});
    ASSERT_EQ(drags.size(), 4);
    EXPECT_EQ(drags[1].offered, Qt::CopyAction | Qt::MoveAction);
    EXPECT_EQ(drags[2].offered, Qt::CopyAction | Qt::MoveAction) << "the user's file, which the receiver moves";

    // What the program's end does.
    m_shelf.filesLeftForExit().deleteAll();
    EXPECT_FALSE(exists(copied));
    EXPECT_TRUE(exists(users));
    TemporaryFileStorageService::deleteTempFile(refused);
}

// Without autoRemoveShelfItems a drop changes nothing on the shelf, whatever was done with it.
// A user's file is offered for a move as well (a file manager moves it where the user drops it),
// and only copyOnDrag takes the move away.
TEST_F(DraggableClickViewTest, WithoutAutoRemoveTheShelfKeepsItsItems)
{
    const QString users = path(QStringLiteral("mine.txt"));
    writeFile(users, "mine");
    const ShelfItem text = textItem(QStringLiteral("kept")), usersItem = fileItem(users);
    build({text, usersItem});
    for (Qt::DropAction answer : {Qt::CopyAction, Qt::MoveAction}) {
        dropAnswer = answer;
        pressAndMove(0, {}, {{20, 10}});
        pressAndMove(1, {}, {{20, 10}});
    }
    EXPECT_EQ(m_shelf.items(), (QList<ShelfItem>{text, usersItem}));
    m_preferences->setValue(PreferenceKeys::copyOnDrag, true);
    pressAndMove(1, {}, {{20, 10}});
    ASSERT_EQ(drags.size(), 5);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(drags[i].offered, Qt::CopyAction | Qt::MoveAction) << i;
    EXPECT_EQ(drags[4].offered, Qt::DropActions(Qt::CopyAction));
}

// The clicks reach the tile's model on the press: plain, Shift, Ctrl, Meta (the context
// menu), the right button (the menu) and a double click (opening the selection).
TEST_F(DraggableClickViewTest, ClicksReachTheTilesModel)
{
    QList<ShelfItem> items;
    for (int i = 0; i < 4; ++i)
        items.append(textItem(QString::number(i)));
    build(items);
    const auto ids = [&](std::initializer_list<int> positions) {
        QSet<QUuid> set;
        for (int p : positions)
            set.insert(items[p].id);
        return set;
    };
    const auto click = [&](int tile, Qt::KeyboardModifiers modifiers, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(m_tiles[tile]->clickSurface(), button, modifiers, QPoint(10, 10));
    };

    click(0, {});
    EXPECT_EQ(m_selection.selectedIDs(), ids({0}));
    click(2, Qt::ShiftModifier);
    EXPECT_EQ(m_selection.selectedIDs(), ids({0, 1, 2}));
    click(1, Qt::ControlModifier);
    EXPECT_EQ(m_selection.selectedIDs(), ids({0, 2}));
    click(3, Qt::MetaModifier);
    EXPECT_EQ(m_selection.selectedIDs(), ids({3}));
    click(0, {}, Qt::RightButton);
    EXPECT_EQ(m_actions.menus, (QList<QUuid>{items[3].id, items[0].id}));
    // Over the surface that took the click.
    EXPECT_EQ(m_actions.menuViews,
              (QList<QWidget *>{m_tiles[3]->clickSurface(), m_tiles[0]->clickSurface()}));
    EXPECT_TRUE(m_actions.opened.isEmpty());

    // The context-menu event that follows the right button's press stays with the tile: the
    // island around it would otherwise open its own menu over the tile's.
    int islandMenus = 0;
    class Island : public QWidget {
    public:
        explicit Island(int *menus) : m_menus(menus) {}
        void contextMenuEvent(QContextMenuEvent *) override { ++*m_menus; }
        int *m_menus;
    } island(&islandMenus);
    m_window->setParent(&island);
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(10, 10), m_tiles[0]->clickSurface()->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(m_tiles[0]->clickSurface(), &rightClick);
    EXPECT_EQ(islandMenus, 0);
    m_window->setParent(nullptr);

    m_selection.toggle(items[2].id);
    QTest::mouseDClick(m_tiles[2]->clickSurface(), Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_EQ(m_actions.opened.size(), 1);
    EXPECT_EQ(m_actions.opened[0], ids({0, 2}));
}

} // namespace DraggableClickViewTests
