/*
 * Shares links, texts and files with the desktop's services, straight to a chosen one or through a
 * menu. Discovery fills the provider list, a cache of services by title and the list the menu
 * shows; a share looks its service up in the cache and falls back to the menu. Picked files and
 * dropped items become URLs or text first and then take the same share call, while a tile builds
 * its own items and goes to the menu. A share has a delegate whose end callback gives file access
 * back unless a newer share took its place.
 */
#include "shelf/QuickShareService.h"

#include "platform/Clock.h"
#include "platform/Diagnostics.h"
#include "platform/NativePath.h"
#include "shelf/BookmarkHelpers.h"
#include "shelf/IslandWarning.h"
#include "shelf/ItemProviderLoaders.h"
#include "shelf/SharePicker.h"
#include "shelf/SharingStateManager.h"
#include "shelf/ShelfItemViewModel.h"
#include "shelf/ShelfSelectionModel.h"
#include "shelf/ShelfStateViewModel.h"
#include "shelf/TemporaryFileStorageService.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QLabel>
#include <QFutureWatcher>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

// The macro marks the text for translation but leaves it untranslated here, so comparing ids does
// not depend on the interface language.
const QString QuickShareProvider::systemShareMenuId = QStringLiteral(QT_TRANSLATE_NOOP("ShareService", "System Share Menu"));

QImage QuickShareProvider::picture() const
{
    // 64 by 64 is an upper bound: an icon that holds smaller images alone gives a smaller picture.
    return icon.isNull() ? QImage() : icon.pixmap(QSize(64, 64)).toImage();
}

namespace {

const QString kTag = QStringLiteral("QuickShare");

// Qt's file dialog chooses files or one folder, never both. This one takes whatever is
// selected in its list when it is accepted, files and folders alike; a double click still
// opens a folder, and a typed name is taken as the dialog takes it.
class FilesAndFoldersPanel : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    // The list is empty until accept() finds selected rows; a typed name leaves it empty and is
    // read through selectedFiles().
    QStringList chosen() const { return m_chosen.isEmpty() ? selectedFiles() : m_chosen; }

    // A line of its own above the panel's contents, as wide as the panel: none of the
    // dialog's own labels can hold it without squeezing the field beside it.
    void setMessage(const QString &text)
    {
        // The dialog's own widgets are needed here, so the native dialog must be switched off
        // before this is called. Without a grid the panel simply goes without its message.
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
        // Items taken out of the grid belong to nobody until addItem() hands them back, so nothing
        // may return between the two loops.
        QList<Placed> placed;
        // Runs from the last item to the first, since takeAt() moves the later indexes down. The
        // position has to be read before the item is taken.
        for (int i = grid->count() - 1; i >= 0; --i) {
            Placed p{nullptr, 0, 0, 0, 0};
            grid->getItemPosition(i, &p.row, &p.column, &p.rowSpan, &p.columnSpan);
            p.item = grid->takeAt(i);
            placed.append(p);
        }
        // In a grid of three columns, what stood in row 0 moves to row 1 and the message takes row
        // 0 with a span of 3.
        const int columns = std::max(1, grid->columnCount());
        for (const Placed &p : std::as_const(placed))
            grid->addItem(p.item, p.row + 1, p.column, p.rowSpan, p.columnSpan);
        grid->addWidget(message, 0, 0, 1, columns);
    }

    // QFileDialog::accept() would enter a selected folder instead of returning it, so with a
    // selection it is passed over and QDialog::accept() closes the panel. That still emits
    // finished(), which is the signal pickFilesAndShare() waits for.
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

// What one dropped provider gave, read off the GUI thread.
struct LoadedDrop {
    QList<std::pair<QUrl, bool>> urls; // the URL, and whether it came as a generic item
    std::optional<QString> text;
};

// Tries a provider as a URL, then as text, then as a generic file, and keeps the first that loads.
// For a link, a text A and a text B it answers the link and A; B is not read as text and counts
// only if it also loads as a file. A provider that gives nothing is skipped.
LoadedDrop loadDrop(const QList<std::shared_ptr<ItemProvider>> &providers)
{
    LoadedDrop drop;
    for (const std::shared_ptr<ItemProvider> &provider : providers) {
        if (const std::optional<QUrl> url = loadURL(*provider)) {
            drop.urls.append({*url, false});
            continue;
        }
        if (!drop.text) {
            if (std::optional<QString> text = loadText(*provider)) {
                drop.text = std::move(text);
                continue;
            }
        }
        if (const std::optional<QUrl> url = loadFileURL(*provider, TypeIdentifier::item))
            drop.urls.append({*url, true});
    }
    return drop;
}

} // namespace

