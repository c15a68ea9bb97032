#include "shell/AppDelegate.h"

#include "island/IslandCoordinator.h"
#include "island/IslandViewModel.h"
#include "shell/IslandWindow.h"
#include "platform/Diagnostics.h"
#include "platform/GlobalShortcuts.h"
#include "platform/NotificationCenter.h"
#include "platform/ScreenLockMonitor.h"
#include "core/PreferenceKeys.h"
#include "platform/ScreenUUIDCache.h"

#include <QCursor>
#include <QSet>

using namespace std::chrono_literals;

namespace {

const QString kToggleSneakPeek = QStringLiteral("toggleSneakPeek");
const QString kToggleNotchOpen = QStringLiteral("toggleNotchOpen");

QSet<QString> uuidSet(const QList<pelmora::ScreenInfo> &screens)
{
    QSet<QString> set;
    for (const auto &s : screens)
        if (auto uuid = displayUUID(s))
            set.insert(*uuid);
    return set;
}

// Each screen's frame by its UUID (screens without one by their frame alone): two screens
// of one size that swap places keep the set of frames but not which screen is where.
QMultiHash<QString, QRect> framesByScreen(const QList<pelmora::ScreenInfo> &screens)
{
    QMultiHash<QString, QRect> frames;
    for (const auto &s : screens)
        frames.insert(displayUUID(s).value_or(QString()), s.geometry);
    return frames;
}

} // namespace

AppDelegate::AppDelegate(Services services, QObject *parent)
    : QObject(parent)
    , m_s(std::move(services))
    , m_windows({m_s.preferences, m_s.screens, m_s.coordinator, m_s.windowSystem, m_s.windowFlags,
                 {m_s.preferences, m_s.coordinator, m_s.detector, m_s.screens, m_s.clock, m_s.sharing, m_s.shelf,
                  m_s.nowPlaying, m_s.camera},
                 {{m_s.preferences, m_s.coordinator, m_s.clock, m_s.notifications, m_s.sharing, m_s.shelfDrop,
                   m_s.settings, m_s.shelfSelection, m_s.filePromises, m_s.dropTransfer},
                  m_s.nowPlaying, m_s.screens},
                 m_s.views})
    , m_dragDetectors(m_s.preferences, m_s.drags)
{
    if (!m_s.pointerPosition)
        m_s.pointerPosition = [] { return QCursor::pos(); };
    // A window moved to another screen takes its drag detection along.
    connect(&m_windows, &IslandWindows::windowScreenChanged, this, &AppDelegate::setupDragDetectors,
            Qt::QueuedConnection);
    connect(&m_dragDetectors, &DragDetectors::dragReachedNotch, this, &AppDelegate::openShelf);
    m_closeNotchTimer = m_s.clock->createTimer(this);
    connect(m_closeNotchTimer.get(), &pelmora::Timer::timeout, this, [this] {
        if (m_closeNotchTarget)
            m_closeNotchTarget->close();
    });
}

AppDelegate::~AppDelegate() = default;

bool AppDelegate::showOnAllDisplays() const
{
    return m_s.preferences->value(PreferenceKeys::showOnAllDisplays);
}

// --- start-up and termination ------------------------------------------------

void AppDelegate::applicationDidFinishLaunching()
{
    // Screen changes: one check per turn of the event loop, however many signals arrive.
    m_observers << connect(m_s.screens->provider(), &pelmora::ScreenProvider::screensChanged, this, [this] {
        if (std::exchange(m_screenCheckPending, true))
            return;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_screenCheckPending = false;
                screenConfigurationDidChange();
            },
            Qt::QueuedConnection);
    });
    observeLayoutPreferences();
    if (m_s.lock)
        observeScreenLock(m_s.lock);

    if (!showOnAllDisplays())
        m_windows.createSingleWindow();
    adjustWindowPosition(true);
    setupDragDetectors();

    // The shortcuts are taken once the window is on its way to the screen: reaching the
    // display for them need not hold up its first frame.
    if (m_s.shortcuts) {
        // Command becomes Meta (Super), so that Ctrl+Shift+I and friends stay with the programs.
        m_s.shortcuts->registerShortcut(kToggleSneakPeek, QKeyCombination(Qt::MetaModifier | Qt::ShiftModifier, Qt::Key_H));
        m_s.shortcuts->registerShortcut(kToggleNotchOpen, QKeyCombination(Qt::MetaModifier | Qt::ShiftModifier, Qt::Key_I));
        m_observers << connect(m_s.shortcuts, &pelmora::GlobalShortcuts::activated, this, [this](const QString &name) {
            if (name == kToggleSneakPeek)
                handleToggleSneakPeek();
            else if (name == kToggleNotchOpen)
                handleToggleNotchOpen();
        });
    }

    if (m_s.coordinator->firstLaunch()) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_s.onboarding)
                    m_s.onboarding->showOnboardingWindow(OnboardingStep::welcome);
            },
            Qt::QueuedConnection);
        if (m_s.playLaunchSound)
            m_s.playLaunchSound();
    } else if (m_s.music) {
        // Once per launch, when the start-up probe of the now-playing source has answered.
        const auto check = [this] {
            if (m_onboardingCheckDone || !m_s.music->probeAnswered())
                return;
            m_onboardingCheckDone = true;
            if (m_s.music->isNowPlayingDeprecated()
                && m_s.preferences->value(PreferenceKeys::mediaController) == MediaControllerType::nowPlaying)
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        if (m_s.onboarding)
                            m_s.onboarding->showOnboardingWindow(OnboardingStep::musicPermission);
                    },
                    Qt::QueuedConnection);
        };
        m_observers << connect(m_s.music, &MusicLifecycle::probeAnsweredChanged, this, check);
        check();
    }
    m_previousScreens = m_s.screens->provider()->screens();
}

