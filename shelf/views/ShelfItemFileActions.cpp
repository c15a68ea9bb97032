#include "shelf/views/ShelfItemFileActions.h"

#include "platform/Clipboard.h"
#include "platform/Diagnostics.h"
#include "platform/FileViewer.h"
#include "platform/NativePath.h"
#include "platform/UrlOpener.h"
#include "shelf/files/BookmarkHelpers.h"
#include "shelf/files/FileMove.h"
#include "shelf/files/TemporaryFileStorageService.h"
#include "shelf/files/ZipArchive.h"
#include "shelf/items/ShelfItemPresentation.h"
#include "shelf/items/ShelfSelectionModel.h"
#include "shelf/items/TemporaryItems.h"
#include "shelf/model/ShelfStateViewModel.h"
#include "shelf/views/ConvertImageDialog.h"
#include "shelf/views/IslandWarning.h"
#include "shelf/views/OpenWith.h"
#include "shelf/views/QuickShareDialogs.h"
#include "shelf/views/ShelfItemViewModel.h"

#include <QClipboard>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QWidget>

#include <sys/stat.h>

namespace {

// The rename dialog stays open while the chosen move runs and, when the move fails, says why
// under the file name, so that the user can choose another name; it closes once the file
// has moved.
class RenameFileDialog final : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    // The user chose a destination; moved() or failed() answers it.
    std::function<void(const QString &destination)> onChosen;

    void moved()
    {
        m_closing = true;
        QFileDialog::done(QDialog::Accepted);
    }
    void failed(const QString &reason, const QString &refusedName)
    {
        setEnabled(true);
        // Disabled, the dialog gave the focus to its file list, which put its own choice in
        // the name field: the refused name goes back there, with the focus, its name part
        // chosen, so that what the user types next replaces it.
        selectFile(refusedName);
        if (auto *name = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))) {
            name->setFocus(Qt::OtherFocusReason);
            const qsizetype dot = name->text().lastIndexOf(u'.');
            name->setSelection(0, dot > 0 ? int(dot) : int(name->text().size()));
        }
        if (!m_reason) {
            m_reason = new QLabel(this);
            m_reason->setObjectName(QStringLiteral("renameFailure"));
            m_reason->setWordWrap(true);
            m_reason->setTextFormat(Qt::PlainText);
            QPalette palette = m_reason->palette();
            palette.setColor(QPalette::WindowText, QColor(0xd0, 0x30, 0x30));
            m_reason->setPalette(palette);
            // Under the name field, across the dialog.
            if (auto *grid = qobject_cast<QGridLayout *>(layout()))
                grid->addWidget(m_reason, grid->rowCount(), 0, 1, grid->columnCount());
        }
        m_reason->setText(reason);
        m_reason->show();
    }

    void done(int result) override
    {
        if (result == QDialog::Accepted && !m_closing && onChosen) {
            const QStringList chosen = selectedFiles();
            if (!chosen.isEmpty()) {
                // Nothing is chosen twice while a move runs.
                setEnabled(false);
                if (m_reason)
                    m_reason->hide();
                onChosen(chosen.first());
                return;
            }
        }
        QFileDialog::done(result);
    }

private:
    bool m_closing = false;
    QLabel *m_reason = nullptr;
};

bool existsWithoutFollowing(const QString &path)
{
    struct stat st {};
    return ::lstat(pelmora::nativePath(path).constData(), &st) == 0;
}

} // namespace

ShelfItemFileActions::ShelfItemFileActions(ShelfStateViewModel &shelf, ShelfSelectionModel &selection,
                                           pelmora::FileViewer &fileViewer, pelmora::UrlOpener &opener,
                                           const ImageProcessingService &images, QObject *parent)
    : QObject(parent)
    , m_shelf(shelf)
    , m_selection(selection)
    , m_fileViewer(fileViewer)
    , m_opener(opener)
    , m_imageActions(shelf, selection, images)
{
    connect(&m_imageActions, &ShelfImageActions::actionFailed, this,
            [](const QString &title, const QString &message) { showWarningAlert(title, message); });
}

