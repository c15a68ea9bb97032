#pragma once

#include "shelf/items/ShelfItem.h"
#include "shelf/views/ShelfItemActions.h"
#include "shelf/views/ShelfItemMenu.h"
#include "shelf/views/ShelfImageActions.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

class ConvertImageDialog;
class OpenWithActions;
class QFileDialog;
class QuickShareService;
class ShelfSelectionModel;
class ShelfStateViewModel;
namespace pelmora {
class FileViewer;
class UrlOpener;
} // namespace pelmora

// What a shelf tile's context menu and its double click do: each action works on the shelf
// selection as it is when the action runs, file items through their resolved references with
// access held around each use. The composition root makes the one the tiles use.
// GUI thread only.
class ShelfItemFileActions : public QObject, public ShelfItemActions {
    Q_OBJECT
public:
    // `fileViewer` and `opener` are not owned, and must outlive this.
    ShelfItemFileActions(ShelfStateViewModel &shelf, ShelfSelectionModel &selection, pelmora::FileViewer &fileViewer,
                         pelmora::UrlOpener &opener, const ImageProcessingService &images, QObject *parent = nullptr);
    ~ShelfItemFileActions() override;

    // ShelfItemActions: the menu pops up at the click and lives until it closes.
    void presentContextMenu(ShelfItemViewModel &model, const ShelfItemClick &click, QWidget *view) override;
    void openSelection(ShelfItemViewModel &model) override;

    // The menu a click on `model`'s tile shows, with its entries connected to the actions;
    // the caller shows it. Alternates start as the keyboard's Alt key is now.
    ShelfItemMenu *buildContextMenu(ShelfItemViewModel &model, QWidget *parent = nullptr);
    // Runs the entry `action`, chosen in the menu of `model`'s tile (which may be gone).
    void handle(ShelfMenuAction action, ShelfItemViewModel *model, const ShelfItem &clicked);

    // Texts go to the clipboard (the last one wins), links and files to their default
    // applications.
    void open();
    // Shows Quick Look through the tile, for the files and links.
    void quickLook(ShelfItemViewModel *model);
    // Shows the selected files in the file manager.
    void showInFileManager();
    // The selected files as files (for a file manager's paste) and as paths; with no file, the
    // items' titles one per line; with nothing selected, an empty clipboard.
    void copy();
    // The selected files' paths, one per line; nothing to copy leaves the clipboard alone.
    void copyPath();
    // Takes the selected items off the shelf, deleting the files the shelf made for them.
    void remove();
    // Asks where the file of `item` goes (a save dialog in its folder) and moves it there on
    // a worker thread, never over an existing file; the item then refers to the moved file.
    // A move that fails leaves the dialog open with the reason.
    void rename(const ShelfItem &item);
    // Packs the selected files into one zip archive, added to the shelf as a temporary file.
    // Returns at once; the archive comes on a later turn of the event loop.
    void compress();

    // Asks how to convert the first selected image (a modal dialog), then converts it.
    void showConvertImageDialog();
    // Remove Background, Convert Image… and Create PDF: their work, whose failures this
    // shows in an alert.
    ShelfImageActions &imageActions() { return m_imageActions; }

    // Where "Open With" and "Share…" go; without them those entries do nothing.
    void setOpenWith(OpenWithActions *openWith) { m_openWith = openWith; }
    void setQuickShare(QuickShareService *quickShare) { m_quickShare = quickShare; }

    // The open rename dialogs, newest last.
    QList<QFileDialog *> renameDialogs() const;

signals:
    // A move chosen in a rename dialog ended, with the shelf updated.
    void renameFinished(bool moved);
    // A compression ended, with the shelf updated: the archive's path, or empty when none
    // could be made.
    void compressFinished(const QString &archive);
    // The convert dialog is open (the tests answer it).
    void convertDialogShown(ConvertImageDialog *dialog);

private:
    QList<ShelfItem> selectedItems() const;
    // The current paths of the selected files that can be found; a refreshed reference is
    // queued for its item, or with `updatingNow` written at once.
    enum class PathLookup { queued, updatingNow };
    QStringList selectedPaths(PathLookup lookup);
    // Moves the file; `answer` gets an empty text once it moved, else what the user reads.
    void moveRenamed(const ShelfItem &item, const QString &source, const QString &destination,
                     std::function<void(const QString &failure)> answer);

    ShelfStateViewModel &m_shelf;
    ShelfSelectionModel &m_selection;
    pelmora::FileViewer &m_fileViewer;
    pelmora::UrlOpener &m_opener;
    QList<QPointer<QFileDialog>> m_renameDialogs;
    ShelfImageActions m_imageActions;
    OpenWithActions *m_openWith = nullptr;
    QuickShareService *m_quickShare = nullptr;
    // The view of the tile whose menu was built last: where a share menu opens.
    QPointer<QWidget> m_menuView;
};
