/*
 * Turns the desktop's share services into providers and sends items to one of them, directly or
 * through a menu that the caller's outlet shows. Discovery fills the provider list and a cache
 * from title to service; share() looks its provider up in that cache, so until discovery has
 * answered a share goes to the menu. Dropped items are loaded on a worker thread, come back to the
 * GUI thread and end in share(), as do files from the panel. A share's session delegate outlasts
 * the call, and its end is what releases temporary files.
 */
#include "shelf/sharing/QuickShareService.h"

#include "platform/Clock.h"
#include "platform/Diagnostics.h"
#include "platform/NativePath.h"
#include "shelf/drop/ItemProviderLoaders.h"
#include "shelf/drop/PromisedFiles.h"
#include "shelf/files/TemporaryFileStorageService.h"
#include "shelf/items/ShelfSelectionModel.h"
#include "shelf/model/ShelfStateViewModel.h"
#include "shelf/sharing/SharingStateManager.h"

#include <QDir>
#include <QFutureWatcher>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

// The macro only marks the text for translation. The id itself stays untranslated, so comparisons
// with it hold in every language.
const QString QuickShareProvider::systemShareMenuId = QStringLiteral(QT_TRANSLATE_NOOP("ShareService", "System Share Menu"));

QImage QuickShareProvider::picture() const
{
    return icon.isNull() ? QImage() : icon.pixmap(QSize(64, 64)).toImage();
}