ShelfItemFileActions::~ShelfItemFileActions()
{
    for (const QPointer<QFileDialog> &dialog : std::as_const(m_renameDialogs))
        delete dialog.data();
}

QList<ShelfItem> ShelfItemFileActions::selectedItems() const
{
    return m_selection.selectedItems(m_shelf.items());
}

QStringList ShelfItemFileActions::selectedPaths(PathLookup lookup)
{
    QStringList paths;
    for (const ShelfItem &item : selectedItems()) {
        const std::optional<QString> path =
            lookup == PathLookup::updatingNow ? m_shelf.resolvedURLUpdatingNow(item) : m_shelf.resolvedURL(item);
        if (path)
            paths.append(*path);
    }
    return paths;
}

ShelfItemMenu *ShelfItemFileActions::buildContextMenu(ShelfItemViewModel &model, QWidget *parent)
{
    const ShelfMenuSelection selection = ShelfMenuSelection::of(model.item(), m_shelf, m_selection);
    auto *menu = new ShelfItemMenu(selection, parent);
    if (m_openWith && menu->openWithMenu())
        m_openWith->fillMenu(menu->openWithMenu(), model.item(), selection);
    m_menuView = parent;
    menu->setAlternatesShown(QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier);
    // The menu may outlive the tile: it keeps a copy of the item and asks for the model.
    QPointer<ShelfItemViewModel> tile(&model);
    connect(menu, &ShelfItemMenu::chosen, this,
            [this, tile, clicked = model.item()](ShelfMenuAction action) { handle(action, tile.data(), clicked); });
    return menu;
}

void ShelfItemFileActions::presentContextMenu(ShelfItemViewModel &model, const ShelfItemClick &click, QWidget *view)
{
    ShelfItemMenu *menu = buildContextMenu(model, view);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(click.globalPosition);
}

void ShelfItemFileActions::openSelection(ShelfItemViewModel &)
{
    open();
}

void ShelfItemFileActions::handle(ShelfMenuAction action, ShelfItemViewModel *model, const ShelfItem &clicked)
{
    switch (action) {
    case ShelfMenuAction::open: open(); break;
    case ShelfMenuAction::quickLook: quickLook(model); break;
    case ShelfMenuAction::showInFileManager: showInFileManager(); break;
    case ShelfMenuAction::copy: copy(); break;
    case ShelfMenuAction::copyPath: copyPath(); break;
    case ShelfMenuAction::remove: remove(); break;
    case ShelfMenuAction::compress: compress(); break;
    case ShelfMenuAction::rename: {
        // The selection may have changed while the menu was open.
        const QList<ShelfItem> items = selectedItems();
        if (items.size() == 1)
            rename(items.first());
        break;
    }
    case ShelfMenuAction::share:
        if (m_quickShare)
            QuickShareDialogs::shareFromTile(*m_quickShare, model, clicked, m_menuView);
        break;
    case ShelfMenuAction::openWith:
        break;
    case ShelfMenuAction::removeBackground: m_imageActions.removeBackground(); break;
    case ShelfMenuAction::convertImage: showConvertImageDialog(); break;
    case ShelfMenuAction::createPdf: m_imageActions.createPDF(); break;
    }
}

void ShelfItemFileActions::showConvertImageDialog()
{
    const std::optional<ShelfImageActions::Image> image = m_imageActions.imageToConvert();
    if (!image)
        return;
    ConvertImageDialog dialog;
    emit convertDialogShown(&dialog);
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_imageActions.convertImage(*image, dialog.options());
}

void ShelfItemFileActions::open()
{
    for (const ShelfItem &item : selectedItems()) {
        if (const QString *text = item.kind.text()) {
            pelmora::setClipboardText(*text);
        } else if (const QUrl *link = item.kind.link()) {
            m_opener.open(*link);
        } else {
            // Opened as it is now; a refreshed reference is left for the shelf to find.
            BookmarkHelpers::withCurrentLocation(
                *item.kind.bookmark(), [&opener = m_opener](const QString &path) { opener.open(pelmora::fileUrl(path)); },
                this);
        }
    }
}

