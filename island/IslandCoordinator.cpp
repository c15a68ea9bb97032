/*
 * Holds the state shared by the whole island and keeps it in step with the preference store, the
 * timers and the media-key interceptor. Start-up settles the selected screen and the first tab,
 * then registers observers; later changes come in through setters or preference observers. Sneak
 * peeks and expanding views each pair a record with one hide timer, and queued writes land in call
 * order. The hudReplacement preference drives a chain of trust requests: an answer starts the
 * interceptor, switches the preference off or schedules a retry, while a counter discards answers
 * that a newer request has overtaken.
 */
#include "island/IslandCoordinator.h"

#include "platform/Diagnostics.h"
#include "platform/NotificationCenter.h"
#include "core/NotificationNames.h"
#include "core/PreferenceKeys.h"
#include "platform/ScreenUUIDCache.h"
#include "island/SecondsDuration.h"

#include <QPointer>

using namespace std::chrono_literals;

namespace {

constexpr auto kFirstTrustRetry = 5s;
// Held in milliseconds like m_trustRetryDelay, because std::min in trustAnswered() needs both
// arguments to be of one type.
constexpr auto kLongestTrustRetry = std::chrono::milliseconds(5min);

} // namespace

IslandCoordinator::IslandCoordinator(Collaborators collaborators, QObject *parent)
    : QObject(parent), m_c(collaborators), m_trustRetryDelay(kFirstTrustRetry)
{
    m_sneakPeekTimer = m_c.clock->createTimer(this);
    m_expandingViewTimer = m_c.clock->createTimer(this);
    m_trustRetryTimer = m_c.clock->createTimer(this);
    connect(m_sneakPeekTimer.get(), &pelmora::Timer::timeout, this, &IslandCoordinator::hideSneakPeek);
    connect(m_expandingViewTimer.get(), &pelmora::Timer::timeout, this, [this] {
        // The type is copied before the hide is queued: a hideExpandingViewAfterDelay() call made
        // before the queued hide runs may replace the member, but this hide keeps the type its
        // timer was started for.
        const SneakContentType type = m_expandingViewHideType;
        QMetaObject::invokeMethod(
            this, [this, type] { toggleExpandingView(false, type, 0, BrowserType::chromium); }, Qt::QueuedConnection);
    });
    connect(m_trustRetryTimer.get(), &pelmora::Timer::timeout, this, [this] {
        // The preference is read again when the timer fires, and a retry asks without the prompt,
        // so a failing check does not put a dialog up over and over.
        if (m_c.preferences->value(PreferenceKeys::hudReplacement))
            askForTrust(false);
    });

    m_selectedScreenUUID = mainScreenUUID().value_or(QString());
    // Migration may store a preferred screen, so it runs before the preference is read into the
    // selection and before the observer below is registered.
    migrateLegacyScreenName();
    m_selectedScreenUUID = preferredScreenUUID().value_or(mainScreenUUID().value_or(QString()));
    // A preferred screen stored by anyone becomes the selected one; clearing it keeps the selection.
    m_c.preferences->observe(
        PreferenceKeys::preferredScreenUUID, this,
        [this](const std::optional<QString> &uuid) {
            if (uuid)
                setSelectedScreenUUID(*uuid);
        },
        false);

    // The member is written directly, so restoring the tab neither signals nor stores it again. A
    // stored raw value that matches no tab falls back to home.
    if (openLastTabByDefault())
        m_currentView = pelmora::fromRaw<NotchViews>(m_c.preferences->value(PreferenceKeys::lastNotchViewRaw))
                            .value_or(NotchViews::home);

    m_c.notifications->observe(NotificationNames::accessibilityAuthorizationChanged, this,
                               [this](const pelmora::Notification &) {
                                   // The notification's content is not read. It only triggers a
                                   // start, and just while the user still wants the replacement.
                                   if (m_c.preferences->value(PreferenceKeys::hudReplacement))
                                       m_c.mediaKeys->start(false);
                               });

    // One trust check at start: the observer sees the current value at once and asks with
    // the prompt allowed. (A second, prompt-less check would race it.)
    observeHudReplacement();

    // Queued so that listeners connected right after construction still receive the change signal;
    // firstLaunch() is read when the call runs, not now.
    QMetaObject::invokeMethod(
        this, [this] { setHelloAnimationRunning(firstLaunch()); }, Qt::QueuedConnection);
}

