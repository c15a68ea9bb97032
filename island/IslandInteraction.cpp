/*
 * Decides when the island opens and closes from hover, taps, pans and drags, acting through the
 * view model. Delayed work sits in a single hover slot or in the drop debounce timer, and checks
 * the state again when it fires, since much can change during the wait. Drag targeting is written
 * to the view model and comes back through its changed signal to viewModelChanged(), which reacts
 * only to differences from the values it saw last. Hover and pan progress live here and reach the
 * view through stateChanged.
 */
#include "island/IslandInteraction.h"

#include "island/IslandCoordinator.h"
#include "island/IslandViewModel.h"
#include "island/SecondsDuration.h"
#include "platform/NotificationCenter.h"
#include "core/NotificationNames.h"
#include "core/PreferenceKeys.h"
#include "shelf/drop/ItemProvidersFromMimeData.h"
#include "shelf/items/ShelfSelectionModel.h"

#include <QMimeData>
#include <QPointer>

using namespace std::chrono_literals;

bool islandAcceptsDrop(const QMimeData *data)
{
    // Files and URLs (text/uri-list), texts, and any other data the drag offers.
    return data && !data->formats().isEmpty();
}

Qt::DropAction islandDropAction(Qt::DropActions possible, Qt::DropAction proposed)
{
    // Copy wins over what was proposed: with copy and move possible and move proposed, the result
    // is copy. With only move possible, the proposed action stands.
    if (possible & Qt::CopyAction)
        return Qt::CopyAction;
    if (possible & Qt::LinkAction)
        return Qt::LinkAction;
    return proposed;
}

IslandInteraction::IslandInteraction(IslandViewModel *vm, Services services, QObject *parent)
    : QObject(parent), m_vm(vm), m_s(services)
{
    m_hoverTimer = m_s.clock->createTimer(this);
    connect(m_hoverTimer.get(), &pelmora::Timer::timeout, this, [this] {
        // The work is taken out of the slot before it runs, so work that schedules a successor
        // does not have it wiped afterwards.
        if (auto work = std::exchange(m_hoverWork, nullptr))
            work();
    });
    m_dropDebounceTimer = m_s.clock->createTimer(this);
    connect(m_dropDebounceTimer.get(), &pelmora::Timer::timeout, this, [this] {
        // Runs 500 ms after the last drop zone lost its target. The drop flag tells a finished
        // drop from a drag that merely left, and is cleared either way so that it cannot keep the
        // island open after the next drag.
        if (m_vm->dropEvent()) {
            m_vm->setDropEvent(false); // dropped: stay open
            return;
        }
        m_vm->setDropEvent(false);
        if (!preventNotchClose())
            m_vm->close();
    });

    // Start from the current values, so that the first changed signal is not mistaken for a
    // transition.
    m_lastPopoverActive = m_vm->isBatteryPopoverActive();
    m_lastOpen = open();
    m_lastAnyDropTargeting = m_vm->anyDropZoneTargeting();
    connect(m_vm, &IslandViewModel::changed, this, &IslandInteraction::viewModelChanged);

    m_s.notifications->observe(NotificationNames::sharingDidFinish, this, [this](const pelmora::Notification &) {
        if (open() && !m_isHovering && !m_vm->isBatteryPopoverActive())
            scheduleDelayedClose(100ms);
    });
}

IslandInteraction::~IslandInteraction() = default;

bool IslandInteraction::closed() const
{
    return m_vm->notchState() == NotchState::closed;
}

bool IslandInteraction::open() const
{
    return m_vm->notchState() == NotchState::open;
}

bool IslandInteraction::preventNotchClose() const
{
    return m_s.sharing && m_s.sharing->preventNotchClose();
}

void IslandInteraction::setHovering(bool hovering, bool animated)
{
    // Unchanged values emit nothing, so callers may set the state freely without causing redundant
    // view updates.
    if (hovering == m_isHovering)
        return;
    m_isHovering = hovering;
    emit stateChanged(animated);
}

void IslandInteraction::setGestureProgress(double progress, bool animated)
{
    if (progress == m_gestureProgress)
        return;
    m_gestureProgress = progress;
    emit stateChanged(animated);
}