namespace {

const QString kTag = QStringLiteral("QuickShare");

// What one dropped provider gave, read off the GUI thread.
struct LoadedDrop {
    QList<std::pair<QUrl, bool>> urls; // the URL, and whether it came as a generic item
    std::optional<QString> text;
    QStringList taken; // promised files moved into the temporary folder: ours to remove
};

// Tries each provider's forms in a fixed order and keeps the first that works: promised files,
// URL, text, item URL. A link, then text A, then text B give one URL and text A; B is then tried
// only as an item URL. Runs on a worker thread, so it works on its arguments alone.
LoadedDrop loadDrop(const QList<std::shared_ptr<ItemProvider>> &providers, const std::stop_token &quit)
{
    LoadedDrop drop;
    for (const std::shared_ptr<ItemProvider> &provider : providers) {
        // A promise's folder goes with its drop, before the receiver reads what it is given:
        // what the source wrote is taken out of it first, as the shelf takes it.
        if (provider->promisedFile()) {
            for (const QString &path : takePromisedFiles(*provider, {}, {}, quit)) {
                drop.urls.append({pelmora::fileUrl(path), false});
                drop.taken.append(path);
            }
            // Reached even when no file was taken: a promise is not tried again in another form.
            continue;
        }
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
        // The flag marks a URL that may stand for a shelf item. It is looked up later, on the GUI
        // thread, where the shelf is read.
        if (const std::optional<QUrl> url = loadItemURL(*provider))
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

// Races the discovery against a timer. Whichever comes first sets `answered` and runs `done`; with
// a time-out of 2 s and an answer after 3 s, `done` gets the empty list and the late answer is
// dropped.
void ShareServiceFinder::findApplicableServices(const QVariantList &items, std::chrono::milliseconds timeout,
                                                std::function<void(Services)> done)
{
    struct Call {
        bool answered = false;
        std::function<void(Services)> done;
        std::unique_ptr<pelmora::Timer> timer;
    };
    // Shared by both callbacks, which run after this function has returned. The timer's connection
    // holds the block that owns the timer, so the block lives on until the finder, the
    // connection's context, is destroyed.
    auto call = std::make_shared<Call>();
    call->done = std::move(done);
    call->timer = m_clock.createTimer(this);
    connect(call->timer.get(), &pelmora::Timer::timeout, this, [call] {
        if (std::exchange(call->answered, true))
            return;
        pelmora::diag::plain(pelmora::diag::Level::warning, QStringLiteral("Warning: timed out waiting for sharing services"));
        call->done({});
    });
    call->timer->start(timeout);
    // The answer can come after the finder is gone; `done` then does not run.
    QPointer<ShareServiceFinder> self(this);
    m_services.discover([call, items, self](Services services) {
        if (!self || std::exchange(call->answered, true))
            return;
        call->timer->stop();
        Services applicable;
        // Items are tested one by one, so a service that takes only links passes for a link and a
        // text. Whether it takes a whole set of items is asked again when they are shared.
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

QuickShareService::~QuickShareService() = default;

QuickShareProvider QuickShareService::provider(const QString &id) const
{
    // Before the first discovery the list is empty, so any id gives the share menu.
    for (const QuickShareProvider &provider : m_availableProviders)
        if (provider.id == id)
            return provider;
    return QuickShareProvider::systemShareMenu();
}

void QuickShareService::discoverProviders()
{
    auto *finder = new ShareServiceFinder(m_services, m_clock, this);
    // One link and one text: a service that takes neither does not become a provider.
    const QVariantList probe{QUrl(QStringLiteral("https://example.com")), QStringLiteral("Test Text")};
    finder->findApplicableServices(probe, std::chrono::seconds(2), [this, finder](ShareServiceFinder::Services found) {
        // Deferred, because this runs inside the finder's own callback, which can be its timer's
        // signal.
        finder->deleteLater();
        QList<QuickShareProvider> providers;
        for (const std::shared_ptr<pelmora::ShareService> &service : std::as_const(found)) {
            QuickShareProvider provider{service->title(), service->icon(),
                                        service->canPerform({QStringLiteral("Test Text")})};
            // The first of equal providers stays, in the list and in the cache.
            if (providers.contains(provider))
                continue;
            providers.append(provider);
            m_cachedServices.insert(provider.id, service);
        }
        // An empty answer, which a time-out also gives, keeps the earlier services for the menu.
        // The provider list is replaced all the same and then holds just the share menu.
        if (!found.isEmpty())
            m_allServices = found;
        if (std::none_of(providers.begin(), providers.end(),
                         [](const QuickShareProvider &p) { return p.id == QuickShareProvider::systemShareMenuId; }))
            providers.append(QuickShareProvider::systemShareMenu());
        m_availableProviders = providers;
        emit availableProvidersChanged();
    });
}

void QuickShareService::share(const QVariantList &items, const QuickShareProvider &provider,
                              std::shared_ptr<QuickShareOutlet> outlet, std::function<void()> onSessionEnd)
{
    QPointer<QuickShareService> self(this);
    // The end action has to recognise its own delegate, which does not exist yet when the action
    // is made. The holder is filled in afterwards, and is weak so that the delegate does not keep
    // itself alive through its action.
    auto delegateHolder = std::make_shared<std::weak_ptr<SharingLifecycleDelegate>>();
    std::shared_ptr<SharingLifecycleDelegate> delegate =
        m_sessions.makeDelegate([self, delegateHolder, onSessionEnd = std::move(onSessionEnd)] {
            // An older share's end leaves a newer share's delegate alone.
            if (self && self->m_lifecycleDelegate && self->m_lifecycleDelegate == delegateHolder->lock())
                self->m_lifecycleDelegate.reset();
            if (onSessionEnd)
                onSessionEnd();
        });
    *delegateHolder = delegate;
    // Set before the service or the menu is called, so a session that ends within that call clears
    // it again. An older session still running is kept alive by the manager.
    m_lifecycleDelegate = delegate;

    const std::shared_ptr<pelmora::ShareService> service = m_cachedServices.value(provider.id);
    if (provider.id != QuickShareProvider::systemShareMenuId && service && service->canPerform(items)) {
        // The session begins and all listeners are connected before perform(), so a report made
        // during that call is not lost.
        delegate->markServiceStarted();
        delegate->watch(service.get());
        reportFailureOf(service.get(), outlet);
        service->perform(items);
        return;
    }
    // Reached for the share menu itself, for an id that is not in the cache, and for a service
    // that refuses these items.
    showShareMenu(items, delegate, outlet);
}

std::shared_ptr<SharingLifecycleDelegate> QuickShareService::makeShareSession(std::function<void()> onEnd)
{
    return m_sessions.makeDelegate(std::move(onEnd));
}

void QuickShareService::showShareMenu(const QVariantList &items,
                                      const std::shared_ptr<SharingLifecycleDelegate> &delegate,
                                      const std::shared_ptr<QuickShareOutlet> &outlet)
{
    QPointer<QuickShareService> self(this);
    // Runs later from the menu, perhaps when this object is gone, hence the weak pointer. It sets
    // up the failure report that share() sets up itself on the direct path.
    const auto chosen = [self, outlet](pelmora::ShareService *service) {
        if (self)
            self->reportFailureOf(service, outlet);
    };
    if (!outlet || !outlet->showMenu(items, m_allServices, delegate, chosen)) {
        // No place to show the menu: the session begins and ends here rather than keeping the
        // island open with nothing on screen.
        delegate->markPickerPresented();
        // The delegate ends on "no choice" only after a picker was presented. Without the mark
        // before it, the session's end action would not run and temporary files would stay.
        delegate->pickerDidChoose(nullptr);
    }
}

// A small object of its own is the receiver of both connections, so ending this report leaves
// other shares' connections to the same service alone.
void QuickShareService::reportFailureOf(pelmora::ShareService *service, const std::shared_ptr<QuickShareOutlet> &outlet)
{
    // One report per share, whenever it comes: the session may have timed out by then. The
    // watch goes with the outcome.
    auto *watch = new QObject(this);
    const QString title = pelmora::shareServiceDisplayName(service->title());
    const auto done = [service, watch] {
        // deleteLater() acts on a later turn; disconnecting now stops a second report that comes
        // before then.
        QObject::disconnect(service, nullptr, watch, nullptr);
        watch->deleteLater();
    };
    connect(service, &pelmora::ShareService::shared, watch, done);
    connect(service, &pelmora::ShareService::failed, watch, [done, outlet, title](const QString &why) {
        done();
        // In the view the share was started from (the island), not somewhere else.
        if (outlet)
            outlet->showFailure(title, why);
    });
}

void QuickShareService::setPickerOpen(bool open)
{
    if (m_isPickerOpen == open)
        return;
    m_isPickerOpen = open;
    emit isPickerOpenChanged(open);
}

// After true, endPickingFiles() must follow, also on cancel, or the island is kept open. This
// session is a bare count without a delegate, so no time-out ends it while the user browses.
bool QuickShareService::beginPickingFiles()
{
    if (m_isPickerOpen) {
        pelmora::diag::warning(QStringLiteral("QuickShareService: File picker already open"));
        return false;
    }
    setPickerOpen(true);
    m_sessions.beginSession();
    return true;
}

// Call it once for each beginPickingFiles() that returned true: endSession() lowers a count shared
// with all sessions, and an extra call would take away one that a share still needs.
void QuickShareService::endPickingFiles(const QStringList &chosen, const QuickShareProvider &provider,
                                        std::shared_ptr<QuickShareOutlet> outlet)
{
    if (!chosen.isEmpty()) {
        QVariantList items;
        for (const QString &path : chosen)
            items.append(pelmora::fileUrl(path));
        // After this panel's session has ended, so the two sessions do not overlap.
        QTimer::singleShot(0, this, [this, items, provider, outlet] { share(items, provider, outlet); });
    }
    setPickerOpen(false);
    m_sessions.endSession();
}

void QuickShareService::shareDroppedProviders(QList<std::shared_ptr<ItemProvider>> providers,
                                              const QuickShareProvider &provider,
                                              std::shared_ptr<QuickShareOutlet> outlet, std::function<void()> done)
{
    auto *watcher = new QFutureWatcher<LoadedDrop>(this);
    connect(watcher, &QFutureWatcher<LoadedDrop>::finished, this,
            [this, watcher, provider, outlet, done = std::move(done)] {
                watcher->deleteLater();
                const LoadedDrop drop = watcher->result();
                // Runs once share() has returned, or at once when the drop gave nothing to share.
                // It does not wait for the session to end.
                const auto finished = [done] {
                    if (done)
                        done();
                };
                if (drop.text) {
                    if (provider.supportsRawText) {
                        share({*drop.text}, provider, outlet);
                        finished();
                        return;
                    }
                    auto *file = new QFutureWatcher<std::optional<QString>>(this);
                    connect(file, &QFutureWatcher<std::optional<QString>>::finished, this,
                            [this, file, text = *drop.text, provider, outlet, finished] {
                                file->deleteLater();
                                const std::optional<QString> path = file->result();
                                // Without a file the text is shared as it is; a service that
                                // refuses it sends the share to the menu.
                                if (!path) {
                                    share({text}, provider, outlet);
                                } else {
                                    // The receiver reads the file after the share call has
                                    // returned: it goes when the session ends.
                                    share({pelmora::fileUrl(*path)}, provider, outlet,
                                          [path = *path] { TemporaryFileStorageService::deleteTempFile(path); });
                                }
                                finished();
                            });
                    file->setFuture(TemporaryFileStorageService::createTempFile(TempFileType::text(*drop.text)));
                    return;
                }
                QVariantList urls;
                for (const auto &[url, generic] : drop.urls) {
                    if (generic && url.isLocalFile()) {
                        const std::optional<QString> path = resolveShelfItemURL(url);
                        // With no match on the shelf the URL is shared as it came.
                        urls.append(path ? pelmora::fileUrl(*path) : url);
                    } else {
                        urls.append(url);
                    }
                }
                // The receiver reads the taken files after the share call has returned: they
                // go when the session ends (every taken file is among the URLs).
                const auto removeTaken = [taken = drop.taken] {
                    for (const QString &path : taken)
                        TemporaryFileStorageService::deleteTempFile(path);
                };
                // An empty drop begins no session. Nothing was taken then either, so nothing is
                // left to remove.
                if (!urls.isEmpty())
                    share(urls, provider, outlet, removeTaken);
                finished();
            });
    // Set after `finished` is connected, so a very quick load is still noticed. The stop token is
    // fetched here, so the worker does not touch the shelf.
    watcher->setFuture(QtConcurrent::run([providers = std::move(providers), quit = m_shelf.promiseFoldersInUse()->quit()] {
        return loadDrop(providers, quit);
    }));
}

std::optional<QString> QuickShareService::resolveShelfItemURL(const QUrl &url)
{
    // Both sides are cleaned before comparing: "/a/./b/../c.txt" matches "/a/c.txt". The cleaning
    // works on the text alone and does not follow symbolic links.
    const QString wanted = QDir::cleanPath(pelmora::pathOfFileUrl(url));
    // A copy, so a refresh made while resolving an item cannot disturb the loop.
    const QList<ShelfItem> items = m_shelf.items();
    for (const ShelfItem &item : items) {
        const std::optional<QString> path = m_shelf.resolvedURLUpdatingNow(item);
        if (path && QDir::cleanPath(*path) == wanted)
            return path;
    }
    pelmora::diag::failure(QStringLiteral("Failed to resolve bookmark for shelf item"));
    return std::nullopt;
}

QVariantList QuickShareService::tileShareItems(const ShelfItem &clicked)
{
    QVariantList items;
    if (const QString *text = clicked.kind.text()) {
        items.append(*text);
        return items;
    }
    // From here `clicked` plays no part: a clicked link or file is shared only when it is in the
    // selection.
    for (const ShelfItem &item : m_selection.selectedItems(m_shelf.items())) {
        if (const QString *text = item.kind.text()) {
            items.append(*text);
        } else if (const QUrl *link = item.kind.link()) {
            items.append(*link);
        } else if (const std::optional<QString> path = m_shelf.resolvedURLUpdatingNow(item)) {
            items.append(pelmora::fileUrl(*path));
        }
    }
    return items;
}
