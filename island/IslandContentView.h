#pragma once

#include "island/IslandContentLayout.h"
#include "island/IslandInteraction.h"
#include "island/NotchShape.h"
#include "media/NowPlayingSource.h"

#include <QMargins>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class AlbumArtView;
class ClosedLiveActivityView;
class IslandArtworkFlight;
class IslandViewModel;
class Spring;
namespace pelmora {
class ScreenUUIDCache;
}

// The root view of one island window: the black island with its notch outline and
// shadow, the top row over the open island's tab content, the menu-bar gap strip, and
// the island's interaction. The views the shell builds and hands in go into named
// slots: the top row (closed live activity or, open, the header), the three tabs,
// and the hello animation.
class IslandContentView : public QWidget {
    Q_OBJECT
public:
    // What the interaction needs, and the now-playing model the closed island reads.
    struct Services : IslandInteraction::Services {
        NowPlayingSource *nowPlaying = nullptr;
        // The screens, for the main screen's closed size that frames the hello animation;
        // without them the window's own closed size does.
        const pelmora::ScreenUUIDCache *screens = nullptr;
    };

    IslandContentView(IslandViewModel *vm, Services services, QWidget *parent = nullptr);
    ~IslandContentView() override;

    IslandViewModel *viewModel() const { return m_vm; }
    IslandInteraction *interaction() const { return m_interaction; }

    // --- slots for the island's views ---------------------------------------
    // The closed live activity; without one the closed island is a plain pill.
    void setClosedRow(QWidget *row);
    // The open island's header.
    void setHeader(QWidget *header);
    // How far a tab's view reaches. `ownRect`: it is placed in the tab's rect, below the top
    // row and inside the island's paddings, and draws nothing outside it. `island`: it is
    // placed over the whole open island with the top row and the paddings as its contents
    // margins, so that it lays itself out in the same rect yet may draw up to the island's
    // outline (the player's glow and badge); the top row stays above it, and the room takes
    // no input of its own (the view passes it on to this view).
    enum class TabReach { ownRect, island };
    void setTabView(NotchViews tab, QWidget *view, TabReach reach = TabReach::ownRect);
    // Shown in the top area while the hello animation runs; call helloFinished() at its end.
    void setHelloAnimation(QWidget *hello);
    void helloFinished();
    // The open island's views (header and tabs) are many and the closed island shows none
    // of them: `build` fills their slots when the island first opens, in the same turn as
    // the open animation's first frame, instead of before the closed island's first frame.
    void setOpenPanelBuilder(std::function<void()> build);
    // Builds the open island's views now, if they are still to be made.
    void ensureOpenPanel();
    bool hasOpenPanel() const { return !m_openPanelBuilder; }

    // --- what is shown ------------------------------------------------------
    // The layout the view is moving towards.
    IslandContentLayout targetLayout() const;
    // Where the island is drawn now (mid-animation too), in widget coordinates.
    QRectF drawnIslandRect() const;
    // Where the island is going: what hit testing uses.
    QRectF targetIslandRect() const;
    // The part of the window that takes pointer input: the drawn island, a small hover
    // margin around it and the gap strip.
    QRegion inputRegion() const;
    // A closed island of no height draws nothing, yet the pointer must still find it: this
    // strip along the top edge, where the island would be, stays part of the window's shape.
    // Empty while the island has a height or is hidden.
    QRegion hoverStrip() const;
    static constexpr int hoverStripHeight = 2;
    // The pixels the island covers (its outline, without shadow or margin), for windows
    // that must be cut to their shape; empty while hidden.
    QRegion shapeRegion() const;
    // 0 hides everything (the window's alpha), 1 shows it.
    void setAlpha(double alpha);
    double alpha() const { return m_alpha; }

    // --- drops from other programs ------------------------------------------
    // While some program drags, the window must take the drag wherever a drop would be
    // taken, not only over the island: the input region then takes in the drop area too.
    void setDragUnderWay(bool underWay);
    bool isDragUnderWay() const { return m_dragUnderWay; }
    // Where a drop is taken beyond the island itself: the closed island's drop area, which
    // is the whole window; empty while the island is open or hidden.
    QRegion dropAreaRegion() const;

    static constexpr int hoverMargin = 4;

