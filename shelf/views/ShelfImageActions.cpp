/*
 * Runs background removal, conversion and PDF creation on images and puts each result on the
 * shelf. Every action asks mayStart first, then passes the service's future to run. There the
 * items are entered in m_running and marked busy, and the handler for the finished work undoes
 * both before it adds the new file or reports the failure.
 */
#include "shelf/views/ShelfImageActions.h"

#include "platform/Diagnostics.h"
#include "shelf/files/BookmarkHelpers.h"
#include "shelf/items/ShelfSelectionModel.h"
#include "shelf/model/ShelfStateViewModel.h"

#include <QFutureWatcher>
#include <QUuid>

#include <algorithm>

namespace {

// The prefix goes to the log and stays untranslated; the title is translated, as the user reads
// it.
struct ActionTexts {
    QString failurePrefix;
    QString alertTitle;
};

} // namespace

ShelfImageActions::ShelfImageActions(ShelfStateViewModel &shelf, ShelfSelectionModel &selection,
                                     const ImageProcessingService &service, QObject *parent)
    : QObject(parent)
    , m_shelf(shelf)
    , m_selection(selection)
    , m_service(service)
{
}

QList<ShelfImageActions::Image> ShelfImageActions::selectedImageItems() const
{
    QList<Image> images;
    for (const ShelfItem &item : m_selection.selectedItems(m_shelf.items())) {
        if (item.kind.tag() != ShelfItemKind::KindTag::file)
            continue;
        // A file that does not resolve is skipped like one that is no image, so the list can be
        // empty although something is selected.
        const std::optional<QString> path = m_shelf.resolvedURL(item);
        if (path && ImageProcessingService::isImageFile(*path))
            images.append({item.id, *path});
    }
    return images;
}

bool ShelfImageActions::mayStart(Kind kind, const QList<QUuid> &ids) const
{
    // Only the same kind blocks: an item being converted may still go into a PDF. With no ids the
    // answer is yes, so a conversion by path alone is not held back here.
    return std::none_of(ids.begin(), ids.end(), [&](const QUuid &id) { return isRunning(id, int(kind)); });
}

void ShelfImageActions::removeBackground()
{
    const QList<Image> images = selectedImageItems();
    if (images.isEmpty())
        return;
    const Image &first = images.first();
    // A second click while the first one works would only make a second copy.
    if (!mayStart(Kind::removeBackground, {first.id}))
        return;
    run(Kind::removeBackground, {first.id}, m_service.removeBackground(first.path));
}

std::optional<ShelfImageActions::Image> ShelfImageActions::imageToConvert() const
{
    const QList<Image> images = selectedImageItems();
    // The empty check has to come first, since first() needs an element.
    if (images.isEmpty() || !mayStart(Kind::convert, {images.first().id}))
        return std::nullopt;
    return images.first();
}

void ShelfImageActions::convertImage(const Image &image, const ImageConversionOptions &options)
{
    convert({image.id}, image.path, options);
}

void ShelfImageActions::convertImage(const QString &path, const ImageConversionOptions &options)
{
    convert({}, path, options);
}

void ShelfImageActions::convert(const QList<QUuid> &ids, const QString &path, const ImageConversionOptions &options)
{
    // Asked again although imageToConvert has asked already: the same conversion may have started
    // while the options were being chosen.
    if (!mayStart(Kind::convert, ids))
        return;
    run(Kind::convert, ids, m_service.convertImage(path, options));
}

void ShelfImageActions::createPDF()
{
    const QList<Image> images = selectedImageItems();
    if (images.isEmpty())
        return;
    QList<QUuid> ids;
    QStringList paths;
    for (const Image &image : images) {
        ids.append(image.id);
        paths.append(image.path);
    }
    // One image already going into a PDF holds back the whole new one; it is not made from the
    // rest.
    if (!mayStart(Kind::createPdf, ids))
        return;
    run(Kind::createPdf, ids, m_service.createPDF(paths));
}

void ShelfImageActions::run(Kind kind, const QList<QUuid> &ids, const QFuture<ImageProcessingOutcome> &work)
{
    // The items' tiles show that they are being worked on until the result is there.
    for (const QUuid &id : ids) {
        // Kind and id together form the key, so two kinds can run on one item and end separately.
        // Each beginBusy here is matched by one endBusy in the handler below.
        m_running.insert({int(kind), id});
        m_shelf.beginBusy(id);
    }
    auto *watcher = new QFutureWatcher<ImageProcessingOutcome>(this);
    // With this object as context and as the watcher's parent, the handler does not run once the
    // object is gone.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, kind, ids] {
        const ImageProcessingOutcome outcome = watcher->result();
        // Deleted later, not at once, because the watcher is still emitting the signal that led
        // here.
        watcher->deleteLater();
        // The marks go before any signal is sent, so a slot that starts the same action again is
        // not refused.
        for (const QUuid &id : ids) {
            m_running.remove({int(kind), id});
            m_shelf.endBusy(id);
        }

        if (outcome.succeeded()) {
            // The result lies in a fresh folder, so the shelf never takes it for a duplicate.
            if (const auto bookmark = BookmarkHelpers::create(outcome.path))
                m_shelf.add({ShelfItem{QUuid::createUuid(), ShelfItemKind::file(*bookmark), true}});
            emit actionFinished(outcome.path);
            return;
        }
        const ActionTexts texts = [kind]() -> ActionTexts {
            switch (kind) {
            case Kind::removeBackground:
                return {QStringLiteral("Failed to remove background: "), tr("Background Removal Failed")};
            case Kind::convert:
                return {QStringLiteral("Failed to convert image: "), tr("Image Conversion Failed")};
            // Leaves the switch for the return below it, which also gives the lambda a value on
            // every path.
            case Kind::createPdf: break;
            }
            return {QStringLiteral("Failed to create PDF: "), tr("PDF Creation Failed")};
        }();
        pelmora::diag::failure(texts.failurePrefix + outcome.errorDescription);
        emit actionFailed(texts.alertTitle, outcome.errorDescription);
        emit actionFinished({});
    });
    // Set only after the connection is made, so that work which has already ended still reaches
    // the handler.
    watcher->setFuture(work);
}