void AppDelegate::shelfRestored()
{
    // Placing closed the islands with an empty shelf, which only ever leaves the tab as it
    // was or at home; a shelf with items is what can change that.
    if (!m_s.shelf->hasItems() || !m_s.preferences->value(PreferenceKeys::openShelfByDefault))
        return;
    const QList<IslandWindow *> windows = m_windows.currentModeWindows();
    const bool allClosed = std::ranges::all_of(windows, [](const IslandWindow *w) {
        return w->viewModel()->notchState() == NotchState::closed;
    });
    if (!windows.isEmpty() && allClosed)
        m_s.coordinator->setCurrentView(NotchViews::shelf);
}

void AppDelegate::observeScreenLock(pelmora::ScreenLockMonitor *lock)
{
    m_s.lock = lock;
    m_observers << connect(lock, &pelmora::ScreenLockMonitor::locked, this, &AppDelegate::screenLocked);
    m_observers << connect(lock, &pelmora::ScreenLockMonitor::unlocked, this, &AppDelegate::screenUnlocked);
}

void AppDelegate::followDrags(pelmora::DragMonitor *drags)
{
    m_s.drags = drags;
    m_dragDetectors.setMonitor(drags);
    // Windows made from now on follow the monitor from their start.
    m_windows.setDragMonitor(drags);
    for (IslandWindow *window : m_windows.currentModeWindows())
        window->followDrags(drags);
    setupDragDetectors();
}

void AppDelegate::observeLayoutPreferences()
{
    // Heard from the store, whoever writes it. What changes together (a height and its mode,
    // the open width and height) is placed once, on the next turn of the event loop, when the
    // coordinator has taken up a new preferred screen.
    auto &prefs = *m_s.preferences;
    const auto on = [this](Relayout what) {
        return [this, what](auto &&) { relayoutSoon(what); };
    };
    const Relayout place{.place = true};
    m_observers << prefs.observe(PreferenceKeys::preferredScreenUUID, this,
                                 on({.place = true, .changeAlpha = true}), false);
    for (const auto *height : {&PreferenceKeys::notchHeight, &PreferenceKeys::nonNotchHeight})
        m_observers << prefs.observe(*height, this, on(place), false);
    for (const auto *mode : {&PreferenceKeys::notchHeightMode, &PreferenceKeys::nonNotchHeightMode})
        m_observers << prefs.observe(*mode, this, on(place), false);
    // Placed again under the new setting (rather than only shown or hidden).
    m_observers << prefs.observe(PreferenceKeys::automaticallySwitchDisplay, this, on(place), false);
    m_observers << prefs.observe(PreferenceKeys::showOnAllDisplays, this,
                                 on({.rebuild = true, .allDisplaysChanged = true, .place = true, .changeAlpha = true}),
                                 false);
    m_observers << prefs.observe(PreferenceKeys::expandedDragDetection, this, on({}), false);
    for (const auto *size : {&PreferenceKeys::openNotchWidth, &PreferenceKeys::openNotchHeight})
        m_observers << prefs.observe(*size, this, on({.rebuild = true, .place = true}), false);
}

void AppDelegate::relayoutSoon(Relayout what)
{
    const bool pending = m_pendingRelayout.has_value();
    Relayout &p = pending ? *m_pendingRelayout : m_pendingRelayout.emplace();
    p.rebuild |= what.rebuild;
    p.allDisplaysChanged |= what.allDisplaysChanged;
    p.place |= what.place;
    p.changeAlpha |= what.changeAlpha;
    if (pending)
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_pendingRelayout)
                return; // the program quits
            const Relayout due = *std::exchange(m_pendingRelayout, std::nullopt);
            if (due.rebuild)
                cleanupWindows(due.allDisplaysChanged);
            if (due.place)
                adjustWindowPosition(due.changeAlpha);
            setupDragDetectors();
        },
        Qt::QueuedConnection);
}

