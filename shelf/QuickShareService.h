#pragma once

#include "platform/ShareServices.h"
#include "shelf/ItemProvider.h"
#include "shelf/ShelfItem.h"

#include <QByteArray>
#include <QFileDialog>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class SharingLifecycleDelegate;
class SharingStateManager;
class ShelfItemViewModel;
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

class QMessageBox;

// Quick sharing: the desktop's share services as providers, a share of items with one of
// them (or through the share menu when it is "System Share Menu" or cannot take the items),
// the file panel that picks files for a provider, and the sharing of what is dropped on the
// share target. Every share and the open file panel are sharing sessions. GUI thread only.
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
    // once; otherwise the share menu opens at `anchor`'s bottom edge, and without an anchor
    // the session ends at once. `onSessionEnd` runs when this share's session ends.
    void share(const QVariantList &items, const QuickShareProvider &provider, QWidget *anchor,
               std::function<void()> onSessionEnd = {});
    // Ends the access held for the files of the current share.
    void stopSharingAccess();
    QStringList sharingAccessingURLs() const { return m_sharingAccessingURLs; }
    std::shared_ptr<SharingLifecycleDelegate> lifecycleDelegate() const { return m_lifecycleDelegate; }

    // Opens the file panel for `provider` (not when it is open already); the chosen files are
    // shared on a later turn, after the panel's own session ended.
    void pickFilesAndShare(const QuickShareProvider &provider, QWidget *anchor);
    QFileDialog *filePanel() const { return m_filePanel; }

    // Shares what was dropped: the first text alone when there is one (as a temporary text
    // file for a provider that takes no raw text, removed when the share's session ends),
    // else the URLs in drop order. Loads off the GUI thread; `done` runs on it afterwards.
    void shareDroppedProviders(QList<std::shared_ptr<ItemProvider>> providers, const QuickShareProvider &provider,
                               QWidget *anchor, std::function<void()> done = {});
    // The path of the first shelf file that is the file at `url`, refreshed now when stale.
    std::optional<QString> resolveShelfItemURL(const QUrl &url);

    // "Share…" of a tile: the clicked text alone, else the selection (texts, links, files),
    // through the share menu at the tile's view; the tile's model holds the session.
    void shareFromTile(ShelfItemViewModel *model, const ShelfItem &clicked, QWidget *view);

signals:
    void availableProvidersChanged();
    void isPickerOpenChanged(bool open);
    // A share failed; `box` says why in the window the share was started from.
    void shareFailed(QMessageBox *box);

private:
    void setPickerOpen(bool open);
    // Says in `anchor`'s window why `service` fails this share, if it does.
    void reportFailureOf(pelmora::ShareService *service, QWidget *anchor);
    void presentPicker(const QVariantList &items, const std::shared_ptr<SharingLifecycleDelegate> &delegate,
                       QWidget *anchor);

    pelmora::ShareServices &m_services;
    SharingStateManager &m_sessions;
    ShelfStateViewModel &m_shelf;
    ShelfSelectionModel &m_selection;
    pelmora::Clock &m_clock;
    QList<QuickShareProvider> m_availableProviders;
    QHash<QString, std::shared_ptr<pelmora::ShareService>> m_cachedServices;
    QList<std::shared_ptr<pelmora::ShareService>> m_allServices;
    bool m_isPickerOpen = false;
    QPointer<QFileDialog> m_filePanel;
    QStringList m_sharingAccessingURLs;
    std::shared_ptr<SharingLifecycleDelegate> m_lifecycleDelegate;
};