void IslandInteraction::startHoverTask(std::chrono::milliseconds delay, std::function<void()> work)
{
    m_hoverWork = std::move(work);
    m_hoverTimer->start(delay);
}

void IslandInteraction::hoverChanged(bool entered)
{
    // The greeting of the first run plays undisturbed. Only the greeting: the walk-through
    // window may be closed at any time, and the island must work the same with or without it.
    if (m_s.coordinator->helloAnimationRunning())
        return;
    // Entering again within the 100 ms exit delay cancels the pending close, and leaving during
    // the dwell cancels the pending opening.
    m_hoverTimer->stop();
    m_hoverWork = nullptr;
    const auto &prefs = *m_s.preferences;
    if (entered) {
        setHovering(true);
        if (closed() && prefs.value(PreferenceKeys::enableHaptics))
            ++m_haptics;
        // While a peek shows (a volume key's indicator, whose bar takes drags), hovering opens
        // nothing, and a peek that comes during the dwell holds the opening back too.
        if (closed() && !m_s.coordinator->sneakPeek().show && prefs.value(PreferenceKeys::openNotchOnHover)) {
            startHoverTask(durationFromSeconds(prefs.value(PreferenceKeys::minimumHoverDuration)), [this] {
                if (closed() && m_isHovering && !m_s.coordinator->sneakPeek().show)
                    m_vm->open();
            });
        }
        return;
    }
    // Hovering stays true until the delay has passed, so a pointer that slips out and back at once
    // causes no state change.
    startHoverTask(100ms, [this] {
        setHovering(false);
        if (open() && !m_vm->isBatteryPopoverActive() && !preventNotchClose())
            m_vm->close();
    });
}

void IslandInteraction::tapped()
{
    m_vm->open();
}

void IslandInteraction::panOpen(PanPhase phase, double t)
{
    if (!closed())
        return;
    if (phase == PanPhase::ended) {
        setGestureProgress(0);
        return;
    }
    const double sensitivity = m_s.preferences->value(PreferenceKeys::gestureSensitivity);
    // Progress is scaled so that the threshold equals 20: with a sensitivity of 200, a translation
    // of 100 gives 10.
    setGestureProgress(t / sensitivity * 20);
    if (t > sensitivity) {
        if (m_s.preferences->value(PreferenceKeys::enableHaptics))
            ++m_haptics;
        // Progress must be cleared before opening: once the island is open, the rest of this pan
        // returns at the closed() check and its end would no longer reset it.
        setGestureProgress(0);
        m_vm->open();
    }
}

void IslandInteraction::panClose(PanPhase phase, double t, PanInput input)
{
    // On the System tab upward pans are ignored altogether, so they neither move the island nor
    // close it.
    if (!open() || m_s.coordinator->currentView() == NotchViews::system)
        return;
    const double sensitivity = m_s.preferences->value(PreferenceKeys::gestureSensitivity);
    // Set before the progress, because setGestureProgress() emits stateChanged and a listener may
    // read pushedByWheel() right then.
    m_pushedByWheel = input == PanInput::scroll && phase != PanPhase::ended;
    setGestureProgress(-(t / sensitivity * 20));
    if (phase == PanPhase::ended)
        setGestureProgress(0);
    // A wheel's flick goes on well past the distance that closes: the island stays until the
    // scroll has ended (its end carries the whole distance), so that no notch of it falls
    // through the closed island onto the desktop beneath.
    if (input == PanInput::scroll && phase != PanPhase::ended)
        return;
    // A drag gets here while still moving and closes as soon as it passes the threshold; a scroll
    // gets here only at its end. Hovering is cleared even if sharing then keeps the island open.
    if (t > sensitivity) {
        setHovering(false);
        if (!preventNotchClose()) {
            // As with opening, the reset comes before the state change, since later phases return
            // at the open() check. It is not animated, and does nothing if the end of the pan has
            // already cleared the progress.
            setGestureProgress(0, false);
            m_vm->close();
        }
        if (m_s.preferences->value(PreferenceKeys::enableHaptics))
            ++m_haptics;
    }
}

