#pragma once

#include "island/SettingsPresenter.h"
#include "shelf/sharing/SharingState.h"
#include "shelf/model/ShelfDropTarget.h"
#include "island/PanGesture.h"
#include "platform/Clock.h"
#include "platform/PreferenceStore.h"

#include <QObject>

#include <functional>
#include <memory>

namespace pelmora {
class DropTransfer;
class FilePromises;
}

class ShelfSelectionModel;

namespace pelmora {
class NotificationCenter;
}
class IslandCoordinator;
class IslandViewModel;
class QMimeData;

// How an island behaves towards the user: hovering opens it after a short dwell and
// leaving closes it, a click opens it, a downward pan pulls it open and an upward one
// pushes it closed, a drag over it opens the Shelf tab and a drop hands the items to the
// shelf. The view forwards its input here; this object keeps the view state (hover, pan
// progress, the haptic tap count) and the pending timers.
class IslandInteraction : public QObject {
    Q_OBJECT
public:
    struct Services {
        pelmora::PreferenceStore *preferences = nullptr;
        IslandCoordinator *coordinator = nullptr;
        pelmora::Clock *clock = nullptr;
        pelmora::NotificationCenter *notifications = nullptr;
        SharingState *sharing = nullptr;   // may be null: no sharing yet
        ShelfDropTarget *shelf = nullptr;  // may be null: drops are refused
        SettingsPresenter *settings = nullptr;
        // The shelf's selection, whose tiles may be dragged over the island: the shelf takes
        // no drop of its own tiles. May be null: no shelf of tiles.
        const ShelfSelectionModel *shelfSelection = nullptr;
        // May be null: a drop that only promises a file brings nothing.
        pelmora::FilePromises *filePromises = nullptr;
        // May be null: other programs' drops are read through the toolkit.
        pelmora::DropTransfer *dropTransfer = nullptr;
    };

    IslandInteraction(IslandViewModel *vm, Services services, QObject *parent = nullptr);
    ~IslandInteraction() override;

    bool isHovering() const { return m_isHovering; }
    double gestureProgress() const { return m_gestureProgress; }
    // Haptic taps asked for so far: plain data, as this platform has no haptics to play them.
    int haptics() const { return m_haptics; }
    // The push in progress comes from a wheel or trackpad, not from a drag.
    bool pushedByWheel() const { return m_pushedByWheel; }

    void hoverChanged(bool entered);
    void tapped();
    void panOpen(PanPhase phase, double translation);
    // A scrolled push closes when the scroll has ended (see panClose()).
    enum class PanInput { drag, scroll };
    void panClose(PanPhase phase, double translation, PanInput input = PanInput::drag);
    void scheduleDelayedClose(std::chrono::milliseconds delay);

    // The closed island's drop area, present while the shelf is on and the island closed.
    bool dropAreaPresent() const;
    void dropAreaTargeted(bool targeted);
    // Copies what was dropped out of the drop, once, and hands it to the shelf; false when
    // nothing takes it.
    bool dropOnDropArea(const QMimeData &data);
    // The island's own drop target: it reports hovering and accepts nothing.
    void generalDropTargeted(bool targeted);
    // The Shelf tab's drop area, which the island keeps for the shelf's panel: present while
    // the shelf is on and the island is open on the Shelf tab. Its targeting is the drop
    // area's, and a drop there goes to the shelf the same way.
    bool shelfDropAreaPresent() const;
    // False while the shelf's own tiles are being dragged out: they are not dropped back.
    bool shelfTakesDrops() const;
    bool dropOnShelf(const QMimeData &data);

    // The context menu's one item.
    void openSettings();

signals:
    // isHovering or gestureProgress changed. `animated` tells whether the view
    // should move there with the island's move spring.
    void stateChanged(bool animated);

private:
    bool closed() const;
    bool open() const;
    bool preventNotchClose() const;
    void setHovering(bool hovering, bool animated = true);
    void setGestureProgress(double progress, bool animated = true);
    void startHoverTask(std::chrono::milliseconds delay, std::function<void()> work);
    void viewModelChanged();
    void anyDropZoneTargetingChanged(bool targeting);

    IslandViewModel *m_vm;
    Services m_s;
    bool m_isHovering = false;
    double m_gestureProgress = 0;
    int m_haptics = 0;
    bool m_pushedByWheel = false;

    // One slot for the hover-open, hover-exit and delayed-close work: a new one replaces it.
    std::unique_ptr<pelmora::Timer> m_hoverTimer;
    std::function<void()> m_hoverWork;
    std::unique_ptr<pelmora::Timer> m_dropDebounceTimer;

    // What the view model last said, to react to changes only.
    bool m_lastPopoverActive = false;
    bool m_lastOpen = false;
    bool m_lastAnyDropTargeting = false;
};

// The island's drop types accept files, URLs, texts and any other data.
bool islandAcceptsDrop(const QMimeData *data);
// What a drop the island takes does to its source: a copy wherever the source allows one,
// since the shelf keeps a reference to the dropped file, which a move would take away.
Qt::DropAction islandDropAction(Qt::DropActions possible, Qt::DropAction proposed);
