#pragma once

#include "shelf/items/ShelfItem.h"

#include <QList>
#include <QMenu>
#include <QStringList>
#include <QUrl>

class ShelfSelectionModel;
class ShelfStateViewModel;

// What an entry of a shelf tile's context menu does. Entries are told apart by this, kept in
// their action's data, never by their (translated) titles.
enum class ShelfMenuAction {
    open,
    openWith,
    showInFileManager,
    quickLook,
    share,
    removeBackground,
    convertImage,
    createPdf,
    compress,
    rename,
    copy,
    copyPath,
    remove,
};

// The shelf selection as the menu sees it when it is built, in shelf order.
struct ShelfMenuSelection {
    QList<ShelfItem> selectedItems;
    // Every selected file item that resolves, folders included.
    QStringList filePaths;
    QList<QUrl> linkURLs;
    // Files that are not folders and links, as they come; texts open nothing.
    QList<QUrl> openTargets;
    // The files whose content is a picture.
    QStringList imagePaths;
    // The clicked tile's own item is a file (whether or not it resolves).
    bool clickedIsFile = false;

    // Reads the selection of `shelf`'s current list. A stale file reference is refreshed on
    // the shelf later.
    static ShelfMenuSelection of(const ShelfItem &clicked, ShelfStateViewModel &shelf, const ShelfSelectionModel &selection);
};

// A tile's context menu, built from the selection. While Alt (the Option key) is held, the
// alternate entries stand in place of the entry above them ("Copy" becomes "Copy Path").
class ShelfItemMenu : public QMenu {
    Q_OBJECT
public:
    explicit ShelfItemMenu(const ShelfMenuSelection &selection, QWidget *parent = nullptr);

    void setAlternatesShown(bool shown);

    // The empty "Open With" submenu, for its builder to fill; null when the menu has none.
    QMenu *openWithMenu() const { return m_openWithMenu; }

    static ShelfMenuAction actionOf(const QAction *action);

signals:
    void chosen(ShelfMenuAction action);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    // Alt pressed or released while a submenu is open reaches that submenu, not this menu.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAction *addEntry(QMenu *menu, const QString &title, ShelfMenuAction action, bool enabled = true);
    QAction *addAlternate(const QString &title, ShelfMenuAction action, QAction *primary, bool enabled = true);
    QMenu *addSubmenu(const QString &title);
    // Whether `event` is Alt's press or release; if so it has switched the alternates.
    bool switchesAlternates(QEvent *event);

    // Alternate entry -> the entry it stands in for.
    QList<std::pair<QAction *, QAction *>> m_alternates;
    QMenu *m_openWithMenu = nullptr;
};
