#pragma once


#include "indicators/AccessibilityTrust.h"
#include "indicators/MediaKeyControl.h"
#include "shelf/model/ShelfContents.h"
#include "island/IslandStateTypes.h"
#include "core/SneakPeekPresenter.h"
#include "platform/Clock.h"
#include "platform/PreferenceStore.h"

#include <QObject>

#include <memory>

namespace pelmora {
class ScreenUUIDCache;
class NotificationCenter;
}

// The island-wide state: the tab an open island shows, the pin, the transient
// indicators, the screen that carries the single island, and the switch of the
// media-key interceptor that `hudReplacement` asks for. One instance, on the GUI thread.
class IslandCoordinator : public QObject, public SneakPeekPresenter {
    Q_OBJECT
public:
    struct Collaborators {
        pelmora::PreferenceStore *preferences = nullptr;
        pelmora::NotificationCenter *notifications = nullptr;
        pelmora::ScreenUUIDCache *screens = nullptr;
        pelmora::Clock *clock = nullptr;
        AccessibilityTrust *accessibility = nullptr;
        MediaKeyControl *mediaKeys = nullptr;
        ShelfContents *shelf = nullptr;
    };

    explicit IslandCoordinator(Collaborators collaborators, QObject *parent = nullptr);
    ~IslandCoordinator() override;

    // --- published state ----------------------------------------------------
    NotchViews currentView() const { return m_currentView; }
    void setCurrentView(NotchViews view);
    bool helloAnimationRunning() const { return m_helloAnimationRunning; }
    void setHelloAnimationRunning(bool running);
    bool isNotchPinned() const { return m_isNotchPinned; }
    void setNotchPinned(bool pinned);
    const SneakPeek &sneakPeek() const { return m_sneakPeek; }
    void setSneakPeek(const SneakPeek &peek);
    const ExpandedItem &expandingView() const { return m_expandingView; }
    void setExpandingView(const ExpandedItem &item);
    QString selectedScreenUUID() const { return m_selectedScreenUUID; }
    void setSelectedScreenUUID(const QString &uuid);

    // --- stored state -------------------------------------------------------
    bool firstLaunch() const;
    void setFirstLaunch(bool value);
    bool musicLiveActivityEnabled() const;
    void setMusicLiveActivityEnabled(bool value);
    bool alwaysShowTabs() const;
    void setAlwaysShowTabs(bool value);
    bool openLastTabByDefault() const;
    void setOpenLastTabByDefault(bool value);
    std::optional<QString> preferredScreenUUID() const;
    void setPreferredScreenUUID(const std::optional<QString> &uuid);

    // --- sneak peeks and expanding views -----------------------------------
    double sneakPeekDuration() const { return m_sneakPeekDuration; }
    void setSneakPeekDuration(double seconds) override { m_sneakPeekDuration = seconds; }

    // Raises (status true) or clears the sneak peek. The record is written on the next
    // turn of the event loop; the hide timer is restarted (or cancelled) at once.
    void toggleSneakPeek(bool status, SneakContentType type, double duration = 1.5, double value = 0,
                         const QString &icon = {}) override;
    void restartSneakPeekTimer();
    void hideSneakPeek();
    bool sneakPeekTimerActive() const;

    // Writes the expanding view at once.
    void toggleExpandingView(bool status, SneakContentType type, double value = 0,
                             BrowserType browser = BrowserType::chromium) override;
    // Hides the expanding view of `type` `delay` seconds from now, replacing any pending hide.
    void hideExpandingViewAfterDelay(SneakContentType type, double delay = 3.0) override;
    void cancelExpandingViewTimer();
    bool expandingViewTimerActive() const;

    // The usual ways of calling the above: show an expanding view for the default time
    // (the write on the next turn, the hide timer at once), or hide it at once.
    void showExpandingView(SneakContentType type, double value = 0);
    void hideExpandingViewNow(SneakContentType type);

signals:
    void currentViewChanged();
    void helloAnimationRunningChanged();
    void isNotchPinnedChanged();
    void sneakPeekChanged();
    void expandingViewChanged();
    void selectedScreenUUIDChanged();
    void alwaysShowTabsChanged();
    void openLastTabByDefaultChanged();

private:
    std::optional<QString> mainScreenUUID() const;
    void migrateLegacyScreenName();
    void alwaysShowTabsDidChange();
    void observeHudReplacement();
    void onHudReplacementChanged(bool on);
    void askForTrust(bool promptIfNeeded);
    void trustAnswered(TrustAnswer answer);

    Collaborators m_c;
    NotchViews m_currentView = NotchViews::home;
    bool m_helloAnimationRunning = false;
    bool m_isNotchPinned = false;
    SneakPeek m_sneakPeek;
    ExpandedItem m_expandingView;
    QString m_selectedScreenUUID;
    double m_sneakPeekDuration = 1.5;

    std::unique_ptr<pelmora::Timer> m_sneakPeekTimer;
    std::unique_ptr<pelmora::Timer> m_expandingViewTimer;
    SneakContentType m_expandingViewHideType = SneakContentType::battery;

    // The pending trust request that arms the interceptor: a newer request (or the switch
    // going off) makes an older answer stale. A failed call is asked again later.
    quint64 m_trustRequest = 0;
    std::unique_ptr<pelmora::Timer> m_trustRetryTimer;
    std::chrono::milliseconds m_trustRetryDelay;
    bool m_toldTrustFailure = false; // the first failure is said, the retries are routine
};
