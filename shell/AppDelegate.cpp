#include "shell/AppDelegate.h"

#include "island/ClosedIslandSize.h"
#include "island/DragDetector.h"
#include "island/IslandCoordinator.h"
#include "island/IslandViewModel.h"
#include "platform/GlobalShortcuts.h"
#include "platform/NotificationCenter.h"
#include "platform/ScreenLockMonitor.h"
#include "island/FullScreenMediaDetector.h"
#include "shell/IslandWindow.h"
#include "shell/NotchSpace.h"
#include "core/NotificationNames.h"
#include "shell/Orvika/SkyLightOperator.h"
#include "core/PreferenceKeys.h"
#include "platform/ScreenUUIDCache.h"

#include <QCursor>
#include <QScreen>
#include <QWindow>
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

AppDelegate::AppDelegate(Services services, QObject *parent) : QObject(parent), m_s(std::move(services))
{
    if (!m_s.pointerPosition)
        m_s.pointerPosition = [] { return QCursor::pos(); };
    m_vm = std::make_unique<IslandViewModel>(viewModelServices(), std::nullopt);
    m_closeNotchTimer = m_s.clock->createTimer(this);
    connect(m_closeNotchTimer.get(), &pelmora::Timer::timeout, this, [this] {
        if (m_closeNotchTarget)
            m_closeNotchTarget->close();
    });
    m_unlockTimer = m_s.clock->createTimer(this);
    connect(m_unlockTimer.get(), &pelmora::Timer::timeout, this, &AppDelegate::removeWindowsFromLockScreenSpace);
}

AppDelegate::~AppDelegate()
{
    removeDragDetectors();
    for (IslandWindow *w : std::as_const(m_windows))
        delete w;
    for (IslandViewModel *vm : std::as_const(m_viewModels))
        delete vm;
    delete m_window.data();
}

IslandViewModel::Services AppDelegate::viewModelServices() const
{
    return {m_s.preferences, m_s.coordinator, m_s.detector, m_s.screens, m_s.clock,
            m_s.sharing,     m_s.shelf,       m_s.nowPlaying, m_s.camera};
}

IslandContentView::Services AppDelegate::contentServices() const
{
    return {{m_s.preferences, m_s.coordinator, m_s.clock, m_s.notifications, m_s.sharing, m_s.shelfDrop, m_s.settings},
            m_s.nowPlaying};
}

QSize AppDelegate::windowSize() const
{
    return QSize(qRound(m_s.preferences->value(PreferenceKeys::openNotchWidth)),
                 qRound(m_s.preferences->value(PreferenceKeys::openNotchHeight)) + 20);
}

bool AppDelegate::showOnAllDisplays() const
{
    return m_s.preferences->value(PreferenceKeys::showOnAllDisplays);
}