void IslandInteraction::scheduleDelayedClose(std::chrono::milliseconds delay)
{
    // Uses the hover slot, so the pointer entering before the delay is over cancels this close.
    startHoverTask(delay, [this] {
        if (open() && !m_isHovering && !m_vm->isBatteryPopoverActive() && !preventNotchClose())
            m_vm->close();
    });
}

bool IslandInteraction::dropAreaPresent() const
{
    return m_s.preferences->value(PreferenceKeys::vantelShelf) && closed();
}

void IslandInteraction::dropAreaTargeted(bool targeted)
{
    m_vm->setDragDetectorTargeting(targeted);
}

bool IslandInteraction::dropOnDropArea(const QMimeData &data)
{
    if (!m_s.shelf)
        return false;
    // Flagged before the data is read: reading turns the event loop, so the debounce timer may
    // fire meanwhile and would otherwise close the island in the middle of the drop.
    m_vm->setDropEvent(true);
    // The drop is read while the event loop turns: the island may be gone by its end.
    QPointer<IslandInteraction> self(this);
    QList<std::shared_ptr<ItemProvider>> providers = itemProvidersFromMimeData(data, m_s.filePromises, m_s.shelf->promiseFoldersInUse(), m_s.dropTransfer);
    // Checked before m_s is used again, as the members are gone if the island was destroyed during
    // the read.
    if (!self)
        return false;
    m_s.shelf->load(std::move(providers));
    return true;
}

bool IslandInteraction::shelfDropAreaPresent() const
{
    return m_s.preferences->value(PreferenceKeys::vantelShelf) && open()
           && m_s.coordinator->currentView() == NotchViews::shelf;
}

bool IslandInteraction::shelfTakesDrops() const
{
    return !(m_s.shelfSelection && m_s.shelfSelection->isDragging());
}

bool IslandInteraction::dropOnShelf(const QMimeData &data)
{
    if (!shelfTakesDrops())
        return false;
    return dropOnDropArea(data);
}

void IslandInteraction::generalDropTargeted(bool targeted)
{
    m_vm->setGeneralDropTargeting(targeted);
}

void IslandInteraction::openSettings()
{
    QPointer<IslandInteraction> self(this);
    // Queued, so the caller returns before the window is shown. Without a settings presenter
    // nothing happens.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self && self->m_s.settings)
                self->m_s.settings->showWindow();
        },
        Qt::QueuedConnection);
}

void IslandInteraction::viewModelChanged()
{
    const bool popoverActive = m_vm->isBatteryPopoverActive();
    if (popoverActive != m_lastPopoverActive) {
        // Here and below, the new value is stored before reacting, so that a changed signal raised
        // by the reaction itself does not trigger it twice.
        m_lastPopoverActive = popoverActive;
        if (!popoverActive && !m_isHovering && open() && !preventNotchClose())
            scheduleDelayedClose(100ms);
    }
    const bool isOpen = open();
    if (isOpen != m_lastOpen) {
        m_lastOpen = isOpen;
        // Closing by any route ends the hover; left true, it would make the next entry look like
        // no change to setHovering().
        if (!isOpen && m_isHovering)
            setHovering(false);
    }
    const bool targeting = m_vm->anyDropZoneTargeting();
    if (targeting != m_lastAnyDropTargeting) {
        m_lastAnyDropTargeting = targeting;
        anyDropZoneTargetingChanged(targeting);
    }
}

void IslandInteraction::anyDropZoneTargetingChanged(bool targeting)
{
    // Targeting that resumes within 500 ms cancels the close, so a drag can pass from one drop
    // zone to another without the island shutting between them.
    m_dropDebounceTimer->stop();
    if (targeting) {
        if (closed()) {
            // The tab is chosen before opening, so the island opens on the shelf. An island that
            // is already open keeps its current tab.
            m_s.coordinator->setCurrentView(NotchViews::shelf);
            m_vm->open();
        }
        return;
    }
    m_dropDebounceTimer->start(500ms);
}