    // --- transitions, for tests -----------------------------------------------
    // How far the tab content has come in with the open island: 1 in, 0 gone.
    double tabPresence() const;
    // The artwork on its way between the closed row and the player, in this view's
    // coordinates; empty while it is not travelling.
    QRectF travellingArtworkRect() const;
    // How far the header has taken over the top row from the closed row: 0 closed, 1 open;
    // in between both show, one fading out as the other fades in.
    double topRowPresence() const;
    // The opacity a top-row view is drawn at now (1 when it is not fading).
    static double drawnOpacity(const QWidget *w);

signals:
    void inputRegionChanged();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    IslandContentInputs inputs() const;
    void relayout(bool animated);
    void placeChildren();
    void updateHover(const QPointF &position);
    // Notes where the pointer rests when the island's hover area grows with the pointer off it.
    void noteHoverArea();
    // Whether the pointer is still where it rested when the island last grew (see
    // m_restingPointer); once it has moved away, it is the user's again.
    bool stillAtRest(const QPointF &globalPosition);
    // What a pointer's pull or push counts for against the gesture sensitivity.
    double pointerPullGain() const;
    bool overIsland(const QPointF &position) const;
    enum class DropTarget { none, island, dropArea, shelf };
    DropTarget dropTargetAt(const QPointF &position) const;
    // Where the Shelf tab's panel stands while the island is open.
    QRectF shelfDropRect() const;
    bool takesDropOn(DropTarget target) const;
    void updateDragTargets(const QPointF &position, bool inside);
    QWidget *topRowWidget() const;
    ClosedLiveActivityView *closedActivity() const;
    AlbumArtView *playerArtwork() const;
    // Where the closed row's and the player's artworks are drawn now, in this view's
    // coordinates; empty where there is none to see.
    QRectF closedArtworkRect() const;
    QRectF playerArtworkRect() const;
    void startArtworkFlight(NotchState to);
    void placeArtworkFlight();
    void endArtworkFlight();

    IslandViewModel *m_vm;
    Services m_s;
    IslandInteraction *m_interaction;
    Spring *m_shape;   // island rect x, y, width, height; top and bottom radius
    Spring *m_gesture; // scale
    Spring *m_tabTransition; // 0 when a tab change starts, 1 when it is done
    Spring *m_tabPresence;   // the tab content coming in with the open island (1) or going (0)
    // The closed row giving way to the header as the island opens (to 1), and back (to 0),
    // with the island's own spring.
    Spring *m_rowPresence;
    void settleTopRows();
    static void setTopRowOpacity(QWidget *w, double opacity, double blur = 0);
    // The closed island's width, which the level meter keeps its distance from while the
    // island grows and shrinks.
    double m_closedIslandWidth = 0;
    // The tab content keeps the size it has in the open island while it comes and goes.
    QSizeF m_openTabSize;
    // Around it in the open island: the top row above, the paddings at the sides and below;
    // and the open island's outline, which a tab that reaches the island draws up to.
    QMargins m_openTabRoom;
    NotchShape m_openOutline;
    // The artwork carried between the closed row and the player when the island opens or
    // closes: from where it was to where it is going, with the island's own spring.
    Spring *m_artFlight;
    IslandArtworkFlight *m_flight = nullptr;
    QRectF m_flightFrom;
    double m_flightFromRadius = 4;
    bool m_flightOpening = false;
    // Where the closed row's artwork was last drawn: an opening island carries it from there.
    QRectF m_lastClosedArtwork;
    NotchViews m_shownTab = NotchViews::home;
    std::optional<NotchViews> m_leavingTab;
    IslandContentLayout m_target;
    NotchState m_lastState = NotchState::closed;
    // What the indicators showed at the last layout: a change of them reshapes the island
    // with their own spring.
    SneakPeek m_lastSneakPeek;
    ExpandedItem m_lastExpandingView;
    bool m_lastHideOnClosed = false;
    double m_alpha = 1;
    // The island as last drawn (outline, fill and shadow), for the frames of what moves
    // inside it: once its shape has held still for two paints it is drawn into the picture
    // and copied from there, not stroked and filled again beneath every frame of a child.
    void drawIsland(QPainter &p) const;
    QList<double> islandPaintKey() const;
    QList<double> m_paintedIslandKey;
    QPixmap m_islandPicture;
    QRect m_islandPictureRect;
    bool m_pressed = false;
    QPointF m_pressAt;
    bool m_pointerInside = false;
    // The island grown under a pointer that did not move (a live activity came, an indicator
    // grew, the island appeared) is not the user coming onto it: the enter that brings opens
    // nothing, and only a motion away from where the pointer rested starts the hover.
    QRectF m_hoverArea;
    std::optional<QPointF> m_restingPointer; // screen coordinates
    bool m_enterAtRest = false;
    // Where the window system said the pointer entered the window, for the enter that the
    // toolkit hands on to this view next (see enterEvent()).
    QPointer<QWindow> m_enterSource;
    // A popup of the island (a menu) takes the pointer while it shows: the leave that brings
    // is not the pointer leaving, which is decided when the popup goes.
    QPointer<QWidget> m_grabbingPopup;
    bool leaveIsAPopupsGrab();
    std::optional<QPointF> m_windowEnter;
    // The left button went down on this view and has not come up: the pointer is ours.
    // The window's own leave is on its way to this view (else a leave is the toolkit's).
    bool m_windowLeaving = false;
    bool m_buttonHeld = false;
    bool m_helloEnding = false;
    bool m_dragOverIsland = false;
    bool m_dragOverArea = false;
    DropTarget m_dropTarget = DropTarget::none;
    bool m_dragUnderWay = false;

    std::function<void()> m_openPanelBuilder;
    bool m_buildingOpenPanel = false;

    QPointer<QWidget> m_closedRow;
    QPointer<QWidget> m_header;
    QPointer<QWidget> m_hello;
    std::array<QPointer<QWidget>, 3> m_tabs;
    std::array<TabReach, 3> m_tabReach{TabReach::ownRect, TabReach::ownRect, TabReach::ownRect};
};