IslandViewModel *AppDelegate::viewModel(const QString &uuid) const
{
    return m_viewModels.value(uuid);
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
    observeLayoutNotifications();
    if (m_s.lock) {
        m_observers << connect(m_s.lock, &pelmora::ScreenLockMonitor::locked, this, &AppDelegate::screenLocked);
        m_observers << connect(m_s.lock, &pelmora::ScreenLockMonitor::unlocked, this, &AppDelegate::screenUnlocked);
    }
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

    if (!showOnAllDisplays())
        m_window = createIslandWindow(m_vm.get());
    adjustWindowPosition(true);
    setupDragDetectors();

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

void AppDelegate::observeLayoutNotifications()
{
    auto &centre = *m_s.notifications;
    centre.observe(NotificationNames::selectedScreenChanged, this, [this](const pelmora::Notification &) {
        adjustWindowPosition(true);
        setupDragDetectors();
    });
    centre.observe(NotificationNames::notchHeightChanged, this, [this](const pelmora::Notification &) {
        adjustWindowPosition(false);
        setupDragDetectors();
    });
    centre.observe(NotificationNames::automaticallySwitchDisplayChanged, this, [this](const pelmora::Notification &) {
        // Placed again under the new setting (rather than only shown or hidden).
        adjustWindowPosition(false);
        setupDragDetectors();
    });
    centre.observe(NotificationNames::showOnAllDisplaysChanged, this, [this](const pelmora::Notification &) {
        cleanupWindows(true);
        adjustWindowPosition(true);
        setupDragDetectors();
    });
    centre.observe(NotificationNames::expandedDragDetectionChanged, this,
                   [this](const pelmora::Notification &) { setupDragDetectors(); });
    centre.observe(NotificationNames::openNotchScaleChanged, this, [this](const pelmora::Notification &) {
        cleanupWindows(false);
        adjustWindowPosition(false);
        setupDragDetectors();
    });
}

void AppDelegate::applicationWillTerminate()
{
    for (const auto &c : std::as_const(m_observers))
        disconnect(c);
    m_observers.clear();
    if (m_s.music)
        m_s.music->destroy();
    removeDragDetectors();
    cleanupWindows(false);
}

// --- windows ---------------------------------------------------------------

IslandWindow *AppDelegate::createIslandWindow(IslandViewModel *vm)
{
    auto *window = new IslandWindow(vm, contentServices(), m_s.windowSystem, m_s.windowFlags, windowSize());
    if (m_isScreenLocked && m_s.skyLight) {
        m_s.skyLight->delegateWindow(window);
        window->setSkyLightActive(true);
    }
    window->show();
    if (!m_notchSpace)
        m_notchSpace = std::make_unique<NotchSpaceManager>(*m_s.spaces);
    m_notchSpace->notchSpace.insert(window);
    // A window moved to another screen takes its drag detection along.
    disconnect(m_windowScreenObserver);
    if (QWindow *handle = window->windowHandle())
        m_windowScreenObserver = connect(handle, &QWindow::screenChanged, this, [this] {
            QMetaObject::invokeMethod(this, &AppDelegate::setupDragDetectors, Qt::QueuedConnection);
        });
    return window;
}

void AppDelegate::positionWindow(IslandWindow *window, const pelmora::ScreenInfo &screen, bool changeAlpha)
{
    if (changeAlpha)
        window->setAlpha(0);
    const QRect frame = screen.geometry;
    window->move(frame.x() + frame.width() / 2 - window->width() / 2, frame.y());
    window->setAlpha(1);
}

void AppDelegate::closeWindow(IslandWindow *window)
{
    if (!window)
        return;
    if (m_notchSpace)
        m_notchSpace->notchSpace.remove(window);
    window->close();
    window->deleteLater();
}

void AppDelegate::adjustWindowPosition(bool changeAlpha)
{
    // While the screen is locked and the island may not show there, new windows wait
    // for the unlock, which places them.
    if (m_isScreenLocked && !m_s.preferences->value(PreferenceKeys::showOnLockScreen))
        return;

    if (!showOnAllDisplays()) {
        const QString preferred = m_s.coordinator->preferredScreenUUID().value_or(QString());
        std::optional<pelmora::ScreenInfo> screen = m_s.screens->screen(preferred);
        if (screen) {
            m_s.coordinator->setSelectedScreenUUID(preferred);
        } else {
            const auto main = m_s.screens->provider()->mainScreen();
            const auto mainUUID = main ? displayUUID(*main) : std::nullopt;
            if (m_s.preferences->value(PreferenceKeys::automaticallySwitchDisplay) && mainUUID) {
                m_s.coordinator->setSelectedScreenUUID(*mainUUID);
                screen = main;
            } else {
                if (m_window)
                    m_window->setAlpha(0);
                return;
            }
        }
        const auto uuid = displayUUID(*screen);
        m_vm->setScreenUUID(uuid);
        if (!m_window)
            m_window = createIslandWindow(m_vm.get());
        positionWindow(m_window, *screen, changeAlpha);
        if (m_vm->notchState() == NotchState::closed)
            m_vm->close();
        return;
    }

    const auto screens = m_s.screens->provider()->screens();
    const QSet<QString> current = uuidSet(screens);
    for (const QString &uuid : m_windows.keys()) {
        if (current.contains(uuid))
            continue;
        closeWindow(m_windows.take(uuid));
        delete m_viewModels.take(uuid);
    }
    for (const auto &screen : screens) {
        const auto uuid = displayUUID(screen);
        if (!uuid)
            continue;
        if (!m_windows.contains(*uuid)) {
            auto *vm = new IslandViewModel(viewModelServices(), uuid);
            m_viewModels.insert(*uuid, vm);
            m_windows.insert(*uuid, createIslandWindow(vm));
        }
        positionWindow(m_windows.value(*uuid), screen, changeAlpha);
        IslandViewModel *vm = m_viewModels.value(*uuid);
        if (vm->notchState() == NotchState::closed)
            vm->close();
    }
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
    const bool leavingAllDisplays = allDisplaysSettingChanged ? !showOnAllDisplays() : showOnAllDisplays();
    if (leavingAllDisplays) {
        for (IslandWindow *w : std::as_const(m_windows))
            closeWindow(w);
        m_windows.clear();
        qDeleteAll(m_viewModels);
        m_viewModels.clear();
        return;
    }
    if (m_window) {
        closeWindow(m_window);
        disconnect(m_windowScreenObserver);
        m_window = nullptr;
    }
}

std::optional<QString> AppDelegate::screenUUIDOfWindow(const IslandWindow *window) const
{
    if (!window)
        return std::nullopt;
    const QPoint centre = window->geometry().center();
    for (const auto &screen : m_s.screens->provider()->screens())
        if (screen.geometry.contains(centre))
            return displayUUID(screen);
    return std::nullopt;
}

// --- drag detectors --------------------------------------------------------

void AppDelegate::removeDragDetectors()
{
    for (DragDetector *d : std::as_const(m_dragDetectors)) {
        d->stopMonitoring();
        delete d;
    }
    m_dragDetectors.clear();
}

void AppDelegate::setupDragDetectors()
{
    removeDragDetectors();
    if (!m_s.preferences->value(PreferenceKeys::expandedDragDetection) || !m_s.drags)
        return;
    if (!showOnAllDisplays()) {
        std::optional<pelmora::ScreenInfo> screen;
        if (auto uuid = screenUUIDOfWindow(m_window))
            screen = m_s.screens->screen(*uuid);
        if (!screen)
            screen = m_s.screens->screen(m_s.coordinator->selectedScreenUUID());
        if (!screen)
            screen = m_s.screens->provider()->mainScreen();
        if (screen)
            setupDragDetector(*screen);
        return;
    }
    for (const auto &screen : m_s.screens->provider()->screens())
        setupDragDetector(screen);
}

void AppDelegate::setupDragDetector(const pelmora::ScreenInfo &screen)
{
    const auto uuid = displayUUID(screen);
    if (!uuid)
        return;
    const QRect region = DragDetector::dragRegion(screen.geometry,
                                                  qRound(m_s.preferences->value(PreferenceKeys::openNotchWidth)),
                                                  qRound(m_s.preferences->value(PreferenceKeys::openNotchHeight)));
    auto *detector = new DragDetector(region, m_s.drags, this);
    QPointer<AppDelegate> self(this);
    const QString screenUUID = *uuid;
    detector->onDragEntersNotchRegion = [self, screenUUID] {
        if (self)
            QMetaObject::invokeMethod(
                self,
                [self, screenUUID] {
                    if (self)
                        self->openShelf(screenUUID);
                },
                Qt::QueuedConnection);
    };
    m_dragDetectors.insert(screenUUID, detector);
    detector->startMonitoring();
}

void AppDelegate::openShelf(const QString &screenUUID)
{
    if (showOnAllDisplays()) {
        if (IslandViewModel *vm = m_viewModels.value(screenUUID)) {
            vm->open();
            m_s.coordinator->setCurrentView(NotchViews::shelf);
        }
        return;
    }
    if (m_window && screenUUIDOfWindow(m_window) == screenUUID) {
        m_vm->open();
        m_s.coordinator->setCurrentView(NotchViews::shelf);
    }
}

// --- lock --------------------------------------------------------------------

void AppDelegate::screenLocked()
{
    m_isScreenLocked = true;
    if (m_s.preferences->value(PreferenceKeys::showOnLockScreen))
        moveWindowsToLockScreenSpace();
    else
        cleanupWindows(false);
}

void AppDelegate::screenUnlocked()
{
    m_isScreenLocked = false;
    if (m_s.preferences->value(PreferenceKeys::showOnLockScreen))
        m_unlockTimer->start(150ms);
    else
        adjustWindowPosition(true);
}

QList<IslandWindow *> AppDelegate::currentModeWindows() const
{
    if (showOnAllDisplays())
        return m_windows.values();
    return m_window ? QList<IslandWindow *>{m_window.data()} : QList<IslandWindow *>{};
}

void AppDelegate::moveWindowsToLockScreenSpace()
{
    if (!m_s.skyLight)
        return;
    for (IslandWindow *w : currentModeWindows()) {
        if (!w->skyLightActive()) {
            m_s.skyLight->delegateWindow(w);
            w->setSkyLightActive(true);
        }
    }
}

void AppDelegate::removeWindowsFromLockScreenSpace()
{
    if (!m_s.skyLight)
        return;
    for (IslandWindow *w : currentModeWindows()) {
        if (w->skyLightActive()) {
            w->removeFromSkyLightSpace(*m_s.skyLight);
            w->setSkyLightActive(false);
        }
    }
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
            IslandViewModel *target = d.m_vm.get();
            if (d.showOnAllDisplays()) {
                for (const auto &screen : d.m_s.screens->provider()->screens()) {
                    if (!screen.geometry.contains(pointer))
                        continue;
                    const auto uuid = displayUUID(screen);
                    if (IslandViewModel *vm = uuid ? d.m_viewModels.value(*uuid) : nullptr) {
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
