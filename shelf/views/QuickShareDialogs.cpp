#include "shelf/views/QuickShareDialogs.h"

#include "platform/NativePath.h"
#include "shelf/sharing/SharePicker.h"
#include "shelf/sharing/SharingStateManager.h"
#include "shelf/views/IslandWarning.h"
#include "shelf/views/ShelfItemViewModel.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace {

// The share menu and the failures of a share, in the view it was started from.
class AnchorOutlet final : public QuickShareOutlet {
public:
    explicit AnchorOutlet(QWidget *anchor) : m_anchor(anchor) {}

    bool showMenu(const QVariantList &items, const QList<std::shared_ptr<pelmora::ShareService>> &services,
                  const std::shared_ptr<SharingLifecycleDelegate> &delegate,
                  std::function<void(pelmora::ShareService *)> chosen) override
    {
        if (!m_anchor)
            return false;
        auto *picker = new SharePicker(items, services, delegate, m_anchor);
        picker->onChosen = std::move(chosen);
        picker->present(m_anchor->mapToGlobal(QPoint(0, m_anchor->height())));
        return true;
    }

    void showFailure(const QString &service, const QString &why) override
    {
        // In the window the share was started from (the island), not somewhere else.
        showWarningUnderIsland(m_anchor, QuickShareDialogs::tr("Sharing Failed"),
                               QuickShareDialogs::tr("Could not share with %1").arg(service), why);
    }

private:
    QPointer<QWidget> m_anchor;
};

// Qt's file dialog chooses files or one folder, never both. This one takes whatever is
// selected in its list when it is accepted, files and folders alike; a double click still
// opens a folder, and a typed name is taken as the dialog takes it.
class FilesAndFoldersPanel : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    QStringList chosen() const { return m_chosen.isEmpty() ? selectedFiles() : m_chosen; }

    // A line of its own above the panel's contents, as wide as the panel: none of the
    // dialog's own labels can hold it without squeezing the field beside it.
    void setMessage(const QString &text)
    {
        auto *grid = qobject_cast<QGridLayout *>(layout());
        if (!grid)
            return;
        auto *message = new QLabel(text, this);
        message->setObjectName(QStringLiteral("messageLabel"));
        message->setWordWrap(true);
        struct Placed {
            QLayoutItem *item;
            int row, column, rowSpan, columnSpan;
        };
        QList<Placed> placed;
        for (int i = grid->count() - 1; i >= 0; --i) {
            Placed p{nullptr, 0, 0, 0, 0};
            grid->getItemPosition(i, &p.row, &p.column, &p.rowSpan, &p.columnSpan);
            p.item = grid->takeAt(i);
            placed.append(p);
        }
        const int columns = std::max(1, grid->columnCount());
        for (const Placed &p : std::as_const(placed))
            grid->addItem(p.item, p.row + 1, p.column, p.rowSpan, p.columnSpan);
        grid->addWidget(message, 0, 0, 1, columns);
    }

    void accept() override
    {
        QStringList chosen;
        if (auto *list = findChild<QAbstractItemView *>(QStringLiteral("listView")); list && list->selectionModel())
            for (const QModelIndex &index : list->selectionModel()->selectedRows())
                chosen.append(index.data(QFileSystemModel::FilePathRole).toString());
        if (chosen.isEmpty()) {
            QFileDialog::accept();
            return;
        }
        m_chosen = chosen;
        QDialog::accept();
    }

private:
    QStringList m_chosen;
};


} // namespace

std::shared_ptr<QuickShareOutlet> QuickShareDialogs::at(QWidget *anchor)
{
    return std::make_shared<AnchorOutlet>(anchor);
}

QFileDialog *QuickShareDialogs::pickFilesAndShare(QuickShareService &service, const QuickShareProvider &provider,
                                                  QWidget *anchor)
{
    if (!service.beginPickingFiles())
        return nullptr;
    const QString shownName = pelmora::shareServiceDisplayName(provider.id);
    auto *panel = new FilesAndFoldersPanel(nullptr, tr("Select Files for %1").arg(shownName));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setFileMode(QFileDialog::ExistingFiles);
    panel->setOption(QFileDialog::DontUseNativeDialog, true);
    // Not the folder the program was started from, which means nothing to the user.
    panel->setDirectory(QDir::homePath());
    panel->setMessage(tr("Choose files to share via %1").arg(shownName));
    const std::shared_ptr<QuickShareOutlet> outlet = at(anchor);
    // The pointer is cleared before the service's destruction tells the panel to go.
    QPointer<QuickShareService> alive(&service);
    QObject::connect(panel, &QFileDialog::finished, &service, [alive, panel, provider, outlet](int result) {
        if (alive)
            alive->endPickingFiles(result == QDialog::Accepted ? panel->chosen() : QStringList(), provider, outlet);
    });
    // A panel still open when the program ends goes with the service.
    QObject::connect(&service, &QObject::destroyed, panel, [panel] { delete panel; });
    panel->open();
    return panel;
}

void QuickShareDialogs::shareFromTile(QuickShareService &service, ShelfItemViewModel *model, const ShelfItem &clicked,
                                      QWidget *view)
{
    if (!model)
        return;
    const QVariantList items = service.tileShareItems(clicked);
    if (items.isEmpty())
        return;
    QPointer<ShelfItemViewModel> tile(model);
    auto self = std::make_shared<std::weak_ptr<SharingLifecycleDelegate>>();
    auto delegate = service.makeShareSession([tile, self] {
        // A newer share from the same tile keeps its own session.
        if (tile && tile->sharingLifecycle() == self->lock())
            tile->setSharingLifecycle(nullptr);
    });
    *self = delegate;
    model->setSharingLifecycle(delegate);
    service.showShareMenu(items, delegate, at(view));
}
