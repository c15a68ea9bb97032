#pragma once

#include "shelf/sharing/QuickShareService.h"

#include <QColor>
#include <QFileDialog>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <memory>

namespace pelmora {
class DropTransfer;
class FilePromises;
class PreferenceStore;
}
class PromiseFoldersInUse;

// The shelf's quick-share field: a rounded, dashed field showing the chosen share target
// (the quickShareProvider preference) with its icon. What is dropped on it is shared with that
// target at once; a click picks files to share with it. While a drop is being shared or the
// file picker is open, a dimmed layer with a spinner covers it. The sharing itself belongs to
// QuickShareService; the field is the anchor of the share menu it may open. GUI thread only.
class FileShareView : public QWidget {
    Q_OBJECT
public:
    struct Services {
        QuickShareService *quickShare = nullptr;
        pelmora::PreferenceStore *preferences = nullptr; // may be null: "System Share Menu"
        // The island's drop-zone targeting follows the field's.
        std::function<void(bool targeted)> onTargetingChanged;
        // Every drop is reported to the island.
        std::function<void()> onDrop;
        // May be null: a drop that only promises a file brings nothing. The folders its
        // files are written into are held in the shelf model's `promiseFoldersInUse`.
        pelmora::FilePromises *filePromises = nullptr;
        std::shared_ptr<PromiseFoldersInUse> promiseFoldersInUse;
        // May be null: other programs' drops are read through the toolkit.
        pelmora::DropTransfer *dropTransfer = nullptr;
    };

    explicit FileShareView(Services services, QWidget *parent = nullptr);
    ~FileShareView() override;

    // The provider the preference names, else "System Share Menu".
    QuickShareProvider selectedProvider() const;
    // Its name under the field, in the language shown.
    QString shownName() const;
    // The name as drawn under the circle, line by line, and its font.
    QStringList labelLines() const;
    QFont labelFont() const;
    // The side of the circle over the label: smaller on a field too short for the whole one.
    double circleSide() const;
    // The width a field of `height` needs to show its name whole: the height (a square)
    // unless the name cannot wrap whole under the circle there.
    double widthForHeight(double height) const;
    bool isTargeted() const { return m_targeted; }
    // A drop is being shared (several overlapping drops: until the first is done).
    bool isProcessing() const { return m_isProcessing; }
    bool showsProgress() const;
    QColor borderColor() const;
    // The provider icon's scale now (1.06 while targeted, with a springy change).
    double iconScale() const { return m_iconScale; }
    // The file panel a click opened, while it is open.
    QFileDialog *filePanel() const { return m_filePanel; }

    QSize sizeHint() const override { return {130, 130}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // The same, for the label laid out with `font` (a paint makes it once).
    QStringList labelLines(const QFont &font) const;
    double circleSide(qsizetype lineCount, double lineHeight) const;
    void setTargeted(bool targeted);
    void setProcessing(bool processing);
    void progressChanged();
    QPainterPath fieldPath() const;

    Services m_s;
    QPointer<QFileDialog> m_filePanel;
    bool m_targeted = false;
    bool m_isProcessing = false;
    bool m_pressed = false;
    double m_iconScale = 1.0;
    QVariantAnimation m_scaleAnimation;
    QTimer m_spinner;
    int m_spinnerAngle = 0;
};
