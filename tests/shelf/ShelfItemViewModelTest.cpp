#include "shelf/views/ShelfItemViewModel.h"

#include "ShelfStoreTestSupport.h"
#include "shelf/files/BookmarkHelpers.h"
#include "shelf/images/ThumbnailService.h"
#include "shelf/items/ShelfPersistenceService.h"
#include "shelf/items/ShelfSelectionModel.h"
#include "shelf/model/ShelfStateViewModel.h"
#include "tests/support/DiagnosticsRecorder.h"
#include "tests/support/PumpEvents.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace ShelfItemViewModelTests {

using namespace shelftest;

// The menu and the opening are the view's to show: this records what the model asked for,
// and what was selected at that moment.
struct Requests {
    explicit Requests(ShelfItemViewModel &model)
    {
        QObject::connect(&model, &ShelfItemViewModel::contextMenuRequested, &model,
                         [this, &model](const ShelfItemClick &click) {
                             menus.append({model.item().id, model.selection().selectedIDs(), click.globalPosition});
                         });
        QObject::connect(&model, &ShelfItemViewModel::openSelectionRequested, &model,
                         [this, &model] { opened.append(model.selection().selectedIDs()); });
    }

    struct Menu {
        QUuid item;
        QSet<QUuid> selected;
        QPoint position;
    };
    QList<Menu> menus;
    QList<QSet<QUuid>> opened;
};

class ShelfItemViewModelTest : public ::testing::Test {
protected:
    ShelfItemServices services() { return {&m_shelf, &m_selection, &m_thumbnails}; }

    QString storeFolder() const { return m_dir.filePath(QStringLiteral("store")); }

    QTemporaryDir m_dir;
    ShelfPersistenceService m_store{storeFolder()};
    ShelfStateViewModel m_shelf{m_store};
    ShelfSelectionModel m_selection;
    ThumbnailService m_thumbnails{ThumbnailService::Options{.scale = [] { return 2.0; }}};
};

// What a click does to the selection of a shelf of five tiles, and whether it opens the menu
// or the selection. Selections are given by position on the shelf.
TEST_F(ShelfItemViewModelTest, ClicksChangeTheSelection)
{
    constexpr Qt::KeyboardModifiers none;
    constexpr Qt::KeyboardModifier shift = Qt::ShiftModifier, command = Qt::ControlModifier, control = Qt::MetaModifier;
    struct Press {
        Qt::KeyboardModifiers modifiers;
        int clickCount = 1;
        bool released = true; // false: the press goes on into a drag
    };
    struct Case {
        const char *name;
        // Set up before: 's' selects the tile alone, 't' toggles it.
        std::vector<std::pair<char, int>> before;
        int clicked;
        // A double click is a press with count 1, then one with count 2.
        std::vector<Press> presses;
        std::set<int> selected;
        std::optional<int> anchor;
        bool menu;
        std::optional<std::set<int>> opened; // what was selected when the selection opened
    } cases[] = {
        {"plain click on an unselected tile", {{'s', 0}, {'t', 1}}, 3, {{none}}, {3}, 3, false, {}},
        {"plain press inside a selection keeps it, to drag it", {{'s', 0}, {'t', 2}}, 0, {{none, 1, false}}, {0, 2}, 2,
         false, {}},
        {"plain click inside a selection leaves that tile alone", {{'s', 0}, {'t', 2}}, 0, {{none}}, {0}, 0, false, {}},
        {"plain click on the only selected tile keeps it", {{'s', 2}}, 2, {{none}}, {2}, 2, false, {}},
        {"command click inside a selection keeps the rest", {{'s', 0}, {'t', 2}, {'t', 3}}, 0, {{command}}, {2, 3}, 0, false,
         {}},
        {"plain double click inside a selection opens all of it", {{'s', 1}, {'t', 3}}, 1, {{none}, {none, 2}}, {1, 3}, 3,
         false, std::set{1, 3}},
        {"shift with no anchor and nothing selected: that tile, still no anchor", {}, 2, {{shift}}, {2}, {}, false, {}},
        {"shift extends from the tile command-clicked last", {{'s', 1}, {'t', 3}}, 0, {{shift}}, {0, 1, 2, 3}, 3, false, {}},
        {"shift wins over command", {{'s', 4}}, 2, {{shift | command}}, {2, 3, 4}, 4, false, {}},
        {"command adds a tile", {{'s', 0}}, 2, {{command}}, {0, 2}, 2, false, {}},
        {"command removes a selected tile", {{'s', 0}, {'t', 2}}, 0, {{command}}, {2}, 0, false, {}},
        {"command double click leaves the tile as it was and opens the rest", {{'s', 0}}, 2, {{command}, {command, 2}}, {0},
         2, false, std::set{0}},
        {"control on an unselected tile inside a selection selects it alone", {{'s', 0}, {'t', 1}}, 3, {{control}}, {3}, 3,
         true, {}},
        {"control on a selected tile keeps the selection", {{'s', 0}, {'t', 1}}, 1, {{control}}, {0, 1}, 1, true, {}},
        {"shift-control selects a range and shows no menu", {{'s', 1}}, 3, {{shift | control}}, {1, 2, 3}, 1, false, {}},
        {"command-control toggles and shows no menu", {{'s', 1}}, 3, {{command | control}}, {1, 3}, 3, false, {}},
    };

    QList<ShelfItem> items;
    for (int i = 0; i < 5; ++i)
        items.append({QUuid::createUuid(), ShelfItemKind::text(QStringLiteral("tile %1").arg(i)), false});
    m_shelf.setItems(items);
    const auto ids = [&](const std::set<int> &positions) {
        QSet<QUuid> result;
        for (int p : positions)
            result.insert(items[p].id);
        return result;
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_selection.clear();
        for (const auto &[operation, position] : c.before)
            operation == 's' ? m_selection.select(items[position].id) : m_selection.toggle(items[position].id);
        ShelfItemViewModel model(items[c.clicked], services());
        Requests asked(model);
        for (const Press &press : c.presses) {
            model.handleClick({press.modifiers, press.clickCount, QPoint(10, 20)});
            if (press.released)
                model.handleRelease();
        }

        EXPECT_EQ(m_selection.selectedIDs(), ids(c.selected));
        EXPECT_EQ(m_selection.lastAnchorID(), c.anchor ? std::optional(items[*c.anchor].id) : std::nullopt);
        EXPECT_EQ(model.isSelected(), c.selected.contains(c.clicked));
        if (c.menu) {
            ASSERT_EQ(asked.menus.size(), 1);
            // The tile is selected before its menu is asked for.
            EXPECT_EQ(asked.menus[0].selected, ids(c.selected));
            EXPECT_EQ(asked.menus[0].item, items[c.clicked].id);
            EXPECT_EQ(asked.menus[0].position, QPoint(10, 20));
        } else {
            EXPECT_TRUE(asked.menus.isEmpty());
        }
        if (c.opened) {
            EXPECT_EQ(asked.opened, QList{ids(*c.opened)});
        } else {
            EXPECT_TRUE(asked.opened.isEmpty());
        }
    }
}

