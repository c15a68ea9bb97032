// The shared tile selection, as a table of click sequences.
#include "shelf/items/ShelfSelectionModel.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace ShelfSelectionModelTests {

// A step that takes no item, such as clear, leaves index at 0 and the loop below ignores it.
struct Step {
    enum Op { select, toggle, range, rangeGone, clear } op;
    int index = 0; // into the five items
};

struct Case {
    const char *name;
    QList<Step> steps;
    QList<int> selected; // item indices, in list order
    // As an index into the items; nullopt means the model must report no anchor.
    std::optional<int> anchor;
};

TEST(ShelfSelectionModelTest, Operations)
{
    // Items are told apart by id alone, so the cases rely on each default-constructed item having
    // its own.
    QList<ShelfItem> items(5);
    const QUuid gone = QUuid::createUuid();
    // A range runs between anchor and target in either direction, replaces the selection and keeps
    // the anchor: toggling 0 and 4 anchors at 4, so a range to 2 gives 2, 3, 4 and drops 0. With
    // no anchor only the target is selected and the anchor stays unset, whereas an anchor missing
    // from the list is replaced by the target.
    const QList<Case> cases{
        {"range with nothing selected", {{Step::range, 2}}, {2}, std::nullopt},
        {"range extends from the anchor", {{Step::select, 1}, {Step::range, 3}}, {1, 2, 3}, 1},
        {"and again from the same anchor", {{Step::select, 1}, {Step::range, 3}, {Step::range, 0}}, {0, 1}, 1},
        {"select replaces", {{Step::select, 1}, {Step::toggle, 3}, {Step::select, 4}}, {4}, 4},
        {"toggle off still anchors", {{Step::select, 1}, {Step::toggle, 3}, {Step::toggle, 1}}, {3}, 1},
        {"range drops what lies outside", {{Step::toggle, 0}, {Step::toggle, 4}, {Step::range, 2}}, {2, 3, 4}, 4},
        {"anchor no longer listed", {{Step::rangeGone, 0}, {Step::range, 3}}, {3}, 3},
        {"clear forgets the anchor", {{Step::select, 2}, {Step::clear}, {Step::range, 1}}, {1}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each case, since a leftover anchor would change what the next range
        // selects.
        ShelfSelectionModel model;
        for (const Step &step : c.steps) {
            switch (step.op) {
            case Step::select:
                model.select(items[step.index].id);
                break;
            case Step::toggle:
                model.toggle(items[step.index].id);
                break;
            case Step::range:
                model.rangeSelect(items[step.index].id, items);
                break;
            case Step::rangeGone:
                model.select(gone); // an item that has since left the shelf
                break;
            case Step::clear:
                model.clear();
                break;
            }
        }
        // Collected in ascending order, so a case must list its expected indices that way,
        // whatever the click order.
        QList<int> selected;
        for (int i = 0; i < items.size(); ++i) {
            if (model.isSelected(items[i].id))
                selected.append(i);
        }
        EXPECT_EQ(selected, c.selected);
        EXPECT_EQ(model.lastAnchorID(), c.anchor ? std::optional(items[*c.anchor].id) : std::nullopt);
    }
}

TEST(ShelfSelectionModelTest, SelectedItemsFollowTheListAndNotify)
{
    QList<ShelfItem> items(4);
    ShelfSelectionModel model;
    QSignalSpy changed(&model, &ShelfSelectionModel::selectedIDsChanged);
    model.toggle(items[3].id);
    model.toggle(items[0].id);
    // An id outside the list still changes the selection and so notifies, but selectedItems leaves
    // it out.
    model.toggle(QUuid::createUuid()); // left the shelf
    EXPECT_EQ(model.selectedItems(items), (QList<ShelfItem>{items[0], items[3]}));
    EXPECT_EQ(changed.size(), 3);
    model.select(items[2].id);
    // Selecting what is already the whole selection emits nothing: three toggles and one effective
    // select make 4.
    model.select(items[2].id);
    EXPECT_EQ(changed.size(), 4);
}

} // namespace ShelfSelectionModelTests