ShareServiceFinder::ShareServiceFinder(pelmora::ShareServices &services, pelmora::Clock &clock, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_clock(clock)
{
}

void ShareServiceFinder::findApplicableServices(const QVariantList &items, std::chrono::milliseconds timeout,
                                                std::function<void(Services)> done)
{
    // Shared by the time-out and the discovery answer; whichever comes first sets `answered`, and
    // the other then does nothing. The call owns the timer and the timer's connection holds the
    // call, so it is the destruction of the finder, the connection's context, that releases both.
    struct Call {
        bool answered = false;
        std::function<void(Services)> done;
        std::unique_ptr<pelmora::Timer> timer;
    };
    auto call = std::make_shared<Call>();
    call->done = std::move(done);
    call->timer = m_clock.createTimer(this);
    connect(call->timer.get(), &pelmora::Timer::timeout, this, [call] {
        if (std::exchange(call->answered, true))
            return;
        pelmora::diag::plain(pelmora::diag::Level::warning, QStringLiteral("Warning: timed out waiting for sharing services"));
        call->done({});
    });
    // Started before the services are asked, so that an answer given within discover() would still
    // find a running timer to stop.
    call->timer->start(timeout);
    QPointer<ShareServiceFinder> self(this);
    // The answer may come after the finder is gone; then `done` is not called at all.
    m_services.discover([call, items, self](Services services) {
        if (!self || std::exchange(call->answered, true))
            return;
        call->timer->stop();
        Services applicable;
        // Items are tried one by one, so a service that takes texts but no links is kept for a
        // link and a text. An empty item list keeps no service.
        for (const std::shared_ptr<pelmora::ShareService> &service : services)
            if (std::any_of(items.begin(), items.end(),
                            [&](const QVariant &item) { return service->canPerform({item}); }))
                applicable.append(service);
        call->done(applicable);
    });
}

QuickShareService::QuickShareService(pelmora::ShareServices &services, SharingStateManager &sessions,
                                     ShelfStateViewModel &shelf, ShelfSelectionModel &selection, pelmora::Clock &clock,
                                     QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_sessions(sessions)
    , m_shelf(shelf)
    , m_selection(selection)
    , m_clock(clock)
{
}

QuickShareService::~QuickShareService()
{
    stopSharingAccess();
    // The panel has no parent, so it would outlive the service. The pointer is null once the panel
    // has closed, and deleting null does nothing.
    delete m_filePanel.data();
}

QuickShareProvider QuickShareService::provider(const QString &id) const
{
    // Before the first discovery ends this list is empty, so an id then gives the share menu.
    for (const QuickShareProvider &provider : m_availableProviders)
        if (provider.id == id)
            return provider;
    return QuickShareProvider::systemShareMenu();
}

void QuickShareService::discoverProviders()
{
    auto *finder = new ShareServiceFinder(m_services, m_clock, this);
    // One link and one text: a service that takes neither of them does not become a provider.
    const QVariantList probe{QUrl(QStringLiteral("https://example.com")), QStringLiteral("Test Text")};
    finder->findApplicableServices(probe, std::chrono::seconds(2), [this, finder](ShareServiceFinder::Services found) {
        // Deleted later, because this callback still runs inside the finder's own call.
        finder->deleteLater();
        QList<QuickShareProvider> providers;
        for (const std::shared_ptr<pelmora::ShareService> &service : std::as_const(found)) {
            QuickShareProvider provider{service->title(), service->icon(),
                                        service->canPerform({QStringLiteral("Test Text")})};
            // Of equal providers the first is kept, along with its service.
            if (providers.contains(provider))
                continue;
            providers.append(provider);
            // The cache is added to and not cleared, so a title found by an earlier discovery can
            // still be shared with. An insert under a known title replaces the service held for
            // it.
            m_cachedServices.insert(provider.id, service);
        }
        // An empty answer, as after a time-out, leaves the menu its earlier services, although the
        // provider list below is then rebuilt with the share menu alone.
        if (!found.isEmpty())
            m_allServices = found;
        if (std::none_of(providers.begin(), providers.end(),
                         [](const QuickShareProvider &p) { return p.id == QuickShareProvider::systemShareMenuId; }))
            providers.append(QuickShareProvider::systemShareMenu());
        m_availableProviders = providers;
        emit availableProvidersChanged();
    });
}

void QuickShareService::stopSharingAccess()
{
    pelmora::diag::systemLog(QStringLiteral("Stopping sharing access to URLs"));
    // The list is emptied before the loop, so a second call finds nothing and a started access is
    // stopped once.
    for (const QString &path : std::exchange(m_sharingAccessingURLs, {}))
        BookmarkHelpers::stopAccessing(path);
}

void QuickShareService::share(const QVariantList &items, const QuickShareProvider &provider, QWidget *anchor,
                              std::function<void()> onSessionEnd)
{
    // Access of the previous share ends before the new one starts, even if that share's session is
    // still open.
    stopSharingAccess();
    // Holds just the paths whose access really started, so that starts and stops stay matched. For
    // a local file, a web link and a text it holds one path at most.
    QStringList accessing;
    for (const QVariant &item : items)
        if (item.typeId() == QMetaType::QUrl && item.toUrl().isLocalFile()
            && BookmarkHelpers::startAccessing(pelmora::pathOfFileUrl(item.toUrl())))
            accessing.append(pelmora::pathOfFileUrl(item.toUrl()));
    m_sharingAccessingURLs = accessing;

    // The session can outlast this service, in which case the state is left alone but
    // `onSessionEnd` still runs. The callback needs its own delegate, which exists only after
    // makeDelegate() returns, hence the holder filled in afterwards; it is weak so that the
    // callback does not keep its delegate alive.
    QPointer<QuickShareService> self(this);
    auto delegateHolder = std::make_shared<std::weak_ptr<SharingLifecycleDelegate>>();
    std::shared_ptr<SharingLifecycleDelegate> delegate =
        m_sessions.makeDelegate([self, delegateHolder, accessing, onSessionEnd = std::move(onSessionEnd)] {
            // An older share's end leaves a newer share alone: its delegate and its access.
            if (self && self->m_lifecycleDelegate && self->m_lifecycleDelegate == delegateHolder->lock()) {
                self->m_lifecycleDelegate.reset();
                if (self->m_sharingAccessingURLs == accessing)
                    self->stopSharingAccess();
            }
            if (onSessionEnd)
                onSessionEnd();
        });
    *delegateHolder = delegate;
    // Set before the share begins, since without an anchor the session ends inside presentPicker()
    // and the callback must find its delegate here.
    m_lifecycleDelegate = delegate;

    // Null for an id that is not in the cache, which leads to the menu below.
    const std::shared_ptr<pelmora::ShareService> service = m_cachedServices.value(provider.id);
    // Here the service is asked about the items together, whereas discovery asked about single
    // ones: a provider in the list can still refuse a mixture, and the menu then opens.
    if (provider.id != QuickShareProvider::systemShareMenuId && service && service->canPerform(items)) {
        // The delegate and the failure report are connected before perform(), or an outcome
        // signalled during that call would be missed.
        delegate->markServiceStarted();
        delegate->watch(service.get());
        reportFailureOf(service.get(), anchor);
        service->perform(items);
        return;
    }
    presentPicker(items, delegate, anchor);
}

void QuickShareService::presentPicker(const QVariantList &items,
                                      const std::shared_ptr<SharingLifecycleDelegate> &delegate, QWidget *anchor)
{
    if (!anchor) {
        // No place to show the menu: the session begins and ends here rather than keeping the
        // island open with nothing on screen.
        delegate->markPickerPresented();
        delegate->pickerDidChoose(nullptr);
        return;
    }
    auto *picker = new SharePicker(items, m_allServices, delegate, anchor);
    QPointer<QWidget> anchorView(anchor);
    // The guarded pointer turns null if the anchor is destroyed while the menu is open.
    picker->onChosen = [this, anchorView](pelmora::ShareService *service) { reportFailureOf(service, anchorView); };
    // The anchor's bottom left corner on the screen: for an anchor 40 high at (100, 10) that is
    // (100, 50).
    picker->present(anchor->mapToGlobal(QPoint(0, anchor->height())));
}

void QuickShareService::reportFailureOf(pelmora::ShareService *service, QWidget *anchor)
{
    // One report per share, whenever it comes: the session may have timed out by then. The
    // watch goes with the outcome.
    auto *watch = new QObject(this);
    QPointer<QWidget> anchorView(anchor);
    // Needs a service that is not null. The title is read now, so the failure handler does not go
    // back to the service for it.
    const QString title = pelmora::shareServiceDisplayName(service->title());
    // Disconnects at once, because deleteLater() leaves the watch alive until a later turn and a
    // second signal would still reach it.
    const auto done = [service, watch] {
        QObject::disconnect(service, nullptr, watch, nullptr);
        watch->deleteLater();
    };
    connect(service, &pelmora::ShareService::shared, watch, done);
    connect(service, &pelmora::ShareService::failed, watch, [this, done, anchorView, title](const QString &why) {
        done();
        // In the window the share was started from (the island), not somewhere else.
        emit shareFailed(showWarningUnderIsland(anchorView, tr("Sharing Failed"),
                                                tr("Could not share with %1").arg(title), why));
    });
}

void QuickShareService::setPickerOpen(bool open)
{
    if (m_isPickerOpen == open)
        return;
    m_isPickerOpen = open;
    emit isPickerOpenChanged(open);
}

void QuickShareService::pickFilesAndShare(const QuickShareProvider &provider, QWidget *anchor)
{
    if (m_isPickerOpen) {
        pelmora::diag::warning(QStringLiteral("QuickShareService: File picker already open"));
        return;
    }
    // The open flag and the session begun here are both undone in the finished handler, which runs
    // for a cancelled panel too.
    setPickerOpen(true);
    m_sessions.beginSession();
    auto *panel =
        new FilesAndFoldersPanel(nullptr, tr("Select Files for %1").arg(pelmora::shareServiceDisplayName(provider.id)));
    m_filePanel = panel;
    // Closing frees the panel and so clears m_filePanel.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setFileMode(QFileDialog::ExistingFiles);
    // Has to come before setMessage(), and accept() relies on it as well: both work on the widgets
    // of Qt's own dialog.
    panel->setOption(QFileDialog::DontUseNativeDialog, true);
    panel->setMessage(tr("Choose files to share via %1").arg(pelmora::shareServiceDisplayName(provider.id)));
    QPointer<QuickShareService> self(this);
    QPointer<QWidget> anchorView(anchor);
    connect(panel, &QFileDialog::finished, this, [this, panel, provider, anchorView](int result) {
        // Read while the panel still exists. A cancelled panel gives an empty list, and then
        // nothing is shared.
        const QStringList chosen = result == QDialog::Accepted ? panel->chosen() : QStringList();
        if (!chosen.isEmpty()) {
            QVariantList items;
            for (const QString &path : chosen)
                items.append(pelmora::fileUrl(path));
            // After this panel's session has ended, so the two sessions do not overlap.
            QTimer::singleShot(0, this, [this, items, provider, anchorView] { share(items, provider, anchorView); });
        }
        setPickerOpen(false);
        m_sessions.endSession();
    });
    // Returns at once; the outcome arrives through finished().
    panel->open();
}

void QuickShareService::shareDroppedProviders(QList<std::shared_ptr<ItemProvider>> providers,
                                              const QuickShareProvider &provider, QWidget *anchor,
                                              std::function<void()> done)
{
    // Connected before the future is set, so a load that ends quickly is not missed. The handler
    // runs on the GUI thread, where share() belongs.
    auto *watcher = new QFutureWatcher<LoadedDrop>(this);
    QPointer<QWidget> anchorView(anchor);
    connect(watcher, &QFutureWatcher<LoadedDrop>::finished, this,
            [this, watcher, provider, anchorView, done = std::move(done)] {
                watcher->deleteLater();
                const LoadedDrop drop = watcher->result();
                const auto finished = [done] {
                    if (done)
                        done();
                };
                // A text wins over the URLs: if a link and a text were dropped, the link is not
                // shared.
                if (drop.text) {
                    if (provider.supportsRawText) {
                        share({*drop.text}, provider, anchorView);
                        finished();
                        return;
                    }
                    // A second asynchronous step: the share waits until the text has been written
                    // to a file.
                    auto *file = new QFutureWatcher<std::optional<QString>>(this);
                    connect(file, &QFutureWatcher<std::optional<QString>>::finished, this,
                            [this, file, text = *drop.text, provider, anchorView, finished] {
                                file->deleteLater();
                                const std::optional<QString> path = file->result();
                                // If no file could be made, the text itself is shared; a service
                                // that refuses it makes share() open the menu instead.
                                if (!path) {
                                    share({text}, provider, anchorView);
                                } else {
                                    // The receiver reads the file after the share call has
                                    // returned: it goes when the session ends.
                                    share({pelmora::fileUrl(*path)}, provider, anchorView,
                                          [path = *path] { TemporaryFileStorageService::deleteTempFile(path); });
                                }
                                // Tells the caller that the share was handed over, not that its
                                // session has ended.
                                finished();
                            });
                    file->setFuture(TemporaryFileStorageService::createTempFile(TempFileType::text(*drop.text)));
                    return;
                }
                QVariantList urls;
                for (const auto &[url, generic] : drop.urls) {
                    // A file that came as a generic item is looked up on the shelf for its current
                    // path; if it is not found there, the URL is shared as it came.
                    if (generic && url.isLocalFile()) {
                        const std::optional<QString> path = resolveShelfItemURL(url);
                        urls.append(path ? pelmora::fileUrl(*path) : url);
                    } else {
                        urls.append(url);
                    }
                }
                if (!urls.isEmpty())
                    share(urls, provider, anchorView);
                // Runs even when nothing could be loaded and no share was started.
                finished();
            });
    // The providers move into the task, which keeps them alive until they have been read.
    watcher->setFuture(QtConcurrent::run([providers = std::move(providers)] { return loadDrop(providers); }));
}

std::optional<QString> QuickShareService::resolveShelfItemURL(const QUrl &url)
{
    // Both sides are compared as cleaned text, so "/a/./b.txt" matches "/a/b.txt", but symbolic
    // links are not followed. The answer is the path as the shelf gives it, not the cleaned one.
    const QString wanted = QDir::cleanPath(pelmora::pathOfFileUrl(url));
    // A local list, so a change to the shelf while an item is resolved does not disturb the loop.
    const QList<ShelfItem> items = m_shelf.items();
    for (const ShelfItem &item : items) {
        const std::optional<QString> path = m_shelf.resolvedURLUpdatingNow(item);
        if (path && QDir::cleanPath(*path) == wanted)
            return path;
    }
    pelmora::diag::failure(QStringLiteral("Failed to resolve bookmark for shelf item"));
    return std::nullopt;
}

void QuickShareService::shareFromTile(ShelfItemViewModel *model, const ShelfItem &clicked, QWidget *view)
{
    if (!model)
        return;
    QVariantList items;
    QStringList files;
    // A clicked text is shared without looking at the selection.
    if (const QString *text = clicked.kind.text()) {
        items.append(*text);
    } else {
        for (const ShelfItem &item : m_selection.selectedItems(m_shelf.items())) {
            if (const QString *text = item.kind.text()) {
                items.append(*text);
            } else if (const QUrl *link = item.kind.link()) {
                // Links and texts go into the items alone; `files` gathers the paths that need
                // access. With a text, a link and two files of which one no longer resolves, three
                // items are shared and one path is kept.
                items.append(*link);
            } else if (const std::optional<QString> path = m_shelf.resolvedURLUpdatingNow(item)) {
                items.append(pelmora::fileUrl(*path));
                files.append(*path);
            }
        }
    }
    // Leaves before the model is touched, so a share already running from this tile keeps its
    // access.
    if (items.isEmpty())
        return;
    // The tile's earlier access ends before its list is replaced below; afterwards those paths
    // would be lost and could not be stopped.
    model->stopSharingAccess();
    QStringList accessing;
    for (const QString &path : std::as_const(files))
        if (BookmarkHelpers::startAccessing(path))
            accessing.append(path);
    model->setSharingAccessingURLs(accessing);
    QPointer<ShelfItemViewModel> tile(model);
    // Works as the holder in share() does, but the current delegate is the one the tile's model
    // holds.
    auto self = std::make_shared<std::weak_ptr<SharingLifecycleDelegate>>();
    auto delegate = m_sessions.makeDelegate([tile, self] {
        // A newer share from the same tile keeps its own session and access.
        if (!tile || tile->sharingLifecycle() != self->lock())
            return;
        tile->setSharingLifecycle(nullptr);
        tile->stopSharingAccess();
    });
    *self = delegate;
    // Must precede presentPicker(): without a view the session ends within that call, and its
    // callback cleans up only if the model already holds this delegate.
    model->setSharingLifecycle(delegate);
    presentPicker(items, delegate, view);
}
