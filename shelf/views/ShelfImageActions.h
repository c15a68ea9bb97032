#pragma once

#include "shelf/images/ImageProcessingService.h"

#include <QObject>
#include <QSet>
#include <QUuid>
#include <QStringList>

#include <optional>

class ShelfSelectionModel;
class ShelfStateViewModel;

// The tiles' image actions: each makes a new file from the selected shelf images through the
// image processing service, with access held to the sources while it runs, and puts the
// result on the shelf as a temporary file; a failure is logged and reported, for the view
// side to show. GUI thread only; several may run at once.
class ShelfImageActions : public QObject {
    Q_OBJECT
public:
    // A selected image of the shelf: its item and the file it refers to now.
    struct Image {
        QUuid id;
        QString path;
    };
    enum class Kind { removeBackground, convert, createPdf };

    ShelfImageActions(ShelfStateViewModel &shelf, ShelfSelectionModel &selection,
                      const ImageProcessingService &service, QObject *parent = nullptr);

    // Whether that action runs on the item now (a second of it is not started).
    bool isRunning(const QUuid &id, int kind) const { return m_running.contains({kind, id}); }

    // The first selected image without its background.
    void removeBackground();
    // What Convert Image… works on: the first selected image, unless it is being converted.
    // It is chosen before the options are asked for; the answer converts that one.
    std::optional<Image> imageToConvert() const;
    // Converts the shelf's image with `options`, its tile shown busy meanwhile.
    void convertImage(const Image &image, const ImageConversionOptions &options);
    // Converts `path` with `options`.
    void convertImage(const QString &path, const ImageConversionOptions &options);
    // One PDF of every selected image.
    void createPDF();

signals:
    // An action failed: what the user is to read, a title and the reason below it. Comes
    // just before its actionFinished.
    void actionFailed(const QString &title, const QString &message);
    // An action ended with the shelf updated: the new file, or empty after a failure.
    void actionFinished(const QString &result);

private:
    QList<Image> selectedImageItems() const;
    // Whether `kind` may start on these items: not while it runs on any of them.
    bool mayStart(Kind kind, const QList<QUuid> &ids) const;
    void convert(const QList<QUuid> &ids, const QString &path, const ImageConversionOptions &options);
    // The work runs with its items shown busy; `ids` may be empty (a file not on the shelf).
    void run(Kind kind, const QList<QUuid> &ids, const QFuture<ImageProcessingOutcome> &work);

    ShelfStateViewModel &m_shelf;
    ShelfSelectionModel &m_selection;
    const ImageProcessingService &m_service;
    QSet<std::pair<int, QUuid>> m_running;
};