IslandCoordinator::~IslandCoordinator()
{
}

// --- published state --------------------------------------------------------

void IslandCoordinator::setCurrentView(NotchViews view)
{
    const bool changed = view != m_currentView;
    m_currentView = view;
    if (changed)
        emit currentViewChanged();
    // Every assignment counts, even of the same tab: it is the last tab from now on.
    if (openLastTabByDefault())
        m_c.preferences->setValue(PreferenceKeys::lastNotchViewRaw, pelmora::toRaw(view));
}

void IslandCoordinator::setHelloAnimationRunning(bool running)
{
    if (running == m_helloAnimationRunning)
        return;
    m_helloAnimationRunning = running;
    emit helloAnimationRunningChanged();
}

void IslandCoordinator::setNotchPinned(bool pinned)
{
    if (pinned == m_isNotchPinned)
        return;
    m_isNotchPinned = pinned;
    emit isNotchPinnedChanged();
}

void IslandCoordinator::setSneakPeek(const SneakPeek &peek)
{
    if (peek == m_sneakPeek)
        return;
    m_sneakPeek = peek;
    emit sneakPeekChanged();
}

void IslandCoordinator::setExpandingView(const ExpandedItem &item)
{
    if (item == m_expandingView)
        return;
    m_expandingView = item;
    emit expandingViewChanged();
}

// Changes the selection without touching the preference. A choice meant to be stored goes through
// setPreferredScreenUUID(), whose observer leads back here.
void IslandCoordinator::setSelectedScreenUUID(const QString &uuid)
{
    if (uuid == m_selectedScreenUUID)
        return;
    m_selectedScreenUUID = uuid;
    emit selectedScreenUUIDChanged();
}

// --- stored state -----------------------------------------------------------

bool IslandCoordinator::firstLaunch() const
{
    return m_c.preferences->value(PreferenceKeys::firstLaunch);
}

void IslandCoordinator::setFirstLaunch(bool value)
{
    m_c.preferences->setValue(PreferenceKeys::firstLaunch, value);
}

bool IslandCoordinator::musicLiveActivityEnabled() const
{
    return m_c.preferences->value(PreferenceKeys::musicLiveActivityEnabled);
}

void IslandCoordinator::setMusicLiveActivityEnabled(bool value)
{
    m_c.preferences->setValue(PreferenceKeys::musicLiveActivityEnabled, value);
}

bool IslandCoordinator::alwaysShowTabs() const
{
    return m_c.preferences->value(PreferenceKeys::alwaysShowTabs);
}

void IslandCoordinator::setAlwaysShowTabs(bool value)
{
    // The value is not compared first, so storing the same one again still signals and runs the
    // follow-up.
    m_c.preferences->setValue(PreferenceKeys::alwaysShowTabs, value);
    emit alwaysShowTabsChanged();
    alwaysShowTabsDidChange();
}

bool IslandCoordinator::openLastTabByDefault() const
{
    return m_c.preferences->value(PreferenceKeys::openLastTabByDefault);
}

void IslandCoordinator::setOpenLastTabByDefault(bool value)
{
    m_c.preferences->setValue(PreferenceKeys::openLastTabByDefault, value);
    emit openLastTabByDefaultChanged();
    // Reopening on the last tab needs the tab bar.
    if (openLastTabByDefault()) {
        m_c.preferences->setValue(PreferenceKeys::alwaysShowTabs, true);
        emit alwaysShowTabsChanged();
        // The flag was just set to true, so this call returns at once. The opposite direction ends
        // as well: it passes false to this setter, which then skips the whole block.
        alwaysShowTabsDidChange();
    }
}