void ShelfItemFileActions::quickLook(ShelfItemViewModel *model)
{
    QList<QUrl> urls;
    for (const ShelfItem &item : selectedItems()) {
        if (const QUrl *link = item.kind.link())
            urls.append(*link);
        else if (const std::optional<QString> path = m_shelf.resolvedURL(item))
            urls.append(pelmora::fileUrl(*path));
    }
    if (!urls.isEmpty() && model && model->onQuickLookRequest)
        model->onQuickLookRequest(urls);
}

void ShelfItemFileActions::showInFileManager()
{
    const QStringList paths = selectedPaths(PathLookup::updatingNow);
    if (paths.isEmpty())
        return;
    m_fileViewer.revealFiles(paths);
}

void ShelfItemFileActions::copy()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();

    const QList<ShelfItem> items = selectedItems();
    const QStringList paths = selectedPaths(PathLookup::updatingNow);

    if (!paths.isEmpty()) {
        // Every file goes, also one that cannot be read now: the paste decides.
        pelmora::setClipboardFiles(paths);
        return;
    }
    if (items.isEmpty())
        return;
    QStringList titles;
    for (const ShelfItem &item : items)
        titles.append(ShelfItemPresentation::displayName(item, &m_shelf)); // a file here no longer resolves: no title
    pelmora::setClipboardText(titles.join(u'\n'));
}

void ShelfItemFileActions::copyPath()
{
    const QStringList paths = selectedPaths(PathLookup::queued);
    if (!paths.isEmpty()) {
        // The bytes the file system has: a name that is not UTF-8 pasted into a terminal
        // still names its file. Under X11 the UTF8_STRING target carries the same bytes.
        auto *data = new QMimeData;
        data->setData(QStringLiteral("text/plain"), pelmora::plainTextOfPaths(paths));
        pelmora::setClipboardMimeData(data);
    }
}

void ShelfItemFileActions::remove()
{
    const QList<ShelfItem> items = selectedItems();
    if (items.isEmpty())
        return;
    QSet<QUuid> removed;
    for (const ShelfItem &item : items) {
        cleanupTemporaryFile(item, m_shelf.keptFilesFolder());
        removed.insert(item.id);
    }
    // The selection keeps the ids: they simply match no tile any more.
    QList<ShelfItem> remaining = m_shelf.items();
    remaining.removeIf([&](const ShelfItem &item) { return removed.contains(item.id); });
    m_shelf.setItems(std::move(remaining));
}

void ShelfItemFileActions::rename(const ShelfItem &item)
{
    const QByteArray *bookmark = item.kind.bookmark();
    if (!bookmark)
        return;
    // Renamed where the shelf found it, never looked for here; the move makes a new reference.
    const std::optional<QString> resolved = m_shelf.resolvedURL(item);
    if (!resolved)
        return;
    const QString source = *resolved;
    const QFileInfo info(source);
    auto *dialog = new RenameFileDialog(nullptr, tr("Rename File"), info.absolutePath());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Our own dialog everywhere: it must stay open to say why a name cannot be taken.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setLabelText(QFileDialog::Accept, tr("Rename"));
    // The move never replaces: the dialog need not ask, an existing name is refused.
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    dialog->selectFile(info.fileName());
    m_renameDialogs.append(dialog);

    QPointer<ShelfItemFileActions> self(this);
    QPointer<RenameFileDialog> shown(dialog);
    dialog->onChosen = [self, shown, item, source](const QString &destination) {
        if (!self)
            return;
        self->moveRenamed(item, source, destination, [shown, destination](const QString &failure) {
            if (!shown)
                return;
            if (failure.isEmpty())
                shown->moved();
            else
                shown->failed(failure, QFileInfo(destination).fileName());
        });
    };
    connect(dialog, &QFileDialog::finished, dialog, [self, dialog](int) {
        if (self)
            self->m_renameDialogs.removeAll(dialog);
    });
    dialog->open();
}