// A file tile gets the picture of its file as the shelf finds it now, asked for 56 points
// (112 pixels at scale 2); a file moved since it came is found and its reference refreshed
// on the shelf.
TEST_F(ShelfItemViewModelTest, FileTilesGetTheirThumbnail)
{
    QImage red(300, 150, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString before = m_dir.filePath(QStringLiteral("before.png"));
    ASSERT_TRUE(red.save(before));
    const ShelfItem item{QUuid::createUuid(), ShelfItemKind::file(BookmarkHelpers::create(before).value()), false};
    m_shelf.setItems({item});
    const QString after = m_dir.filePath(QStringLiteral("after.png"));
    ASSERT_TRUE(QFile::rename(before, after));

    DiagnosticsRecorder log;
    ShelfItemViewModel model(item, services());
    ASSERT_TRUE(pumpEventsUntil([&] { return !model.thumbnail().isNull(); }, 120'000, DeferredDeletes::run));
    EXPECT_EQ(model.thumbnail().size(), QSize(112, 56));
    EXPECT_TRUE(log.contains(QStringLiteral("🔍 ThumbnailService: generated thumbnail for ") + after));
    EXPECT_EQ(BookmarkHelpers::resolve(*m_shelf.items()[0].kind.bookmark())->path, after);
    EXPECT_FALSE(BookmarkHelpers::resolve(*m_shelf.items()[0].kind.bookmark())->isStale);
}

// Texts, links and files that are gone never ask for a picture; a gone file writes only the
// resolver's line. A model that goes before its picture comes takes nothing with it.
TEST_F(ShelfItemViewModelTest, OtherTilesGetNoThumbnail)
{
    const QString gone = m_dir.filePath(QStringLiteral("gone.png"));
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(gone));
    const QByteArray goneBookmark = BookmarkHelpers::create(gone).value();
    ASSERT_TRUE(QFile::remove(gone));
    const QList<ShelfItem> items{
        {QUuid::createUuid(), ShelfItemKind::text(QStringLiteral("words")), false},
        {QUuid::createUuid(), ShelfItemKind::link(QUrl(QStringLiteral("https://example.org/"))), false},
        {QUuid::createUuid(), ShelfItemKind::file(goneBookmark), false},
    };
    m_shelf.setItems(items);

    DiagnosticsRecorder log;
    std::vector<std::unique_ptr<ShelfItemViewModel>> models;
    for (const ShelfItem &item : items)
        models.push_back(std::make_unique<ShelfItemViewModel>(item, services()));
    // The gone file is looked for on a worker: its answer comes later.
    ASSERT_TRUE(pumpEventsUntil([&] { return m_shelf.location(items[2]).state != ShelfFileLocation::State::unchecked; },
                                kGenerousWaitMs, DeferredDeletes::run));
    drainWorkAndEventLoop();
    for (const auto &model : models)
        EXPECT_TRUE(model->thumbnail().isNull());
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(log.lines[0].startsWith(QStringLiteral("❌ Failed to resolve bookmark: ")));

    const QString present = m_dir.filePath(QStringLiteral("present.png"));
    ASSERT_TRUE(image.save(present));
    const ShelfItem presentItem{QUuid::createUuid(), ShelfItemKind::file(BookmarkHelpers::create(present).value()), false};
    ASSERT_TRUE(pumpEventsUntil([&] { return m_shelf.location(presentItem).found(); }, kGenerousWaitMs, DeferredDeletes::run));
    auto early = std::make_unique<ShelfItemViewModel>(presentItem, services());
    early->loadThumbnail();
    early.reset();
    EXPECT_TRUE(pumpEventsUntil([&] { return log.contains(QStringLiteral("generated thumbnail for ") + present); }, 120'000, DeferredDeletes::run));
    drainEventLoop(); // its answer reaches no one, and harms no one
}

} // namespace ShelfItemViewModelTests
