#pragma once

#include "shelf/items/ShelfItem.h"
#include "shelf/views/ShelfItemClick.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class ShelfSelectionModel;
class ShelfStateViewModel;
class ThumbnailService;
class SharingLifecycleDelegate;

// The shared models a tile's model works with, as the composition root hands them over.
// The shelf and the selection must be there; without a thumbnail service tiles show no
// thumbnail.
struct ShelfItemServices {
    ShelfStateViewModel *shelf = nullptr;
    ShelfSelectionModel *selection = nullptr;
    ThumbnailService *thumbnails = nullptr;
};

// The model of one shelf tile: its item and thumbnail, what a click on it does to the shared
// selection, and the state of its share picker. The tile owns it; it refers to the shelf and
// the selection without owning them. What a click shows beyond the selection (the menu, the
// opened items) it asks for by signal, for the tile's view to show. GUI thread only.
class ShelfItemViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QImage thumbnail READ thumbnail NOTIFY thumbnailChanged)
public:
    // The thumbnail is asked for on the next turn of the event loop.
    ShelfItemViewModel(ShelfItem item, ShelfItemServices services, QObject *parent = nullptr);
    ~ShelfItemViewModel() override;

    const ShelfItem &item() const { return m_item; }
    void setItem(ShelfItem item);

    // Empty for texts and links, for files whose reference no longer resolves and until the
    // picture has come.
    QImage thumbnail() const { return m_thumbnail; }

    // The session of this tile's share picker, from its set-up until it ends.
    const std::shared_ptr<SharingLifecycleDelegate> &sharingLifecycle() const { return m_sharingLifecycle; }
    void setSharingLifecycle(std::shared_ptr<SharingLifecycleDelegate> lifecycle);

    ShelfSelectionModel &selection() const { return *m_services.selection; }
    ShelfStateViewModel &shelf() const { return *m_services.shelf; }

    // Set by the tile: shows Quick Look for these URLs.
    std::function<void(const QList<QUrl> &urls)> onQuickLookRequest;

    // Asks for the thumbnail of a file item (also when the tile is shown). A stale file
    // reference is refreshed on the shelf later; a picture that never comes leaves the
    // thumbnail as it was.
    void loadThumbnail();

    bool isSelected() const;
    // Shift extends the selection from its anchor over the shelf, Ctrl (Command) toggles the
    // tile, Meta (Control) asks for the context menu, a plain click selects the tile unless
    // it is selected already. In that order: the first held decides. A double click then
    // asks to open the selection, whatever the modifiers did.
    void handleClick(const ShelfItemClick &click);
    // The press ended where it began (no drag). A plain click on one tile of several selected
    // leaves that tile selected alone, as file views do: the press kept the selection only so
    // that it could be dragged. A double click that follows opens the whole selection again.
    void handleRelease();
    // Makes the tile the only selected one unless it is selected already, then asks for its
    // context menu.
    void showContextMenu(const ShelfItemClick &click);
    // Selects the tile alone unless it is selected already.
    void ensureSelected();
    // Asks to open every selected item.
    void openSelection();

signals:
    void itemChanged();
    void thumbnailChanged();
    // The tile's context menu is to show at the click, over the selection as it is now.
    void contextMenuRequested(const ShelfItemClick &click);
    // The selected items are to open.
    void openSelectionRequested();

private:
    void setThumbnail(const QImage &thumbnail);

    ShelfItem m_item;
    QImage m_thumbnail;
    std::shared_ptr<SharingLifecycleDelegate> m_sharingLifecycle;
    ShelfItemServices m_services;
    // The selection a plain press kept, until its release; and what that release replaced,
    // until the next press.
    struct KeptSelection {
        QSet<QUuid> ids;
        std::optional<QUuid> anchor;
    };
    std::optional<KeptSelection> m_pressKept;
    std::optional<KeptSelection> m_releaseCollapsed;
};
