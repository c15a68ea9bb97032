/*
 * Builds a tile's context menu from a snapshot of the selection and reports which entry was
 * picked. ShelfMenuSelection::of sorts the selected items into lists, and the constructor decides
 * from those lists which entries to add. Each entry carries its ShelfMenuAction as a property,
 * which the triggered handler turns back into the chosen signal. Alt events from the menu or its
 * submenus all go through switchesAlternates, which swaps the visible half of each alternate pair.
 */
#include "shelf/views/ShelfItemMenu.h"

#include "core/ColorHelpers.h"
#include "platform/NativePath.h"
#include "shelf/files/BookmarkHelpers.h"
#include "shelf/images/ImageProcessingService.h"
#include "shelf/items/ShelfSelectionModel.h"
#include "shelf/model/ShelfStateViewModel.h"

#include <QFileInfo>
#include <QKeyEvent>

namespace {

const char *const kActionProperty = "shelfMenuAction";

} // namespace

// One item can land in several lists. A link, a folder, a picture file and a text give four
// selectedItems, one link URL, two filePaths, two openTargets (the link and the picture) and one
// image path.
ShelfMenuSelection ShelfMenuSelection::of(const ShelfItem &clicked, ShelfStateViewModel &shelf,
                                          const ShelfSelectionModel &selection)
{
    ShelfMenuSelection result;
    result.clickedIsFile = clicked.kind.tag() == ShelfItemKind::KindTag::file;
    result.selectedItems = selection.selectedItems(shelf.items());
    for (const ShelfItem &item : std::as_const(result.selectedItems)) {
        if (const QUrl *link = item.kind.link()) {
            result.linkURLs.append(*link);
            result.openTargets.append(*link);
            continue;
        }
        if (item.kind.tag() != ShelfItemKind::KindTag::file)
            continue;
        const std::optional<QString> path = shelf.resolvedURL(item);
        // An unresolved file stays in selectedItems only. Selected alone, it still gets Rename,
        // Copy and Remove, but no entry that needs a path.
        if (!path)
            continue;
        result.filePaths.append(*path);
        if (!BookmarkHelpers::isFolder(*path))
            result.openTargets.append(pelmora::fileUrl(*path));
        if (ImageProcessingService::isImageFile(*path))
            result.imagePaths.append(*path);
    }
    return result;
}

ShelfItemMenu::ShelfItemMenu(const ShelfMenuSelection &selection, QWidget *parent)
    : QMenu(parent)
{
    Color::makeDarkPopup(this);
    using A = ShelfMenuAction;
    const bool hasFiles = !selection.filePaths.isEmpty();
    const bool hasOpenTargets = !selection.openTargets.isEmpty();
    const bool hasImages = !selection.imagePaths.isEmpty();

    if (hasOpenTargets) {
        addEntry(this, tr("Open"), A::open);
        m_openWithMenu = addSubmenu(tr("Open With"));
        // addMenu creates this entry, not addEntry, so it is tagged here.
        m_openWithMenu->menuAction()->setProperty(kActionProperty, int(A::openWith));
    }
    if (hasFiles)
        addEntry(this, tr("Show in File Manager"), A::showInFileManager);
    if (hasFiles || !selection.linkURLs.isEmpty()) {
        QAction *quickLook = addEntry(this, tr("Quick Look"), A::quickLook);
        addAlternate(tr("Quick Look"), A::quickLook, quickLook);
    }
    // With only texts selected nothing stands above this separator; QMenu by default hides leading
    // and doubled ones.
    addSeparator();
    addEntry(this, tr("Share…"), A::share);
    if (hasImages) {
        addSeparator();
        QMenu *images = addSubmenu(tr("Image Actions"));
        // These two take a single picture; with two or more selected, only Create PDF is offered.
        if (selection.imagePaths.size() == 1) {
            addEntry(images, tr("Remove Background"), A::removeBackground);
            addEntry(images, tr("Convert Image…"), A::convertImage);
        }
        addEntry(images, tr("Create PDF"), A::createPdf);
        addSeparator();
    }
    if (hasFiles)
        addEntry(this, tr("Compress"), A::compress);
    if (selection.selectedItems.size() == 1 && selection.clickedIsFile)
        addEntry(this, tr("Rename"), A::rename);
    QAction *copy = addEntry(this, tr("Copy"), A::copy);
    if (hasFiles)
        addAlternate(tr("Copy Path"), A::copyPath, copy);
    addSeparator();
    addEntry(this, tr("Remove"), A::remove);

    // Until this call both halves of each pair are visible.
    setAlternatesShown(false);
    connect(this, &QMenu::triggered, this, [this](QAction *action) {
        // QMenu also emits this for entries of its submenus, which is how the image actions
        // arrive. Untagged actions must be skipped, because actionOf would read them as 0, the
        // value of `open`.
        if (action->property(kActionProperty).isValid())
            emit chosen(actionOf(action));
    });
}

QAction *ShelfItemMenu::addEntry(QMenu *menu, const QString &title, ShelfMenuAction action, bool enabled)
{
    QAction *entry = menu->addAction(title);
    entry->setProperty(kActionProperty, int(action));
    entry->setEnabled(enabled);
    return entry;
}

// Call this right after adding the primary: entries are appended to this menu, so only then do
// both share one place.
QAction *ShelfItemMenu::addAlternate(const QString &title, ShelfMenuAction action, QAction *primary, bool enabled)
{
    QAction *alternate = addEntry(this, title, action, enabled);
    m_alternates.append(std::pair(alternate, primary));
    return alternate;
}

QMenu *ShelfItemMenu::addSubmenu(const QString &title)
{
    QMenu *submenu = addMenu(title);
    // While a submenu is open it gets the key events, so Alt is caught there.
    submenu->installEventFilter(this);
    return submenu;
}

ShelfMenuAction ShelfItemMenu::actionOf(const QAction *action)
{
    return ShelfMenuAction(action->property(kActionProperty).toInt());
}

void ShelfItemMenu::setAlternatesShown(bool shown)
{
    for (const auto &[alternate, primary] : std::as_const(m_alternates)) {
        // Checks the entry about to be hidden, before its visibility changes and the highlight can
        // be lost.
        const bool wasActive = activeAction() == (shown ? primary : alternate);
        alternate->setVisible(shown);
        primary->setVisible(!shown);
        // The pointer stays on the same row: keep it highlighted as it changes its entry.
        if (wasActive && isVisible())
            setActiveAction(shown ? alternate : primary);
    }
}

bool ShelfItemMenu::switchesAlternates(QEvent *event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_Alt)
        return false;
    // Alt only switches the entries here; a menu would otherwise take it to close itself.
    setAlternatesShown(event->type() == QEvent::KeyPress);
    key->accept();
    return true;
}

void ShelfItemMenu::keyPressEvent(QKeyEvent *event)
{
    if (!switchesAlternates(event))
        QMenu::keyPressEvent(event);
}

void ShelfItemMenu::keyReleaseEvent(QKeyEvent *event)
{
    if (!switchesAlternates(event))
        QMenu::keyReleaseEvent(event);
}

bool ShelfItemMenu::eventFilter(QObject *watched, QEvent *event)
{
    // Only this menu's own submenus are watched; the alternates stay in this menu, and the
    // submenu stays open.
    if (switchesAlternates(event))
        return true;
    return QMenu::eventFilter(watched, event);
}
