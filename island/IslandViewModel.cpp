/*
 * Keeps one island window's open or closed state and works out what its views read from
 * preferences, screens, full-screen reports and drop flags. The flag setters store through
 * assign(), which signals only a real change. The give-way flag takes a longer path:
 * updateHideOnClosed() works it out at once but posts it to the event loop, so readers see it a
 * little later. open() and close() set the size before the state, and close() also picks the tab
 * for the next opening.
 */
#include "island/IslandViewModel.h"

#include "island/ClosedIslandSize.h"
#include "island/IslandCoordinator.h"
#include "island/FullScreenMediaDetector.h"
#include "core/PreferenceKeys.h"
#include "platform/ScreenUUIDCache.h"

#include <QPointer>

using namespace std::chrono_literals;

IslandAnimation IslandAnimation::forStyle(Style style)
{
    // Floating takes an easing curve that starts fast and settles slowly; any other style gets the
    // spring, which leaves the control points empty.
    if (style == Style::floating)
        return {Kind::timingCurve, 0.7, 0, QPointF(0.16, 1.0), QPointF(0.3, 1.0)};
    return {Kind::spring, 0.4, 0.3, {}, {}};
}

IslandViewModel::IslandViewModel(Services services, std::optional<QString> screenUUID, QObject *parent)
    : QObject(parent), m_s(services), m_animationLibrary(std::make_unique<IslandAnimations>())
{
    m_authorizationTimer = m_s.clock->createTimer(this);
    connect(m_authorizationTimer.get(), &pelmora::Timer::timeout, this,
            [this] { assign(m_isRequestingAuthorization, false); });

    // closedSizeNow() reads m_screenUUID, so the screen must be stored before the sizes are
    // measured.
    m_screenUUID = std::move(screenUUID);
    m_notchSize = closedSizeNow();
    m_closedNotchSize = m_notchSize;

    // Whether the closed island gives way: the option, this screen and the detector's
    // flag for it, worked out whenever any of them changes.
    m_s.preferences->observe(
        PreferenceKeys::hideNotchOption, this, [this](HideNotchOption) { updateHideOnClosed(); }, false);
    connect(m_s.detector, &FullScreenMediaDetector::fullScreenStatusChanged, this,
            &IslandViewModel::updateHideOnClosed);
    // Queued after the update above, which posts the new hideOnClosed.
    connect(m_s.detector, &FullScreenMediaDetector::fullScreenStatusChanged, this,
            &IslandViewModel::fullScreenChanged, Qt::QueuedConnection);
    // m_hideOnClosed starts as true, so a first pass is needed to match it to the detector;
    // without a screen it stays true.
    updateHideOnClosed();
}

IslandViewModel::~IslandViewModel() = default;

template<class T>
void IslandViewModel::assign(T &field, const T &value)
{
    if (field == value)
        return;
    field = value;
    emit changed();
}

QSizeF IslandViewModel::closedSizeNow() const
{
    return getClosedNotchSize(m_screenUUID, *m_s.screens, *m_s.preferences);
}

void IslandViewModel::setDragDetectorTargeting(bool value)
{
    // changed() can fire twice here: first for this flag, while the combined one still has its old
    // value, then for the combined one.
    assign(m_dragDetectorTargeting, value);
    updateAnyDropZoneTargeting();
}

void IslandViewModel::setGeneralDropTargeting(bool value)
{
    assign(m_generalDropTargeting, value);
    updateAnyDropZoneTargeting();
}

void IslandViewModel::setDropZoneTargeting(bool value)
{
    assign(m_dropZoneTargeting, value);
    updateAnyDropZoneTargeting();
}

void IslandViewModel::setDropEvent(bool value)
{
    assign(m_dropEvent, value);
}

void IslandViewModel::updateAnyDropZoneTargeting()
{
    assign(m_anyDropZoneTargeting, m_dropZoneTargeting || m_dragDetectorTargeting || m_generalDropTargeting);
}

void IslandViewModel::setBatteryPopoverActive(bool value)
{
    assign(m_isBatteryPopoverActive, value);
}

void IslandViewModel::setScreenUUID(const std::optional<QString> &uuid)
{
    if (uuid == m_screenUUID)
        return;
    m_screenUUID = uuid;
    // Listeners already read the new screen here, but the closed size is measured again only by a
    // later close().
    emit changed();
    updateHideOnClosed();
}

void IslandViewModel::updateHideOnClosed()
{
    // Nothing is known until the island has a screen: it keeps giving way meanwhile.
    if (!m_screenUUID)
        return;
    const bool enabled = m_s.preferences->value(PreferenceKeys::hideNotchOption) != HideNotchOption::never;
    const bool value = enabled && m_s.detector->fullScreenStatus().value(*m_screenUUID, false);
    // Compared with the last posted value, since m_hideOnClosed may lag behind. If that is false
    // and the result turns true, then false, before the event loop runs, both are posted and it
    // ends false; comparing with the field would drop the second and leave it true.
    if (m_lastHideOnClosed == value)
        return;
    m_lastHideOnClosed = value;
    QPointer<IslandViewModel> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, value] {
            if (self)
                self->assign(self->m_hideOnClosed, value);
        },
        Qt::QueuedConnection);
}

