#include "shelf/views/ShelfItemViewModel.h"

#include "shelf/images/ThumbnailService.h"
#include "shelf/items/ShelfSelectionModel.h"
#include "shelf/model/ShelfStateViewModel.h"
#include "shelf/sharing/SharingLifecycleDelegate.h"

#include <QSizeF>

namespace {

// The tile's picture, in points.
constexpr QSizeF kThumbnailSize(56, 56);

} // namespace

ShelfItemViewModel::ShelfItemViewModel(ShelfItem item, ShelfItemServices services, QObject *parent)
    : QObject(parent)
    , m_item(std::move(item))
    , m_services(services)
{
    Q_ASSERT(m_services.shelf && m_services.selection);
    QMetaObject::invokeMethod(this, &ShelfItemViewModel::loadThumbnail, Qt::QueuedConnection);
    // The shelf's answer for where the file is comes from a worker: a file found (here or
    // elsewhere) gets its picture then, one that is gone loses it.
    connect(m_services.shelf, &ShelfStateViewModel::locationChanged, this, [this](const QUuid &id) {
        if (id != m_item.id)
            return;
        if (!m_services.shelf->location(m_item).found() && !m_thumbnail.isNull())
            setThumbnail(QImage());
        loadThumbnail();
    });
}

ShelfItemViewModel::~ShelfItemViewModel()
{
}

void ShelfItemViewModel::setItem(ShelfItem item)
{
    if (m_item == item)
        return;
    m_item = std::move(item);
    emit itemChanged();
}

void ShelfItemViewModel::setSharingLifecycle(std::shared_ptr<SharingLifecycleDelegate> lifecycle)
{
    m_sharingLifecycle = std::move(lifecycle);
}

void ShelfItemViewModel::setThumbnail(const QImage &thumbnail)
{
    m_thumbnail = thumbnail;
    emit thumbnailChanged();
}

void ShelfItemViewModel::loadThumbnail()
{
    // Texts and links draw their own symbols.
    if (m_item.kind.tag() != ShelfItemKind::KindTag::file || !m_services.thumbnails)
        return;
    // Only the shelf's kept answer: a request never looks for the file itself. Until the
    // answer comes there is nothing to ask for; it asks again then.
    const ShelfFileLocation location = m_services.shelf->location(m_item);
    if (!location.found())
        return;
    // A picture that comes after the tile has gone goes with its model.
    m_services.thumbnails->generateQuickLookThumbnail(location.path, kThumbnailSize, this, [this](const QImage &image) {
        if (!image.isNull())
            setThumbnail(image);
    });
}

bool ShelfItemViewModel::isSelected() const
{
    return m_services.selection->isSelected(m_item.id);
}

void ShelfItemViewModel::handleClick(const ShelfItemClick &click)
{
    m_pressKept.reset();
    const std::optional<KeptSelection> collapsed = std::exchange(m_releaseCollapsed, std::nullopt);
    const bool plain = !(click.modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::MetaModifier));
    if (plain && click.clickCount == 2 && collapsed && selection().selectedIDs() == QSet<QUuid>{m_item.id}) {
        // The first click of this double click left the tile alone; the double click opens
        // what was selected before it.
        selection().restore(collapsed->ids, collapsed->anchor);
    } else if (plain && click.clickCount == 1 && isSelected() && selection().selectedIDs().size() > 1) {
        m_pressKept = KeptSelection{selection().selectedIDs(), selection().lastAnchorID()};
    }

    if (click.modifiers & Qt::ShiftModifier)
        m_services.selection->rangeSelect(m_item.id, m_services.shelf->items());
    else if (click.modifiers & Qt::ControlModifier)
        m_services.selection->toggle(m_item.id);
    else if (click.modifiers & Qt::MetaModifier)
        showContextMenu(click);
    else
        ensureSelected(); // a click inside a selection keeps it, to drag it or open it

    if (click.clickCount == 2)
        openSelection();
}

void ShelfItemViewModel::handleRelease()
{
    const std::optional<KeptSelection> kept = std::exchange(m_pressKept, std::nullopt);
    // Only when nothing else changed the selection between press and release.
    if (!kept || selection().selectedIDs() != kept->ids)
        return;
    m_releaseCollapsed = kept;
    selection().select(m_item.id);
}

void ShelfItemViewModel::showContextMenu(const ShelfItemClick &click)
{
    ensureSelected();
    emit contextMenuRequested(click);
}

void ShelfItemViewModel::ensureSelected()
{
    if (!isSelected())
        m_services.selection->select(m_item.id);
}

void ShelfItemViewModel::openSelection()
{
    emit openSelectionRequested();
}