void AppDelegate::applicationWillTerminate()
{
    for (const auto &c : std::as_const(m_observers))
        disconnect(c);
    m_observers.clear();
    m_pendingRelayout.reset();
    if (m_s.music)
        m_s.music->destroy();
    removeDragDetectors();
    cleanupWindows(false);
}

// --- windows ---------------------------------------------------------------

void AppDelegate::adjustWindowPosition(bool changeAlpha)
{
    // While the screen is locked and the island may not show there, new windows wait
    // for the unlock, which places them.
    if (m_screenLocked && !m_s.preferences->value(PreferenceKeys::showOnLockScreen))
        return;
    m_windows.adjustWindowPosition(changeAlpha);
}

void AppDelegate::screenConfigurationDidChange()
{
    const auto screens = m_s.screens->provider()->screens();
    if (m_previousScreens && m_previousScreens->size() == screens.size() && uuidSet(*m_previousScreens) == uuidSet(screens)
        && framesByScreen(*m_previousScreens) == framesByScreen(screens)) {
        m_previousScreens = screens;
        return; // nothing moved: no flicker
    }
    m_previousScreens = screens;
    QPointer<AppDelegate> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self)
                return;
            self->cleanupWindows(false);
            self->adjustWindowPosition(false);
            self->setupDragDetectors();
        },
        Qt::QueuedConnection);
}

void AppDelegate::cleanupWindows(bool allDisplaysSettingChanged)
{
    m_windows.cleanupWindows(allDisplaysSettingChanged);
}

// --- drag detectors --------------------------------------------------------

void AppDelegate::removeDragDetectors()
{
    m_dragDetectors.removeAll();
}

void AppDelegate::setupDragDetectors()
{
    QList<pelmora::ScreenInfo> screens;
    if (showOnAllDisplays())
        screens = m_s.screens->provider()->screens();
    else if (auto screen = m_windows.singleIslandScreen())
        screens = {*screen};
    m_dragDetectors.setUp(screens);
}

void AppDelegate::openShelf(const QString &screenUUID)
{
    if (IslandViewModel *vm = m_windows.viewModelOnScreen(screenUUID)) {
        vm->open();
        m_s.coordinator->setCurrentView(NotchViews::shelf);
    }
}

// --- lock --------------------------------------------------------------------

void AppDelegate::screenLocked()
{
    m_screenLocked = true;
    if (!m_s.preferences->value(PreferenceKeys::showOnLockScreen)) {
        cleanupWindows(false);
        return;
    }
    // The windows stay as they are: an X11 screen locker covers every window, so there is
    // nothing to lift them into.
    if (!std::exchange(m_toldNoLockScreenLayer, true))
        // True of every X11 desktop and said in the README: a routine line, not a warning at
        // every lock.
        pelmora::diag::line(pelmora::diag::Level::debug, pelmora::diag::Marker::Warning,
                            QStringLiteral("This desktop has no window layer above the lock screen; "
                                           "the island is not shown while the screen is locked"));
}

void AppDelegate::screenUnlocked()
{
    m_screenLocked = false;
    if (!m_s.preferences->value(PreferenceKeys::showOnLockScreen))
        adjustWindowPosition(true);
}

// --- shortcuts ---------------------------------------------------------------

void AppDelegate::handleToggleSneakPeek()
{
    IslandCoordinator &c = *m_s.coordinator;
    if (m_s.preferences->value(PreferenceKeys::sneakPeekStyles) == SneakPeekStyle::inline_) {
        if (c.expandingView().show)
            c.hideExpandingViewNow(SneakContentType::music);
        else
            c.showExpandingView(SneakContentType::music);
        return;
    }
    c.toggleSneakPeek(!c.sneakPeek().show, SneakContentType::music, 3.0);
}

void AppDelegate::handleToggleNotchOpen()
{
    QPointer<AppDelegate> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self)
                return;
            AppDelegate &d = *self;
            const QPoint pointer = d.m_s.pointerPosition();
            IslandViewModel *target = d.m_windows.singleViewModel();
            if (d.showOnAllDisplays()) {
                for (const auto &screen : d.m_s.screens->provider()->screens()) {
                    if (!screen.geometry.contains(pointer))
                        continue;
                    const auto uuid = displayUUID(screen);
                    if (IslandViewModel *vm = uuid ? d.m_windows.viewModel(*uuid) : nullptr) {
                        target = vm;
                        break;
                    }
                }
            }
            d.m_closeNotchTimer->stop();
            d.m_closeNotchTarget = nullptr;
            if (target->notchState() != NotchState::open) {
                target->open();
                d.m_closeNotchTarget = target;
                d.m_closeNotchTimer->start(3s);
            } else {
                target->close();
            }
        },
        Qt::QueuedConnection);
}