void IslandCoordinator::alwaysShowTabsDidChange()
{
    if (alwaysShowTabs())
        return;
    // Cleared before the return to home below; otherwise setCurrentView() would record home as the
    // last tab.
    setOpenLastTabByDefault(false);
    // A filled shelf that is set to open by default keeps the current tab instead of sending the
    // user home.
    if (m_c.shelf->hasItems() && m_c.preferences->value(PreferenceKeys::openShelfByDefault))
        return;
    setCurrentView(NotchViews::home);
}

std::optional<QString> IslandCoordinator::preferredScreenUUID() const
{
    return m_c.preferences->value(PreferenceKeys::preferredScreenUUID);
}

void IslandCoordinator::setPreferredScreenUUID(const std::optional<QString> &uuid)
{
    m_c.preferences->setValue(PreferenceKeys::preferredScreenUUID, uuid);
}

std::optional<QString> IslandCoordinator::mainScreenUUID() const
{
    if (const auto main = m_c.screens->provider()->mainScreen())
        return displayUUID(*main);
    return std::nullopt;
}

// Turns a screen remembered by name into one remembered by UUID. It also runs when no name was
// stored, so a first start records the main screen as the preferred one.
void IslandCoordinator::migrateLegacyScreenName()
{
    if (preferredScreenUUID())
        return;
    std::optional<QString> migrated;
    if (const auto legacyName = m_c.preferences->value(PreferenceKeys::legacyPreferredScreenName)) {
        const auto screens = m_c.screens->provider()->screens();
        // Display names need not be unique: with two screens of the same name, the first in the
        // provider's list wins.
        const auto match = std::find_if(screens.begin(), screens.end(), [&](const pelmora::ScreenInfo &s) {
            return s.displayName() == *legacyName;
        });
        if (match != screens.end())
            migrated = displayUUID(*match);
    }
    // If the named screen is not connected, the main screen takes its place. The old name is
    // removed either way, so the lookup by name is not repeated at the next start.
    setPreferredScreenUUID(migrated ? migrated : mainScreenUUID());
    m_c.preferences->remove(PreferenceKeys::legacyPreferredScreenName);
}

// --- accessibility and the media-key interceptor -------------------------

void IslandCoordinator::observeHudReplacement()
{
    m_c.preferences->observe(PreferenceKeys::hudReplacement, this, [this](bool on) { onHudReplacementChanged(on); });
}

void IslandCoordinator::onHudReplacementChanged(bool on)
{
    ++m_trustRequest; // whatever was pending is stale now
    m_trustRetryTimer->stop();
    // Each change of the switch starts the back-off afresh, so a wait that had grown to minutes is
    // not carried over.
    m_trustRetryDelay = kFirstTrustRetry;
    if (on)
        askForTrust(true);
    else
        m_c.mediaKeys->stop();
}

void IslandCoordinator::askForTrust(bool promptIfNeeded)
{
    // Each request takes its own number. Switching on from 0 makes it 1 in
    // onHudReplacementChanged() and 2 here; switching off makes it 3, so an answer that still
    // carries 2 is dropped.
    const quint64 request = ++m_trustRequest;
    // The answer may arrive after this object is gone, so the callback holds a guarded pointer and
    // tests it before reading the counter.
    QPointer<IslandCoordinator> self(this);
    auto done = [self, request](TrustAnswer answer) {
        if (self && request == self->m_trustRequest)
            self->trustAnswered(answer);
    };
    if (promptIfNeeded)
        m_c.accessibility->ensureAccessibilityAuthorization(true, done);
    else
        m_c.accessibility->isAccessibilityAuthorized(done);
}

