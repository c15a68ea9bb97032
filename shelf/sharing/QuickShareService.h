#pragma once

#include "platform/ShareServices.h"
#include "shelf/drop/ItemProvider.h"
#include "shelf/items/ShelfItem.h"

#include <QByteArray>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class SharingLifecycleDelegate;
class SharingStateManager;
class ShelfSelectionModel;
class ShelfStateViewModel;
namespace pelmora {
class Clock;
}

// One share target: a service of the desktop, or "System Share Menu" (the menu of them all).
struct QuickShareProvider {
    // The service's title; also what the quickShareProvider preference stores.
    QString id;
    // The service's icon; null when it has none. Kept as the icon, not rendered: rendering
    // loads the image plugins, which nothing needs until a view shows the provider.
    QIcon icon;
    bool supportsRawText = false;

    // The icon at the size the views draw it from; null when there is none.
    QImage picture() const;

    // Two services of one title and the same themed icon are one provider.
    bool operator==(const QuickShareProvider &other) const
    {
        return id == other.id && supportsRawText == other.supportsRawText && icon.isNull() == other.icon.isNull()
            && icon.name() == other.icon.name() && (!icon.name().isEmpty() || icon.cacheKey() == other.icon.cacheKey());
    }

    static const QString systemShareMenuId;
    static QuickShareProvider systemShareMenu() { return {systemShareMenuId, {}, true}; }
};

// Asks the desktop which services take the given items; an empty answer when it has not
// answered within the time-out ("Warning: timed out waiting for sharing services").
class ShareServiceFinder : public QObject {
    Q_OBJECT
public:
    using Services = QList<std::shared_ptr<pelmora::ShareService>>;
    ShareServiceFinder(pelmora::ShareServices &services, pelmora::Clock &clock, QObject *parent = nullptr);

    // `done` runs once, on a later turn, with the services that take at least one of `items`.
    void findApplicableServices(const QVariantList &items, std::chrono::milliseconds timeout,
                                std::function<void(Services)> done);

private:
    pelmora::ShareServices &m_services;
    pelmora::Clock &m_clock;
};

// What a share shows the user, in the view it was started from: the share menu and why a
// share failed. The view side makes it (QuickShareDialogs); a share without one shows nothing,
// and a share that needs the menu then ends its session at once.
class QuickShareOutlet {
public:
    virtual ~QuickShareOutlet() = default;
    // Shows the menu of `services` for `items`, which tells `delegate` what becomes of it;
    // `chosen` runs with the service picked just before the items go to it. False where there
    // is no place for the menu (its view went).
    virtual bool showMenu(const QVariantList &items, const QList<std::shared_ptr<pelmora::ShareService>> &services,
                          const std::shared_ptr<SharingLifecycleDelegate> &delegate,
                          std::function<void(pelmora::ShareService *)> chosen) = 0;
    // The share with the service shown as `service` failed; `why` is its reason.
    virtual void showFailure(const QString &service, const QString &why) = 0;
};

// Quick sharing: the desktop's share services as providers, a share of items with one of
// them (or through the share menu when it is "System Share Menu" or cannot take the items),
// the session of the file panel that picks files for a provider, and the sharing of what is
// dropped on the share target. Every share and the open file panel are sharing sessions. It
// shows nothing itself: what the user sees goes through a share's outlet. GUI thread only.
class QuickShareService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isPickerOpen READ isPickerOpen NOTIFY isPickerOpenChanged)
public:
    QuickShareService(pelmora::ShareServices &services, SharingStateManager &sessions, ShelfStateViewModel &shelf,
                      ShelfSelectionModel &selection, pelmora::Clock &clock, QObject *parent = nullptr);
    ~QuickShareService() override;

    QList<QuickShareProvider> availableProviders() const { return m_availableProviders; }
    bool isPickerOpen() const { return m_isPickerOpen; }
    // The provider with that id, else "System Share Menu".
    QuickShareProvider provider(const QString &id) const;

    // Asks the desktop again (up to 2 s); availableProvidersChanged follows.
    void discoverProviders();

    // Shares `items` (QUrl, QString) with `provider`. A service that takes them gets them at
    // once; otherwise `outlet` shows the share menu, and without a place for it the session
    // ends at once. `onSessionEnd` runs when this share's session ends.
    void share(const QVariantList &items, const QuickShareProvider &provider, std::shared_ptr<QuickShareOutlet> outlet,
               std::function<void()> onSessionEnd = {});
    std::shared_ptr<SharingLifecycleDelegate> lifecycleDelegate() const { return m_lifecycleDelegate; }

    // The file panel's session: false (and nothing begins) while a panel is open already.
    bool beginPickingFiles();
    // The panel closed with `chosen` (empty when cancelled): they are shared with `provider`
    // on a later turn, after the panel's own session ended.
    void endPickingFiles(const QStringList &chosen, const QuickShareProvider &provider,
                         std::shared_ptr<QuickShareOutlet> outlet);

    // Shares what was dropped: the first text alone when there is one (as a temporary text
    // file for a provider that takes no raw text, removed when the share's session ends),
    // else the URLs in drop order. Loads off the GUI thread; `done` runs on it afterwards.
    void shareDroppedProviders(QList<std::shared_ptr<ItemProvider>> providers, const QuickShareProvider &provider,
                               std::shared_ptr<QuickShareOutlet> outlet, std::function<void()> done = {});
    // The path of the first shelf file that is the file at `url`, refreshed now when stale.
    std::optional<QString> resolveShelfItemURL(const QUrl &url);

    // What "Share…" of a tile shares: the clicked text alone, else the selection's texts,
    // links and files.
    QVariantList tileShareItems(const ShelfItem &clicked);
    // A sharing session whose end runs `onEnd`, for a share through the menu.
    std::shared_ptr<SharingLifecycleDelegate> makeShareSession(std::function<void()> onEnd);
    // The share menu for `items` in `outlet`, in the session of `delegate`; without a place
    // for it the session begins and ends here.
    void showShareMenu(const QVariantList &items, const std::shared_ptr<SharingLifecycleDelegate> &delegate,
                       const std::shared_ptr<QuickShareOutlet> &outlet);

signals:
    void availableProvidersChanged();
    void isPickerOpenChanged(bool open);

private:
    void setPickerOpen(bool open);
    // Says through `outlet` why `service` fails this share, if it does.
    void reportFailureOf(pelmora::ShareService *service, const std::shared_ptr<QuickShareOutlet> &outlet);

    pelmora::ShareServices &m_services;
    SharingStateManager &m_sessions;
    ShelfStateViewModel &m_shelf;
    ShelfSelectionModel &m_selection;
    pelmora::Clock &m_clock;
    QList<QuickShareProvider> m_availableProviders;
    QHash<QString, std::shared_ptr<pelmora::ShareService>> m_cachedServices;
    QList<std::shared_ptr<pelmora::ShareService>> m_allServices;
    bool m_isPickerOpen = false;
    std::shared_ptr<SharingLifecycleDelegate> m_lifecycleDelegate;
};
