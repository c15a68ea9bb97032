#pragma once

#include "ShelfStoreTestSupport.h"
#include "shelf/files/BookmarkHelpers.h"
#include "shelf/images/ThumbnailService.h"
#include "shelf/items/ShelfPersistenceService.h"
#include "shelf/items/ShelfSelectionModel.h"
#include "shelf/model/ShelfStateViewModel.h"
#include "shelf/views/ShelfItemActions.h"
#include "shelf/views/ShelfItemView.h"
#include "shelf/views/ShelfItemViewModel.h"
#include "tests/support/ForeignNames.h"
#include "tests/support/MemoryPreferenceBackend.h"

#include <QCoreApplication>
#include <QDrag>
#include <QMimeData>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace shelftest {

// The menu and the file actions are built elsewhere: this records what reached them, and
// over which view a menu was to show.
class RecordingActions : public ShelfItemActions {
public:
    void presentContextMenu(ShelfItemViewModel &model, const ShelfItemClick &, QWidget *view) override
    {
        menus.append(model.item().id);
        menuViews.append(view);
    }
    void openSelection(ShelfItemViewModel &model) override { opened.append(model.selection().selectedIDs()); }

    QList<QUuid> menus;
    QList<QWidget *> menuViews;
    QList<QSet<QUuid>> opened;
};

// What a drag put on offer, taken from the real QDrag the surface made.
struct RecordedDrag {
    QStringList formats;
    QList<QUrl> urls;
    QString text;
    Qt::DropActions offered;
    QSize pixmapSize;
    bool draggingDuring = false;
    QImage pixmap;
};

// A shelf with its store in a folder of the test's own, a selection, thumbnails at scale 2,
// recorded actions and preferences in memory; drags are answered with `dropAnswer`.
class ShelfViewFixture : public ::testing::Test {
protected:
    ShelfItemView::Services services()
    {
        ShelfItemView::Services s;
        s.items = {&m_shelf, &m_selection, &m_thumbnails};
        s.actions = &m_actions;
        s.preferences = m_preferences.get();
        s.runDrag = [this](QDrag &drag, Qt::DropActions offered) {
            const QMimeData *data = drag.mimeData();
            drags.append({data->formats(), data->urls(), data->text(), offered, drag.pixmap().size(),
                          m_selection.isDragging(), drag.pixmap().toImage()});
            return dropAnswer;
        };
        return s;
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }

    ShelfItem fileItem(const QString &filePath, bool temporary = false)
    {
        auto bookmark = BookmarkHelpers::create(filePath);
        EXPECT_TRUE(bookmark.has_value()) << filePath.toStdString();
        return {QUuid::createUuid(), ShelfItemKind::file(bookmark.value_or(QByteArray())), temporary};
    }
    static ShelfItem textItem(const QString &text) { return {QUuid::createUuid(), ShelfItemKind::text(text), false}; }
    static ShelfItem linkItem(const QString &url) { return {QUuid::createUuid(), ShelfItemKind::link(QUrl(url)), false}; }

    // What the store holds now, as ids.
    QList<QUuid> storedIds()
    {
        QList<QUuid> ids;
        m_store.flush();
        ShelfPersistenceService reader(path(QStringLiteral("store")));
        for (const ShelfItem &item : reader.load())
            ids.append(item.id);
        return ids;
    }

    ForeignNamesFolder m_dir; // some tests write names that are not UTF-8
    ShelfPersistenceService m_store{path(QStringLiteral("store"))};
    ShelfStateViewModel m_shelf{m_store};
    ShelfSelectionModel m_selection;
    pelmora::FileReads m_fileReads; // the thumbnails' and the previews' reads
    ThumbnailService m_thumbnails{ThumbnailService::Options{
        .scale = [] { return 2.0; },
        .pdfPages = pelmora::loadPdfFirstPageRenderer(QCoreApplication::applicationDirPath()),
        .fileReads = &m_fileReads}};
    RecordingActions m_actions;
    std::unique_ptr<pelmora::PreferenceStore> m_preferences = MemoryPreferenceBackend::makeStore();
    QList<RecordedDrag> drags;
    Qt::DropAction dropAnswer = Qt::CopyAction;
};

} // namespace shelftest
