#pragma once

#include "shelf/ImageProcessingService.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QStringList>

class ConvertImageDialog;
class QMessageBox;
class QWidget;
class ShelfSelectionModel;
class ShelfStateViewModel;

// The tiles' image actions: each makes a new file from the selected shelf images through the
// image processing service, with access held to the sources while it runs, and puts the
// result on the shelf as a temporary file; a failure is logged and shown in an alert.
// GUI thread only; several may run at once.
class ShelfImageActions : public QObject {
    Q_OBJECT
public:
    ShelfImageActions(ShelfStateViewModel &shelf, ShelfSelectionModel &selection,
                      const ImageProcessingService &service, QObject *parent = nullptr);

    // Whether that action runs on the item now (a second of it is not started).
    bool isRunning(const QUuid &id, int kind) const { return m_running.contains({kind, id}); }

    // The first selected image without its background.
    void removeBackground();
    // Asks how to convert the first selected image (a modal dialog), then converts it.
    void showConvertImageDialog(QWidget *parent = nullptr);
    // Converts `path` with `options`.
    void convertImage(const QString &path, const ImageConversionOptions &options);
    // One PDF of every selected image.
    void createPDF();

    // A warning with `title` as its text, `message` below it and one "OK" button; modal.
    // Returns at once; the box deletes itself when dismissed.
    static QMessageBox *showAlert(const QString &title, const QString &message);

signals:
    // An action ended with the shelf updated: the new file, or empty after a failure (its
    // alert is open then).
    void actionFinished(const QString &result);
    // The convert dialog is open (the tests answer it).
    void convertDialogShown(ConvertImageDialog *dialog);

public:
    enum class Kind { removeBackground, convert, createPdf };

private:
    struct Image {
        QUuid id;
        QString path;
    };
    QList<Image> selectedImageItems() const;
    // Whether `kind` may start on these items: not while it runs on any of them.
    bool mayStart(Kind kind, const QList<QUuid> &ids) const;
    void convert(const QList<QUuid> &ids, const QString &path, const ImageConversionOptions &options);
    // The work runs with its items shown busy; `ids` may be empty (a file not on the shelf).
    void run(Kind kind, const QList<QUuid> &ids, const QStringList &sources,
             const QFuture<ImageProcessingOutcome> &work);

    ShelfStateViewModel &m_shelf;
    ShelfSelectionModel &m_selection;
    const ImageProcessingService &m_service;
    QSet<std::pair<int, QUuid>> m_running;
};