void ShelfItemFileActions::moveRenamed(const ShelfItem &item, const QString &source, const QString &destination,
                                       std::function<void(const QString &failure)> answer)
{
    pelmora::diag::line(pelmora::diag::Level::debug, pelmora::diag::Marker::Security,
                        QStringLiteral("Rename: moving from %1 to %2").arg(source, destination));
    // Within one file system this is one rename; onto another it is a copy of the whole
    // item, which must not hold up the island.
    // A watcher, not a continuation: with Qt 6.4 a continuation attached while the work
    // ends may never run (a rename onto a taken name fails at once), and the end would be lost.
    auto *watcher = new QFutureWatcher<std::expected<void, QString>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, item, source, destination, answer = std::move(answer)] {
                const std::expected<void, QString> moved = watcher->result();
                watcher->deleteLater();
                QString failure;
                if (moved) {
                    // A moved file without a reference stays where it went; the item keeps the old one.
                    if (const auto bookmark = BookmarkHelpers::create(destination))
                        m_shelf.updateBookmark(item.id, *bookmark);
                } else {
                    const bool taken = existsWithoutFollowing(destination);
                    // A name that is taken is the user's to change, which the dialog says: no
                    // fault of the program's. The reason names the files: it is a routine line,
                    // the failure alone is said.
                    if (!taken)
                        pelmora::diag::failure(QStringLiteral("Failed to rename a file of the shelf"));
                    pelmora::diag::line(pelmora::diag::Level::debug, pelmora::diag::Marker::Failure,
                                        QStringLiteral("Failed to rename file: ") + moved.error());
                    const QString name = pelmora::displayablePath(QFileInfo(destination).fileName());
                    failure = taken ? tr("“%1” already exists. Choose another name.").arg(name)
                                    : tr("The file could not be renamed: %1").arg(moved.error());
                }
                if (answer)
                    answer(failure);
                emit renameFinished(moved.has_value());
            });
    watcher->setFuture(QtConcurrent::run(moveWithoutReplacing, source, destination));
}

QList<QFileDialog *> ShelfItemFileActions::renameDialogs() const
{
    QList<QFileDialog *> dialogs;
    for (const QPointer<QFileDialog> &dialog : m_renameDialogs)
        if (dialog)
            dialogs.append(dialog.data());
    return dialogs;
}

void ShelfItemFileActions::compress()
{
    const QStringList paths = selectedPaths(PathLookup::queued);
    if (paths.isEmpty())
        return;

    auto *watcher = new QFutureWatcher<ZipArchive::ZipResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, paths] {
        const ZipArchive::ZipResult archive = watcher->result();
        watcher->deleteLater();
        if (!archive) {
            // Said where the user looks: the lines of the log are off by default or unseen.
            using Failure = ZipArchive::ZipFailure;
            const Failure &failure = archive.error();
            if (failure == Failure::nothingToPack) {
                showWarningAlert(tr("Nothing to Compress"),
                                 tr("Pipes and sockets hold no contents that an archive could keep."));
            } else {
                QString why;
                switch (failure.why) {
                case Failure::Why::diskFull: why = tr("the disk is full"); break;
                case Failure::Why::cannotRead: why = tr("the items cannot be read"); break;
                case Failure::Why::zipFailed:
                    why = failure.said.isEmpty() ? tr("zip stopped with an error") : tr("zip said: %1").arg(failure.said);
                    break;
                case Failure::Why::unknown: break;
                }
                showWarningAlert(tr("Could Not Compress"),
                                 why.isEmpty() ? tr("The archive could not be made; nothing was added to the shelf.")
                                               : tr("The archive could not be made (%1); nothing was added to the shelf.")
                                                     .arg(why));
            }
            emit compressFinished({});
            return;
        }
        if (const auto bookmark = BookmarkHelpers::create(*archive)) {
            // The archive lies in a fresh folder, so the shelf never takes it for a duplicate.
            m_shelf.add({ShelfItem{QUuid::createUuid(), ShelfItemKind::file(*bookmark), true}});
        } else {
            m_fileViewer.revealFiles({*archive});
        }
        emit compressFinished(*archive);
    });
    watcher->setFuture(ZipArchive::createZip(paths));
}
