#include "shelf/ShelfImageActions.h"

#include "platform/Diagnostics.h"
#include "shelf/BookmarkHelpers.h"
#include "shelf/ConvertImageDialog.h"
#include "shelf/ShelfSelectionModel.h"
#include "shelf/ShelfStateViewModel.h"

#include <QFutureWatcher>
#include <QMessageBox>
#include <QUuid>

namespace {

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

QStringList ShelfImageActions::selectedImages() const
{
    QStringList images;
    for (const ShelfItem &item : m_selection.selectedItems(m_shelf.items())) {
        if (item.kind.tag() != ShelfItemKind::KindTag::file)
            continue;
        const std::optional<QString> path = m_shelf.resolvedURL(item);
        if (path && ImageProcessingService::isImageFile(*path))
            images.append(*path);
    }
    return images;
}

void ShelfImageActions::removeBackground()
{
    const QStringList images = selectedImages();
    if (images.isEmpty())
        return;
    const QStringList sources{images.first()};
    run(Kind::removeBackground, sources, m_service.removeBackground(sources.first()));
}

void ShelfImageActions::showConvertImageDialog(QWidget *parent)
{
    const QStringList images = selectedImages();
    if (images.isEmpty())
        return;
    const QString image = images.first();
    ConvertImageDialog dialog(parent);
    emit convertDialogShown(&dialog);
    if (dialog.exec() != QDialog::Accepted)
        return;
    convertImage(image, dialog.options());
}

void ShelfImageActions::convertImage(const QString &path, const ImageConversionOptions &options)
{
    run(Kind::convert, {path}, m_service.convertImage(path, options));
}

void ShelfImageActions::createPDF()
{
    const QStringList images = selectedImages();
    if (images.isEmpty())
        return;
    run(Kind::createPdf, images, m_service.createPDF(images));
}

void ShelfImageActions::run(Kind kind, const QStringList &sources, const QFuture<ImageProcessingOutcome> &work)
{
    // Access to the sources is held until the work has ended, however it ends. The work was
    // started just now, on the pool; the sources were readable when it was chosen.
    const QList<bool> started = BookmarkHelpers::startAccessing(sources);
    auto *watcher = new QFutureWatcher<ImageProcessingOutcome>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, kind, sources, started] {
        const ImageProcessingOutcome outcome = watcher->result();
        watcher->deleteLater();
        BookmarkHelpers::stopAccessing(sources, started);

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
            case Kind::createPdf: break;
            }
            return {QStringLiteral("Failed to create PDF: "), tr("PDF Creation Failed")};
        }();
        pelmora::diag::failure(texts.failurePrefix + outcome.errorDescription);
        showAlert(texts.alertTitle, outcome.errorDescription);
        emit actionFinished({});
    });
    watcher->setFuture(work);
}

QMessageBox *ShelfImageActions::showAlert(const QString &title, const QString &message)
{
    auto *box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::Ok);
    box->setInformativeText(message);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(true);
    box->show();
    return box;
}