bool IslandViewModel::standsOverFullScreen() const
{
    // Giving way is for the closed island: once opened (by a hover, a shortcut or a drag) it
    // stands over the full-screen window, or nobody could see it.
    return m_screenUUID && m_s.detector->fullScreenStatus().contains(*m_screenUUID)
        && (!m_hideOnClosed || m_notchState == NotchState::open);
}

bool IslandViewModel::coveredByFullScreen() const
{
    // While the screen is listed, exactly one of this and standsOverFullScreen() is true. A closed
    // island with m_hideOnClosed set is covered; open() alone turns that round.
    return m_screenUUID && m_s.detector->fullScreenStatus().contains(*m_screenUUID) && !standsOverFullScreen();
}

void IslandViewModel::open()
{
    // Size before state: a listener that sees the open state also finds the open size.
    assign(m_notchSize, QSizeF(m_s.preferences->value(PreferenceKeys::openNotchWidth),
                               m_s.preferences->value(PreferenceKeys::openNotchHeight)));
    assign(m_notchState, NotchState::open);
    // Let the player show fresh state.
    QPointer<NowPlayingSource> nowPlaying(m_s.nowPlaying);
    QMetaObject::invokeMethod(
        this,
        [nowPlaying] {
            if (nowPlaying)
                nowPlaying->forceUpdate();
        },
        Qt::QueuedConnection);
}

void IslandViewModel::close()
{
    if (m_s.coordinator->isNotchPinned())
        return;
    if (m_s.sharing && m_s.sharing->preventNotchClose())
        return;
    assign(m_notchSize, closedSizeNow());
    assign(m_closedNotchSize, m_notchSize);
    assign(m_notchState, NotchState::closed);
    assign(m_isBatteryPopoverActive, false);
    SneakPeek peek = m_s.coordinator->sneakPeek();
    peek.show = false; // the sneak-peek timer keeps running
    m_s.coordinator->setSneakPeek(peek);

    // The tab the next opening shows.
    if (m_s.shelf->hasItems() && m_s.preferences->value(PreferenceKeys::openShelfByDefault))
        m_s.coordinator->setCurrentView(NotchViews::shelf);
    else if (!m_s.coordinator->openLastTabByDefault())
        m_s.coordinator->setCurrentView(NotchViews::home);
}

void IslandViewModel::closeHello()
{
    // Cleared first because close() may return early, as for a pinned island, and the flag has to
    // drop even then.
    m_s.coordinator->setHelloAnimationRunning(false);
    close();
}

double IslandViewModel::effectiveClosedNotchHeight() const
{
    const auto screen = m_screenUUID ? m_s.screens->screen(*m_screenUUID) : std::nullopt;
    // An unknown screen counts as one without a notch. With a closed height of 32, giving way
    // yields 0 at a safeAreaTop of 0, but 32 at a safeAreaTop of 30.
    if (m_hideOnClosed && (!screen || screen->safeAreaTop <= 0))
        return 0;
    return m_closedNotchSize.height();
}

double IslandViewModel::menuBarGap() const
{
    if (!m_s.preferences->value(PreferenceKeys::hideTitleBar) || !m_screenUUID)
        return 0;
    const auto screen = m_s.screens->screen(*m_screenUUID);
    if (!screen || m_notchState != NotchState::closed)
        return 0;
    const double height = effectiveClosedNotchHeight();
    if (height == 0)
        return 0;
    // A strut of 40 over a height of 32 leaves 8; a strut of 24 would give -8 and is held at 0.
    return std::max(0.0, screen->topStrut() - height);
}

void IslandViewModel::toggleCameraPreview()
{
    if (m_isRequestingAuthorization || !m_s.camera)
        return;
    switch (m_s.camera->authorizationStatus()) {
    case CameraControl::Authorization::restricted:
    case CameraControl::Authorization::denied: {
        QPointer<IslandViewModel> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self && self->m_s.camera)
                    self->m_s.camera->showPermissionAlert();
            },
            Qt::QueuedConnection);
        break;
    }
    case CameraControl::Authorization::notDetermined:
        // The mirror is not started now: the user presses again once access is granted.
        assign(m_isRequestingAuthorization, true);
        m_s.camera->checkAndRequestVideoAuthorization();
        // Presses are ignored until this runs out; the flag then clears whether or not an answer
        // has come.
        m_authorizationTimer->start(2000ms);
        break;
    case CameraControl::Authorization::authorized:
        // The session itself decides the direction, not m_isCameraExpanded. With no session and no
        // camera available, nothing changes.
        if (m_s.camera->isSessionRunning()) {
            m_s.camera->stopSession();
            assign(m_isCameraExpanded, false);
        } else if (m_s.camera->cameraAvailable()) {
            m_s.camera->startSession();
            assign(m_isCameraExpanded, true);
        }
        break;
    }
}