void IslandCoordinator::trustAnswered(TrustAnswer answer)
{
    switch (answer) {
    case TrustAnswer::trusted:
        m_c.mediaKeys->start(false);
        break;
    case TrustAnswer::notTrusted:
        // The refusal is written to the preference itself, so the stored switch does not claim a
        // replacement that cannot run.
        m_c.preferences->setValue(PreferenceKeys::hudReplacement, false);
        break;
    case TrustAnswer::failed:
        // The helper did not answer: keep the user's choice and ask again later.
        pelmora::diag::line(std::exchange(m_toldTrustFailure, true) ? pelmora::diag::Level::debug
                                                                   : pelmora::diag::Level::warning,
                            pelmora::diag::Marker::Warning,
                            QStringLiteral("Accessibility check failed; asking again in %1 s")
                                   .arg(m_trustRetryDelay.count() / 1000));
        // The current delay is used first and doubled afterwards: successive failures wait 5, 10,
        // 20, 40, 80 and 160 seconds, then 300, where doubling to 320 meets the cap.
        m_trustRetryTimer->start(m_trustRetryDelay);
        m_trustRetryDelay = std::min(m_trustRetryDelay * 2, kLongestTrustRetry);
        break;
    }
}

// --- sneak peeks and expanding views ---------------------------------------

void IslandCoordinator::toggleSneakPeek(bool status, SneakContentType type, double duration, double value,
                                        const QString &icon)
{
    // Stored on every call, hides included: hideSneakPeek() passes no duration, so the member
    // returns to the default of 1.5 seconds after a timeout.
    m_sneakPeekDuration = duration;
    // The record is written on a later turn, so two requests in one turn apply in call
    // order while the last one's duration governs the single timer.
    QPointer<IslandCoordinator> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, status, type, value, icon] {
            if (self)
                self->setSneakPeek(SneakPeek{status, type, value, icon});
        },
        Qt::QueuedConnection);
    // The timer changes in this turn although the record does not. Its hide is queued in turn, so
    // it lands behind the show that started it, however short the duration.
    if (status)
        restartSneakPeekTimer();
    else
        m_sneakPeekTimer->stop();
}

void IslandCoordinator::restartSneakPeekTimer()
{
    m_sneakPeekTimer->start(durationFromSeconds(m_sneakPeekDuration));
}

void IslandCoordinator::hideSneakPeek()
{
    // Clearing resets the whole record, not just its status: the type becomes music, the value 0
    // and the icon empty, whatever was shown before.
    toggleSneakPeek(false, SneakContentType::music);
}

bool IslandCoordinator::sneakPeekTimerActive() const
{
    return m_sneakPeekTimer->isActive();
}

void IslandCoordinator::toggleExpandingView(bool status, SneakContentType type, double value, BrowserType browser)
{
    setExpandingView(ExpandedItem{status, type, value, browser});
}

void IslandCoordinator::hideExpandingViewAfterDelay(SneakContentType type, double delay)
{
    // There is one timer for all types, so a later call replaces both the pending deadline and the
    // type to hide.
    m_expandingViewHideType = type;
    m_expandingViewTimer->start(durationFromSeconds(delay));
}

void IslandCoordinator::cancelExpandingViewTimer()
{
    m_expandingViewTimer->stop();
}

bool IslandCoordinator::expandingViewTimerActive() const
{
    return m_expandingViewTimer->isActive();
}

void IslandCoordinator::showExpandingView(SneakContentType type, double value)
{
    QPointer<IslandCoordinator> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, type, value] {
            if (self)
                self->toggleExpandingView(true, type, value);
        },
        Qt::QueuedConnection);
    // The default delay of 3 seconds counts from this call, not from the queued write.
    hideExpandingViewAfterDelay(type);
}

void IslandCoordinator::hideExpandingViewNow(SneakContentType type)
{
    QPointer<IslandCoordinator> self(this);
    // Queued like the show, so a show followed by a hide in the same turn ends hidden. A direct
    // write here would be overtaken by the show still waiting in the queue.
    QMetaObject::invokeMethod(
        this,
        [self, type] {
            if (self)
                self->toggleExpandingView(false, type);
        },
        Qt::QueuedConnection);
    cancelExpandingViewTimer();
}
