#include "island/IslandContentView.h"

#include "core/BlackBackdrop.h"
#include "core/ColorHelpers.h"
#include "island/ClosedIslandSize.h"
#include "island/ClosedLiveActivityView.h"
#include "island/ScaleFadeEffect.h"
#include "media/AlbumArtView.h"
#include "island/IslandCoordinator.h"
#include "island/IslandHeader.h"
#include "island/IslandHomeView.h"
#include "island/IslandOutlinePainter.h"
#include "island/IslandViewModel.h"
#include "core/Spring.h"
#include "island/NotchShape.h"
#include "core/PreferenceKeys.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

// Every hover, tap, pan and drag transition.
constexpr Spring::Parameters kMoveSpring{0.38, 0.8};
constexpr Spring::Parameters kOpenSpring{0.42, 0.8};
constexpr Spring::Parameters kCloseSpring{0.45, 1.0};
constexpr Spring::Parameters kGestureSpring{0.5, 1.0};
// Sneak peeks, expanding views and the give-way of the closed island: critically damped.
constexpr Spring::Parameters kIndicatorSpring{0.5, 1.0};
// A tab comes in growing from 0.8 of its size at the top while it fades in; the one it
// replaces goes the opposite way.
constexpr Spring::Parameters kTabSpring{0.35, 1.0};
// The outline stands at its place once within an eighth of a pixel of it: its last
// hundredths of a pixel would cost a third of a second of frames that show nothing.
constexpr double kShapePrecision = 1.0 / 8;
// A wheel notch counts as this many pixels: two or three notches make a swipe.
constexpr double kWheelNotchPixels = 72;
// A pointer's pull is measured against the open island: this share of its height goes as
// far as a trackpad swipe of the default sensitivity, so that a pull ends with the pointer
// on the island it opened, and a push of as much starts and ends inside the open island.
constexpr double kPullShareOfOpenHeight = 0.3;
constexpr double kSwipeDistance = 200;
constexpr double kTabEntryScale = 0.8;
// How far the open island's parts are blurred while it is closed; they sharpen as it opens
// and blur as it closes, and are drawn unblurred at rest. The header's sides and the home
// row.
constexpr double kHeaderClosedBlur = 20;
constexpr double kHomeClosedBlur = 30;
// Marks the fade this view puts on a top row, to tell it from an effect of the row's own.
constexpr const char *kTopRowFade = "pelmoraTopRowFade";

QList<double> shapeValues(const IslandContentLayout &l)
{
    const QRectF r = l.islandRect;
    return {r.x(), r.y(), r.width(), r.height(), l.topCornerRadius, l.bottomCornerRadius};
}

int tabIndex(NotchViews tab)
{
    return int(tab);
}

// The closed row draws its artwork with this corner radius.
constexpr double kClosedArtworkRadius = 4;

QRectF lerpRect(const QRectF &a, const QRectF &b, double t)
{
    const auto mix = [t](double x, double y) { return x + (y - x) * t; };
    return QRectF(mix(a.x(), b.x()), mix(a.y(), b.y()), mix(a.width(), b.width()), mix(a.height(), b.height()));
}

} // namespace

// The artwork while it travels between the closed row and the player: one picture that
// moves and grows (or shrinks) from one place to the other, its corners rounding as it goes.
class IslandArtworkFlight : public QWidget {
public:
    explicit IslandArtworkFlight(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

    void setImage(const QImage &image)
    {
        m_image = image;
        update();
    }

    // `outline`, in the parent's coordinates, cuts the picture to the island it travels in.
    void place(const QRectF &drawn, double radius, const QPainterPath &outline = {})
    {
        m_drawn = drawn;
        m_radius = radius;
        m_outline = outline;
        setGeometry(drawn.toAlignedRect());
        update();
    }

    QRectF drawn() const { return m_drawn; }
    double radius() const { return m_radius; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_image.isNull())
            return;
        QPainter p(this);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        const QRectF square = m_drawn.translated(-QPointF(pos()));
        QPainterPath rounded;
        rounded.addRoundedRect(square, m_radius, m_radius);
        if (!m_outline.isEmpty())
            rounded = rounded.intersected(m_outline.translated(-QPointF(pos())));
        p.setClipPath(rounded);
        p.drawImage(square, m_image);
    }

private:
    QImage m_image;
    QRectF m_drawn;
    double m_radius = kClosedArtworkRadius;
    QPainterPath m_outline;
};

IslandContentView::IslandContentView(IslandViewModel *vm, Services services, QWidget *parent)
    : QWidget(parent), m_vm(vm), m_s(services)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    setAcceptDrops(true);

    m_interaction = new IslandInteraction(vm, m_s, this);
    m_shape = new Spring(*m_s.clock, 6, this);
    m_shape->setPrecision(kShapePrecision);
    m_gesture = new Spring(*m_s.clock, 1, this);
    m_tabTransition = new Spring(*m_s.clock, 1, this);
    m_tabTransition->jumpTo({1});
    m_tabPresence = new Spring(*m_s.clock, 1, this);
    m_tabPresence->jumpTo({m_vm->notchState() == NotchState::open ? 1.0 : 0.0});
    m_rowPresence = new Spring(*m_s.clock, 1, this);
    m_rowPresence->jumpTo({m_vm->notchState() == NotchState::open ? 1.0 : 0.0});
    m_artFlight = new Spring(*m_s.clock, 1, this);
    m_artFlight->jumpTo({1});
    m_flight = new IslandArtworkFlight(this);
    m_shownTab = m_s.coordinator->currentView();

    // Pulling down opens, pushing up closes; each asks its preferences when it fires. The
    // distances that open and close were made for a trackpad's travel: a desktop wheel goes
    // further with each notch, so that two or three notches do what a trackpad swipe does.
    const auto pullOpen = [this](bool pointer) {
        return [this, pointer](PanPhase phase, double t) {
            if (m_s.preferences->value(PreferenceKeys::enableGestures))
                m_interaction->panOpen(phase, pointer ? t * pointerPullGain() : t);
        };
    };
    const auto pushClose = [this](IslandInteraction::PanInput input) {
        return [this, input](PanPhase phase, double t) {
            if (m_s.preferences->value(PreferenceKeys::enableGestures)
                && m_s.preferences->value(PreferenceKeys::closeGestureEnabled))
                m_interaction->panClose(phase, input == IslandInteraction::PanInput::drag ? t * pointerPullGain() : t,
                                        input);
        };
    };
    new DragPanFilter(this, PanDirection::down, 4, pullOpen(true), this);
    new DragPanFilter(this, PanDirection::up, 4, pushClose(IslandInteraction::PanInput::drag), this);
    for (ScrollMonitor *wheel :
         {new ScrollMonitor(this, PanDirection::down, 4, pullOpen(false), *m_s.clock, this),
          new ScrollMonitor(this, PanDirection::up, 4, pushClose(IslandInteraction::PanInput::scroll), *m_s.clock, this)})
        wheel->setPixelsPerLine(kWheelNotchPixels);

    const auto relayoutAnimated = [this] { relayout(true); };
    connect(m_vm, &IslandViewModel::changed, this, relayoutAnimated);
    connect(m_s.coordinator, &IslandCoordinator::sneakPeekChanged, this, relayoutAnimated);
    connect(m_s.coordinator, &IslandCoordinator::expandingViewChanged, this, relayoutAnimated);
    connect(m_s.coordinator, &IslandCoordinator::helloAnimationRunningChanged, this, relayoutAnimated);
    connect(m_s.coordinator, &IslandCoordinator::currentViewChanged, this, [this] {
        const NotchViews now = m_s.coordinator->currentView();
        if (now != m_shownTab && isVisible() && m_vm->notchState() == NotchState::open) {
            m_leavingTab = m_shownTab;
            m_tabTransition->jumpTo({0});
            m_tabTransition->animateTo({1}, kTabSpring);
        }
        m_shownTab = now;
        relayout(true);
    });
    connect(m_s.preferences, &pelmora::PreferenceStore::valueChanged, this, relayoutAnimated);
    if (m_s.nowPlaying)
        connect(m_s.nowPlaying, &NowPlayingSource::playbackChanged, this, relayoutAnimated);
    connect(m_interaction, &IslandInteraction::stateChanged, this, [this](bool animated) { relayout(animated); });

    const auto redraw = [this] {
        placeChildren();
        update();
        Q_EMIT inputRegionChanged();
    };
    connect(m_shape, &Spring::valuesChanged, this, redraw);
    connect(m_gesture, &Spring::valuesChanged, this, redraw);
    connect(m_tabTransition, &Spring::valuesChanged, this, [this] {
        if (!m_tabTransition->isMoving() && m_tabTransition->value(0) >= 1)
            m_leavingTab.reset();
        placeChildren();
    });
    connect(m_tabPresence, &Spring::valuesChanged, this, &IslandContentView::placeChildren);
    connect(m_artFlight, &Spring::valuesChanged, this, &IslandContentView::placeChildren);
    connect(m_rowPresence, &Spring::valuesChanged, this, [this] {
        if (!m_rowPresence->isMoving())
            settleTopRows();
        placeChildren();
    });

    m_lastState = m_vm->notchState();
    relayout(false);
}

IslandContentView::~IslandContentView()
{
    // The views in the slots go first, while this view is still whole: one that calls back
    // as it goes (the greeting ends when it is removed) must find it intact.
    for (QWidget *w : {m_hello.data(), m_closedRow.data(), m_header.data()})
        delete w;
    for (const QPointer<QWidget> &tab : m_tabs)
        delete tab.data();
}

void IslandContentView::setClosedRow(QWidget *row)
{
    m_closedRow = row;
    if (row)
        row->setParent(this);
    relayout(false);
}

void IslandContentView::setHeader(QWidget *header)
{
    m_header = header;
    if (header)
        header->setParent(this);
    // Made as the island opens: a relayout now would cut its animation short.
    if (!m_buildingOpenPanel)
        relayout(false);
}

void IslandContentView::setTabView(NotchViews tab, QWidget *view, TabReach reach)
{
    m_tabs[tabIndex(tab)] = view;
    m_tabReach[tabIndex(tab)] = reach;
    if (view) {
        view->setParent(this);
        view->setGraphicsEffect(new ScaleFadeEffect(view));
    }
    if (!m_buildingOpenPanel)
        relayout(false);
}

void IslandContentView::setOpenPanelBuilder(std::function<void()> build)
{
    m_openPanelBuilder = std::move(build);
    if (m_vm->notchState() == NotchState::open)
        ensureOpenPanel();
}

void IslandContentView::ensureOpenPanel()
{
    if (!m_openPanelBuilder || m_buildingOpenPanel)
        return;
    const std::function<void()> build = std::exchange(m_openPanelBuilder, {});
    m_buildingOpenPanel = true;
    build();
    m_buildingOpenPanel = false;
    // The layout does not depend on these views; they only take their places in it.
    placeChildren();
}

void IslandContentView::setHelloAnimation(QWidget *hello)
{
    m_hello = hello;
    if (hello)
        hello->setParent(this);
    relayout(false);
}

void IslandContentView::helloFinished()
{
    m_helloEnding = true;
    QPointer<IslandViewModel> vm(m_vm);
    QMetaObject::invokeMethod(
        this,
        [vm] {
            if (vm)
                vm->closeHello();
        },
        Qt::QueuedConnection);
}

IslandContentInputs IslandContentView::inputs() const
{
    const auto &prefs = *m_s.preferences;
    IslandContentInputs in;
    in.notchState = m_vm->notchState();
    in.notchSize = m_vm->notchSize();
    in.closedNotchSize = m_vm->closedNotchSize();
    in.effectiveClosedHeight = m_vm->effectiveClosedNotchHeight();
    in.menuBarGap = m_vm->menuBarGap();
    in.hideOnClosed = m_vm->hideOnClosed();
    in.sneakPeek = m_s.coordinator->sneakPeek();
    in.expandingView = m_s.coordinator->expandingView();
    in.helloAnimationRunning = m_s.coordinator->helloAnimationRunning();
    in.musicLiveActivityEnabled = m_s.coordinator->musicLiveActivityEnabled();
    in.isPlaying = m_s.nowPlaying && m_s.nowPlaying->isPlaying();
    in.isPlayerIdle = !m_s.nowPlaying || m_s.nowPlaying->isPlayerIdle();
    in.isHovering = m_interaction->isHovering();
    in.gestureProgress = m_interaction->gestureProgress();
    in.gestureKeepsSize = m_interaction->pushedByWheel();
    in.cornerRadiusScaling = prefs.value(PreferenceKeys::cornerRadiusScaling);
    in.enableShadow = prefs.value(PreferenceKeys::enableShadow);
    in.showPowerStatusNotifications = prefs.value(PreferenceKeys::showPowerStatusNotifications);
    in.showNotHumanFace = prefs.value(PreferenceKeys::showNotHumanFace);
    in.sneakPeekStyle = prefs.value(PreferenceKeys::sneakPeekStyles);
    in.openNotchWidth = prefs.value(PreferenceKeys::openNotchWidth);
    in.openNotchHeight = prefs.value(PreferenceKeys::openNotchHeight);

    const double W = in.closedNotchSize.width();
    const double H = in.effectiveClosedHeight;
    if (in.helloAnimationRunning) {
        // The animation stands 80 high below 40 of space, as wide as the main screen's
        // closed island.
        const double helloWidth =
            m_s.screens ? getClosedNotchSize(std::nullopt, *m_s.screens, prefs).width() : W;
        in.topRowSize = QSizeF(helloWidth, 120);
    } else if (in.notchState == NotchState::open) {
        in.topRowSize = QSizeF(in.openNotchWidth, std::max(24.0, H));
    } else {
        const QSize hint = m_closedRow ? m_closedRow->sizeHint() : QSize();
        // A sneak peek's indicator hangs below the row: the row then takes the height it
        // asks for, and the closed island grows to hold it.
        const double height = hint.isValid() && topRowTakesIdealSize(in) ? std::max(H, double(hint.height())) : H;
        in.topRowSize = hint.isValid() ? QSizeF(hint.width(), height) : QSizeF(std::max(0.0, W - 20), H);
    }
    return in;
}

IslandContentLayout IslandContentView::targetLayout() const
{
    return m_target;
}

void IslandContentView::relayout(bool animated)
{
    // Without a hello animation to play, it is over at once.
    if (m_s.coordinator->helloAnimationRunning() && !m_hello && !std::exchange(m_helloEnding, true))
        helloFinished();
    if (m_vm->notchState() == NotchState::open)
        ensureOpenPanel();
    m_target = layoutIslandContent(inputs());
    const NotchState state = m_vm->notchState();
    if (state == NotchState::open) {
        // The open island's own size, not the view model's size of the moment: closing
        // shrinks that before it says the island is closed.
        IslandContentInputs openInputs = inputs();
        openInputs.notchSize = QSizeF(openInputs.openNotchWidth, openInputs.openNotchHeight);
        const IslandContentLayout open = layoutIslandContent(openInputs);
        const double inset = open.horizontalPadding + open.edgePadding;
        const bool hello = m_s.coordinator->helloAnimationRunning() && m_hello;
        const double top = hello ? 120 : std::max(24.0, m_vm->effectiveClosedNotchHeight());
        m_openTabSize = QSizeF(std::max(0.0, open.islandRect.width() - 2 * inset),
                               std::max(0.0, open.islandRect.height() - open.edgePadding - top));
        m_openTabRoom = QMarginsF(inset, top, inset, open.edgePadding).toMargins();
        m_openOutline = NotchShape{open.topCornerRadius, open.bottomCornerRadius};
    }
    const SneakPeek &peek = m_s.coordinator->sneakPeek();
    const ExpandedItem &expanding = m_s.coordinator->expandingView();
    const bool indicatorsChanged = peek != m_lastSneakPeek || expanding != m_lastExpandingView
                                   || m_vm->hideOnClosed() != m_lastHideOnClosed;
    Spring::Parameters shapeSpring = kMoveSpring;
    if (state != m_lastState)
        shapeSpring = state == NotchState::open ? kOpenSpring : kCloseSpring;
    else if (indicatorsChanged)
        shapeSpring = kIndicatorSpring;
    if (state != m_lastState) {
        // The tab content and the artwork come and go with the island.
        const double presence = state == NotchState::open ? 1 : 0;
        if (animated && isVisible()) {
            m_tabPresence->animateTo({presence}, kTabSpring);
            // The row that goes keeps what it showed while it fades out.
            if (auto *row = closedActivity(); row && state == NotchState::open)
                row->setHoldsClosedContent(true);
            if (auto *header = qobject_cast<IslandHeader *>(m_header.data()); header && state == NotchState::closed)
                header->setHoldsOpenContent(true);
            m_rowPresence->animateTo({presence}, shapeSpring);
            startArtworkFlight(state);
        } else {
            m_tabPresence->jumpTo({presence});
            m_rowPresence->jumpTo({presence});
            settleTopRows();
            endArtworkFlight();
        }
    }
    if (state == NotchState::closed)
        m_closedIslandWidth = m_target.islandRect.width();
    m_lastState = state;
    m_lastSneakPeek = peek;
    m_lastExpandingView = expanding;
    m_lastHideOnClosed = m_vm->hideOnClosed();

    if (animated && isVisible()) {
        m_shape->animateTo(shapeValues(m_target), shapeSpring);
        m_gesture->animateTo({m_target.gestureScale}, kGestureSpring);
    } else {
        m_shape->jumpTo(shapeValues(m_target));
        m_gesture->jumpTo({m_target.gestureScale});
    }
    placeChildren();
    update();
    noteHoverArea();
    Q_EMIT inputRegionChanged();
}

QRectF IslandContentView::drawnIslandRect() const
{
    const double s = m_gesture->value(0);
    const double cx = m_target.windowSize.width() / 2;
    const QRectF r(m_shape->value(0), m_shape->value(1), m_shape->value(2), m_shape->value(3));
    // Scaled about the top centre of the window.
    return QRectF(cx + (r.x() - cx) * s, r.y() * s, r.width() * s, r.height() * s);
}

QRectF IslandContentView::targetIslandRect() const
{
    const double s = m_target.gestureScale;
    const double cx = m_target.windowSize.width() / 2;
    const QRectF r = m_target.islandRect;
    return QRectF(cx + (r.x() - cx) * s, r.y() * s, r.width() * s, r.height() * s);
}

QRegion IslandContentView::inputRegion() const
{
    if (m_alpha == 0)
        return {};
    // Where the island is drawn and where it is going, so that the pointer is not lost
    // while it grows or shrinks.
    const double below = hoverMargin + m_target.givingWayPadding;
    QRegion region = QRegion(drawnIslandRect().adjusted(-hoverMargin, 0, hoverMargin, below).toAlignedRect())
                     + QRegion(targetIslandRect().adjusted(-hoverMargin, 0, hoverMargin, below).toAlignedRect());
    region &= rect();
    if (!m_target.gapStrip.isEmpty())
        region += m_target.gapStrip.toAlignedRect();
    if (m_dragUnderWay)
        region += dropAreaRegion();
    return region;
}

QRegion IslandContentView::hoverStrip() const
{
    if (m_alpha == 0 || drawnIslandRect().height() >= 1)
        return {};
    const QRectF target = targetIslandRect();
    return QRegion(QRectF(target.x(), 0, target.width(), hoverStripHeight).toAlignedRect()) & rect();
}

QRegion IslandContentView::dropAreaRegion() const
{
    if (m_alpha == 0 || !m_interaction->dropAreaPresent())
        return {};
    return rect();
}

void IslandContentView::setDragUnderWay(bool underWay)
{
    if (underWay == m_dragUnderWay)
        return;
    m_dragUnderWay = underWay;
    Q_EMIT inputRegionChanged();
}

QRegion IslandContentView::shapeRegion() const
{
    if (m_alpha == 0)
        return {};
    const QRectF island = drawnIslandRect();
    if (island.isEmpty())
        return {};
    const double s = m_gesture->value(0);
    const NotchShape shape{m_shape->value(4) * s, m_shape->value(5) * s};
    return QRegion(shape.path(island).toFillPolygon().toPolygon());
}

void IslandContentView::setAlpha(double alpha)
{
    if (alpha == m_alpha)
        return;
    m_alpha = alpha;
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        child->setVisible(m_alpha > 0 && child->isVisible());
    placeChildren();
    update();
    noteHoverArea();
    Q_EMIT inputRegionChanged();
}

QWidget *IslandContentView::topRowWidget() const
{
    if (m_s.coordinator->helloAnimationRunning())
        return m_hello;
    return m_vm->notchState() == NotchState::open ? m_header.data() : m_closedRow.data();
}

void IslandContentView::placeChildren()
{
    const bool shown = m_alpha > 0;
    const bool open = m_vm->notchState() == NotchState::open;
    const bool hello = m_s.coordinator->helloAnimationRunning();
    const QRectF island = drawnIslandRect();
    const double inset = m_target.horizontalPadding + m_target.edgePadding;
    const QRectF content = island.adjusted(inset, 0, -inset, -m_target.edgePadding);

    QWidget *top = topRowWidget();
    double topHeight = 0;
    // While the island opens or closes the closed row and the header both show, the one
    // fading out as the other fades in.
    const bool crossing = !hello && m_rowPresence->isMoving();
    const double headerOpacity = std::clamp(m_rowPresence->value(0), 0.0, 1.0);
    const double openTopHeight = std::max(24.0, m_vm->effectiveClosedNotchHeight());
    for (QWidget *w : {m_closedRow.data(), m_header.data(), m_hello.data()}) {
        if (!w)
            continue;
        const bool fading = crossing && w != m_hello;
        const bool visible = shown && (w == top || fading);
        w->setVisible(visible);
        setTopRowOpacity(w, fading ? (w == m_header ? headerOpacity : 1 - headerOpacity) : 1.0,
                         fading && w == m_header ? kHeaderClosedBlur * (1 - headerOpacity) : 0.0);
        if (!visible)
            continue;
        const bool isTop = w == top;
        double height = 0;
        if (hello && isTop)
            height = 120;
        else if (w == m_header)
            height = openTopHeight;
        else
            height = isTop ? m_target.contentRect.height() : w->sizeHint().height();
        if (isTop)
            topHeight = height;
        QRectF frame(content.x(), content.y(), content.width(), height);
        if (w == m_closedRow) {
            // The whole island's width, so that the meter riding its trailing edge is not cut
            // by the row; the row centres its parts, so they stay where they were.
            if (fading)
                frame = QRectF(island.x(), content.y(), island.width(), height);
            if (auto *row = closedActivity())
                row->setSpectrumShift(fading ? (island.width() - m_closedIslandWidth) / 2 : 0);
        }
        QRect placed = frame.toRect();
        if (w == m_header) {
            // While it fades the header keeps the width it has in the open island (within the
            // insets of the moment), and is drawn narrowed to the island's of each frame: laid
            // out once, its blurred picture is taken once for the whole transition instead of
            // again for each frame's width. Its buttons are not where they are drawn
            // meanwhile, so they take no pointer.
            std::optional<std::pair<double, double>> span;
            const double openIslandWidth = m_openTabSize.width() + m_openTabRoom.left() + m_openTabRoom.right();
            const int openWidth = int(std::lround(openIslandWidth - 2 * inset));
            const QRect wide(int(std::lround(island.center().x() - openWidth / 2.0)), placed.y(), openWidth,
                             placed.height());
            if (fading && wide.left() <= placed.left() && placed.right() <= wide.right()) {
                span = std::pair(double(placed.left() - wide.left()), double(placed.right() + 1 - wide.left()));
                placed = wide;
            }
            if (auto *effect = qobject_cast<ScaleFadeEffect *>(w->graphicsEffect()))
                effect->setSpan(span);
            w->setAttribute(Qt::WA_TransparentForMouseEvents, span.has_value());
        }
        w->setGeometry(placed);
    }
    if (!top)
        topHeight = open ? openTopHeight : 0;
    if (!open && top && top == m_closedRow)
        m_lastClosedArtwork = closedArtworkRect();

    const double progress = std::clamp(m_tabTransition->value(0), 0.0, 1.0);
    const double presence = std::clamp(m_tabPresence->value(0), 0.0, 1.0);
    const double gestureScale = m_gesture->value(0);
    const QRectF tabArea(content.x(), content.y() + topHeight, content.width(), content.height() - topHeight);
    // The tab keeps its open size while the island grows and shrinks around it: it is
    // scaled as a picture and cut to the island's outline, not laid out again each frame.
    const QSizeF tabSize = m_openTabSize.isEmpty() ? tabArea.size() / std::max(0.01, gestureScale) : m_openTabSize;
    const QRectF tabRect(tabArea.center().x() - tabSize.width() / 2, tabArea.top(), tabSize.width(), tabSize.height());
    const NotchShape outline{m_shape->value(4) * gestureScale, m_shape->value(5) * gestureScale};
    for (int i = 0; i < int(m_tabs.size()); ++i) {
        QWidget *tab = m_tabs[i];
        if (!tab)
            continue;
        const bool current = i == tabIndex(m_s.coordinator->currentView());
        const bool leaving = !current && m_leavingTab && i == tabIndex(*m_leavingTab);
        const bool visible = shown && (open || presence > 0) && (current || leaving);
        tab->setVisible(visible);
        // Drawn as it is, whole, over the island drawn opaque: all beneath it is black.
        const auto setOverBlack = [tab](bool overBlack) {
            if (tab->property(kOverOpaqueBlackProperty).toBool() != overBlack)
                tab->setProperty(kOverOpaqueBlackProperty, overBlack);
        };
        if (!visible) {
            setOverBlack(false);
            continue;
        }
        // Going with the closing island, it no longer takes the pointer.
        tab->setAttribute(Qt::WA_TransparentForMouseEvents, !open);
        // A tab that reaches the island stands over the whole open island (at rest) and is
        // laid out in the same rect as the others, inside its margins.
        const bool reaches = m_tabReach[i] == TabReach::island;
        const QMargins room = reaches ? m_openTabRoom : QMargins();
        const QRect laidOut = tabRect.toRect();
        if (reaches)
            tab->setContentsMargins(room);
        tab->setGeometry(laidOut.marginsAdded(room));
        // How far in this tab is: the current one grows in, the one it replaces goes out;
        // and all of it comes and goes with the open island the same way.
        const double in = current ? progress : 1 - progress;
        const double scale = (kTabEntryScale + (1 - kTabEntryScale) * in)
                             * (kTabEntryScale + (1 - kTabEntryScale) * presence) * gestureScale;
        if (auto *effect = qobject_cast<ScaleFadeEffect *>(tab->graphicsEffect())) {
            // Scaled about the top middle of the rect it is laid out in, whatever its room.
            effect->setAnchor(QPointF(room.left() + laidOut.width() / 2.0, room.top()));
            effect->setScale(scale);
            effect->setOpacity(m_target.gestureOpacity * in * presence);
            effect->setBlurRadius(i == tabIndex(NotchViews::home) ? kHomeClosedBlur * (1 - presence) : 0.0);
            if (auto *homeView = qobject_cast<IslandHomeView *>(tab))
                homeView->setIslandOpenness(presence);
            const QRectF drawnTab = effect->mapToDrawn(QRectF(tab->rect())).translated(tab->pos());
            effect->setClipPath(island.contains(drawnTab) ? QPainterPath()
                                                          : outline.path(island).translated(-QPointF(tab->pos())));
            // One that reaches past the island's outline stands over more than the island.
            setOverBlack(effect->isAtRest() && m_alpha >= 1 && !reaches);
        }
        // At rest it is drawn as it is, uncut: what it draws into its room is cut to the open
        // island's outline by what draws there, the player's glow.
        if (reaches && i == tabIndex(NotchViews::home))
            if (AlbumArtView *art = playerArtwork())
                art->setGlowClip(m_openOutline.path(QRectF(tab->rect())), tab);
        if (current)
            tab->raise();
    }
    // The top row stands over the tabs (one that reaches the island lies under it). Of two
    // top rows, the one coming in is drawn over the one going.
    for (QWidget *w : {crossing ? (open ? m_closedRow.data() : m_header.data()) : nullptr, top})
        if (w && w->isVisible())
            w->raise();
    placeArtworkFlight();
}

void IslandContentView::setTopRowOpacity(QWidget *w, double opacity, double blur)
{
    // The effect is there only while the row fades: at rest the row draws straight to the
    // window, at no extra cost.
    auto *effect = qobject_cast<ScaleFadeEffect *>(w->graphicsEffect());
    if (opacity >= 1 && blur <= 0) {
        if (effect && effect->property(kTopRowFade).toBool())
            w->setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new ScaleFadeEffect(w);
        effect->setProperty(kTopRowFade, true);
        w->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
    effect->setBlurRadius(blur);
}

double IslandContentView::drawnOpacity(const QWidget *w)
{
    const auto *effect = w ? qobject_cast<const ScaleFadeEffect *>(w->graphicsEffect()) : nullptr;
    return effect ? effect->opacity() : 1.0;
}

double IslandContentView::topRowPresence() const
{
    return m_rowPresence->value(0);
}

void IslandContentView::settleTopRows()
{
    if (auto *row = closedActivity())
        row->setHoldsClosedContent(false);
    if (auto *header = qobject_cast<IslandHeader *>(m_header.data()))
        header->setHoldsOpenContent(false);
}

ClosedLiveActivityView *IslandContentView::closedActivity() const
{
    return qobject_cast<ClosedLiveActivityView *>(m_closedRow.data());
}

AlbumArtView *IslandContentView::playerArtwork() const
{
    QWidget *home = m_tabs[tabIndex(NotchViews::home)];
    return home ? home->findChild<AlbumArtView *>() : nullptr;
}

QRectF IslandContentView::closedArtworkRect() const
{
    ClosedLiveActivityView *row = closedActivity();
    if (!row)
        return {};
    const QRectF art = row->artworkRect();
    if (art.isEmpty())
        return {};
    return QRectF(row->mapTo(this, art.topLeft()), art.size());
}

QRectF IslandContentView::playerArtworkRect() const
{
    QWidget *home = m_tabs[tabIndex(NotchViews::home)];
    AlbumArtView *art = playerArtwork();
    if (!home || !art || !home->isVisible() || !art->isVisible())
        return {};
    const QRectF drawn = art->drawnArtworkRect();
    if (drawn.isEmpty())
        return {};
    QRectF inTab(art->mapTo(home, drawn.topLeft()), drawn.size());
    if (auto *effect = qobject_cast<ScaleFadeEffect *>(home->graphicsEffect()))
        inTab = effect->mapToDrawn(inTab);
    return inTab.translated(home->pos());
}

double IslandContentView::tabPresence() const
{
    return m_tabPresence->value(0);
}

QRectF IslandContentView::travellingArtworkRect() const
{
    return m_flightFrom.isEmpty() ? QRectF() : m_flight->drawn();
}

void IslandContentView::startArtworkFlight(NotchState to)
{
    // The artwork travels only between two places that show it: the closed row's music
    // activity and the player of the Home tab.
    const QImage image = m_s.nowPlaying ? m_s.nowPlaying->albumArt() : QImage();
    AlbumArtView *player = playerArtwork();
    const bool homeShown = m_s.coordinator->currentView() == NotchViews::home && player;
    QRectF from;
    double fromRadius = kClosedArtworkRadius;
    if (!m_flightFrom.isEmpty()) {
        // Turned round on its way: it sets off again from where it is.
        from = m_flight->drawn();
        fromRadius = m_flight->radius();
    } else if (to == NotchState::open) {
        from = m_lastClosedArtwork;
    } else if (player) {
        from = playerArtworkRect();
        fromRadius = player->look().cornerRadius;
    }
    if (image.isNull() || !homeShown || from.isEmpty()) {
        endArtworkFlight();
        return;
    }
    m_flightFrom = from;
    m_flightFromRadius = fromRadius;
    m_flightOpening = to == NotchState::open;
    m_flight->setImage(image);
    m_flight->place(from, fromRadius);
    player->setArtworkHidden(true);
    if (ClosedLiveActivityView *row = closedActivity())
        row->setArtworkHidden(true);
    m_artFlight->jumpTo({0});
    m_artFlight->animateTo({1}, m_flightOpening ? kOpenSpring : kCloseSpring);
}

void IslandContentView::placeArtworkFlight()
{
    if (m_flightFrom.isEmpty())
        return;
    AlbumArtView *player = playerArtwork();
    const QRectF to = m_flightOpening ? playerArtworkRect() : closedArtworkRect();
    const double t = m_artFlight->value(0);
    // At the start the other end may not be laid out yet (the closed row hears of the
    // closing after this view): the picture waits where it is for the first frame.
    if (player && to.isEmpty() && t <= 0 && m_alpha > 0) {
        m_flight->show();
        m_flight->raise();
        return;
    }
    // Its other end has gone (the music stopped, the tab changed): the trip ends here.
    if (!player || to.isEmpty() || m_alpha == 0) {
        endArtworkFlight();
        return;
    }
    // Settled exactly on its target: the trip is over and the two views draw it again.
    if (t == 1 && !m_artFlight->isMoving()) {
        endArtworkFlight();
        return;
    }
    const double toRadius = m_flightOpening ? player->look().cornerRadius : kClosedArtworkRadius;
    const double s = m_gesture->value(0);
    const QPainterPath outline = NotchShape{m_shape->value(4) * s, m_shape->value(5) * s}.path(drawnIslandRect());
    m_flight->place(lerpRect(m_flightFrom, to, t),
                    m_flightFromRadius + (toRadius - m_flightFromRadius) * std::clamp(t, 0.0, 1.0), outline);
    m_flight->show();
    m_flight->raise();
}

void IslandContentView::endArtworkFlight()
{
    const bool flying = !m_flightFrom.isEmpty();
    m_flightFrom = {};
    m_flight->hide();
    if (AlbumArtView *player = playerArtwork())
        player->setArtworkHidden(false);
    if (ClosedLiveActivityView *row = closedActivity())
        row->setArtworkHidden(false);
    if (flying && m_artFlight->isMoving())
        m_artFlight->jumpTo({1});
}

bool IslandContentView::event(QEvent *event)
{
    // A row that asks for another size (a live activity came or went) reshapes the island.
    if (event->type() == QEvent::LayoutRequest)
        relayout(true);
    // Hears the window's own enters (see enterEvent()); the window exists once it is shown.
    if (event->type() == QEvent::Show) {
        // Shown, the island appears wherever the pointer rests.
        m_hoverArea = {};
        noteHoverArea();
        QWindow *source = window()->windowHandle();
        if (source && source != m_enterSource) {
            if (m_enterSource)
                m_enterSource->removeEventFilter(this);
            m_enterSource = source;
            source->installEventFilter(this);
        }
    }
    return QWidget::event(event);
}

bool IslandContentView::leaveIsAPopupsGrab()
{
    QWidget *popup = QApplication::activePopupWidget();
    if (!popup)
        return false;
    if (popup != m_grabbingPopup) {
        if (m_grabbingPopup)
            m_grabbingPopup->removeEventFilter(this);
        m_grabbingPopup = popup;
        popup->installEventFilter(this);
    }
    return true;
}

bool IslandContentView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_grabbingPopup && event->type() == QEvent::Hide) {
        m_grabbingPopup->removeEventFilter(this);
        m_grabbingPopup = nullptr;
        // Where the pointer is once the popup has gone, however it got there meanwhile.
        QMetaObject::invokeMethod(
            this, [this] { updateHover(mapFromGlobal(QCursor::pos()).toPointF()); }, Qt::QueuedConnection);
        return QWidget::eventFilter(watched, event);
    }
    if (watched != m_enterSource)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Enter: {
        const auto *enter = static_cast<QEnterEvent *>(event);
        m_windowLeaving = false;
        m_windowEnter = mapFrom(window(), enter->position());
        m_enterAtRest = stillAtRest(enter->globalPosition());
        break;
    }
    // The press ends, and the pointer moves, where the window system says, whichever widget
    // the toolkit hands the event to: the widget that took the press may have gone with the
    // closed island, and the release then goes elsewhere. The hover follows the pointer's
    // place at the release and at every motion after it.
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && !(mouse->buttons() & Qt::LeftButton)) {
            m_buttonHeld = false;
            updateHover(mapFrom(window(), mouse->position()));
        }
        break;
    }
    case QEvent::MouseMove: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (m_buttonHeld && !(mouse->buttons() & Qt::LeftButton))
            m_buttonHeld = false;
        if (!m_buttonHeld && !stillAtRest(mouse->globalPosition()))
            updateHover(mapFrom(window(), mouse->position()));
        break;
    }
    // The toolkit tells a view of a leave only when it holds the view to be under the pointer,
    // which a press that ended on another widget leaves out of step: the window's own leave,
    // with no button down, is the pointer leaving the island.
    case QEvent::Leave:
        m_windowLeaving = true;
        m_enterAtRest = false;
        if (!(QGuiApplication::mouseButtons() & Qt::LeftButton) && !leaveIsAPopupsGrab()) {
            m_buttonHeld = false;
            m_windowEnter.reset();
            if (m_pointerInside) {
                m_pointerInside = false;
                m_interaction->hoverChanged(false);
            }
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

QList<double> IslandContentView::islandPaintKey() const
{
    QList<double> key{m_alpha, m_gesture->value(0), m_target.windowSize.width(), double(width()), double(height()),
                      devicePixelRatioF(), double(m_target.shadowVisible), m_target.shadowRadius,
                      m_target.shadowOpacity};
    for (int i = 0; i < 6; ++i)
        key.append(m_shape->value(i));
    return key;
}

void IslandContentView::drawIsland(QPainter &p) const
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(m_alpha);

    const double s = m_gesture->value(0);
    const double cx = m_target.windowSize.width() / 2;
    p.translate(cx, 0);
    p.scale(s, s);
    p.translate(-cx, 0);

    const QRectF island(m_shape->value(0), m_shape->value(1), m_shape->value(2), m_shape->value(3));
    const NotchShape shape{m_shape->value(4), m_shape->value(5)};
    if (island.height() > 0 && island.width() > 0) {
        const IslandOutlinePainter painter{m_target.shadowVisible ? int(m_target.shadowRadius) : 0,
                                           m_target.shadowOpacity};
        painter.paint(p, island, shape);
    }
    p.resetTransform();
    p.setOpacity(1);
}

void IslandContentView::paintEvent(QPaintEvent *event)
{
    if (m_alpha == 0)
        return;
    QPainter p(this);
    const QList<double> key = islandPaintKey();
    if (key != m_paintedIslandKey) {
        // On its way somewhere: drawn as it is, each frame anew.
        m_paintedIslandKey = key;
        m_islandPicture = {};
        drawIsland(p);
    } else {
        const qreal dpr = devicePixelRatioF();
        if (m_islandPicture.isNull()) {
            // The island and its shadow alone, not the whole window.
            const double pad = (m_target.shadowVisible ? m_target.shadowRadius : 0) + 2;
            const double s = m_gesture->value(0);
            const double cx = m_target.windowSize.width() / 2;
            QTransform scaled;
            scaled.translate(cx, 0);
            scaled.scale(s, s);
            scaled.translate(-cx, 0);
            const QRectF island(m_shape->value(0), m_shape->value(1), m_shape->value(2), m_shape->value(3));
            m_islandPictureRect = scaled.mapRect(island.adjusted(-pad, -pad, pad, pad)).toAlignedRect() & rect();
            m_islandPicture = QPixmap(m_islandPictureRect.size() * dpr);
            m_islandPicture.setDevicePixelRatio(dpr);
            m_islandPicture.fill(Qt::transparent);
            QPainter picture(&m_islandPicture);
            picture.translate(-m_islandPictureRect.topLeft());
            drawIsland(picture);
        }
        for (const QRect &r : event->region() & m_islandPictureRect)
            p.drawPixmap(QRectF(r), m_islandPicture,
                         QRectF(QPointF(r.topLeft() - m_islandPictureRect.topLeft()) * dpr, QSizeF(r.size()) * dpr));
    }
    if (!m_target.gapStrip.isEmpty())
        p.fillRect(m_target.gapStrip, QColor(0, 0, 0, 3)); // nearly clear, but it catches the pointer
}

double IslandContentView::pointerPullGain() const
{
    const double openHeight = std::max(1.0, m_s.preferences->value(PreferenceKeys::openNotchHeight));
    return kSwipeDistance / (kPullShareOfOpenHeight * openHeight);
}

bool IslandContentView::overIsland(const QPointF &position) const
{
    // Hit testing follows the layout, not the animation on its way there.
    return targetIslandRect()
        .adjusted(-hoverMargin, 0, hoverMargin, hoverMargin + m_target.givingWayPadding)
        .contains(position);
}

void IslandContentView::updateHover(const QPointF &position)
{
    // A press keeps the hover until its release: the window has the pointer till then and
    // hears of leaving only after the release, if at all, so the release decides.
    if (m_buttonHeld && m_pointerInside)
        return;
    const bool inside = overIsland(position);
    if (inside == m_pointerInside)
        return;
    m_pointerInside = inside;
    m_interaction->hoverChanged(inside);
}

void IslandContentView::noteHoverArea()
{
    const QRectF area = m_alpha > 0 ? targetIslandRect().adjusted(-hoverMargin, 0, hoverMargin,
                                                                  hoverMargin + m_target.givingWayPadding)
                                    : QRectF();
    const QRectF before = std::exchange(m_hoverArea, area);
    // Asked of the window system only when the island grows with the pointer off it, before
    // the window takes its new shape, so that the enter this may bring finds it.
    if (!m_pointerInside && isVisible() && !area.isEmpty() && !before.contains(area))
        m_restingPointer = QPointF(QCursor::pos());
}

bool IslandContentView::stillAtRest(const QPointF &globalPosition)
{
    // Within a pixel: the window system's place and the toolkit's whole logical pixels may
    // differ by a rounding at a scale above 1.
    if (m_restingPointer && (globalPosition - *m_restingPointer).manhattanLength() <= 1)
        return true;
    m_restingPointer.reset();
    return false;
}

void IslandContentView::enterEvent(QEnterEvent *event)
{
    // The pointer may come to rest on the island with no motion after the enter (it jumped
    // there): the enter alone starts the hover. Its place is the window's own enter's, in the
    // window system's coordinates: the toolkit maps this view's enter through where it last
    // heard the window was, and a window manager that frames and places the window can leave
    // that out of date. An island that grew under the resting pointer waits for it to move.
    const QPointF at = std::exchange(m_windowEnter, std::nullopt).value_or(event->position());
    if (std::exchange(m_enterAtRest, false))
        return;
    updateHover(at);
}

void IslandContentView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_buttonHeld && !(event->buttons() & Qt::LeftButton))
        m_buttonHeld = false; // released where we did not hear of it
    if (!stillAtRest(event->globalPosition()))
        updateHover(event->position());
    if (m_pressed && (event->globalPosition() - m_pressAt).manhattanLength() > 3)
        m_pressed = false; // a drag, not a click
}

void IslandContentView::mousePressEvent(QMouseEvent *event)
{
    updateHover(event->position());
    if (event->button() != Qt::LeftButton)
        return;
    m_buttonHeld = true;
    if (overIsland(event->position())) {
        m_pressed = true;
        m_pressAt = event->globalPosition();
    }
}

void IslandContentView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (m_pressed && overIsland(event->position()))
        m_interaction->tapped();
    m_pressed = false;
    // A pull may end anywhere, below the window too: where it ends, the hover ends or not.
    m_buttonHeld = false;
    updateHover(event->position());
}

void IslandContentView::leaveEvent(QEvent *)
{
    m_windowEnter.reset();
    if (leaveIsAPopupsGrab())
        return;
    // A leave the toolkit makes up itself, at the release of a press that began on a widget
    // no longer under the pointer (the closed island's, after a pull opened it), says nothing
    // of the window: where the pointer is decides.
    if (!std::exchange(m_windowLeaving, false)) {
        m_buttonHeld = false;
        const QPoint pointer = QCursor::pos();
        if (!stillAtRest(pointer))
            updateHover(mapFromGlobal(pointer).toPointF());
        return;
    }
    // While the button is down, the release will tell where the pointer went.
    if (m_buttonHeld && (QGuiApplication::mouseButtons() & Qt::LeftButton))
        return;
    m_buttonHeld = false;
    if (m_pointerInside) {
        m_pointerInside = false;
        m_interaction->hoverChanged(false);
    }
}

void IslandContentView::contextMenuEvent(QContextMenuEvent *event)
{
    if (!overIsland(event->pos()))
        return;
    auto *menu = new QMenu(this);
    Color::makeDarkPopup(menu);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *settings = menu->addAction(tr("设置"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(settings, &QAction::triggered, m_interaction, &IslandInteraction::openSettings);
    menu->popup(event->globalPos());
}

IslandContentView::DropTarget IslandContentView::dropTargetAt(const QPointF &position) const
{
    // The shelf's panel lies inside the island and goes first; the closed island's drop
    // area lies behind the island.
    if (m_interaction->shelfDropAreaPresent() && shelfDropRect().contains(position))
        return DropTarget::shelf;
    if (overIsland(position))
        return DropTarget::island;
    if (m_interaction->dropAreaPresent())
        return DropTarget::dropArea;
    return DropTarget::none;
}

QRectF IslandContentView::shelfDropRect() const
{
    // Below the header, inside the island's padding: where the Shelf tab is placed.
    const double inset = m_target.horizontalPadding + m_target.edgePadding;
    const double header = std::max(24.0, m_vm->effectiveClosedNotchHeight());
    return targetIslandRect().adjusted(inset, header, -inset, -m_target.edgePadding);
}

bool IslandContentView::takesDropOn(DropTarget target) const
{
    return target == DropTarget::dropArea || (target == DropTarget::shelf && m_interaction->shelfTakesDrops());
}

void IslandContentView::updateDragTargets(const QPointF &position, bool inside)
{
    m_dropTarget = inside ? dropTargetAt(position) : DropTarget::none;
    const bool overIslandNow = m_dropTarget == DropTarget::island;
    // The shelf's panel binds its targeting to the same flag as the closed drop area.
    const bool overAreaNow = m_dropTarget == DropTarget::dropArea || m_dropTarget == DropTarget::shelf;
    // Raised before lowered, so that moving from one target to the next never reads as the
    // drag leaving the island.
    const bool raiseIsland = overIslandNow && !m_dragOverIsland;
    const bool raiseArea = overAreaNow && !m_dragOverArea;
    const bool lowerIsland = !overIslandNow && m_dragOverIsland;
    const bool lowerArea = !overAreaNow && m_dragOverArea;
    m_dragOverIsland = overIslandNow;
    m_dragOverArea = overAreaNow;
    if (raiseIsland)
        m_interaction->generalDropTargeted(true);
    if (raiseArea)
        m_interaction->dropAreaTargeted(true);
    if (lowerIsland)
        m_interaction->generalDropTargeted(false);
    if (lowerArea)
        m_interaction->dropAreaTargeted(false);
}

void IslandContentView::dragEnterEvent(QDragEnterEvent *event)
{
    if (!islandAcceptsDrop(event->mimeData())) {
        event->ignore();
        return;
    }
    updateDragTargets(event->position(), true);
    // Taken for now wherever it enters, so that the moves keep coming: each move says
    // whether a drop there would be taken.
    event->setDropAction(islandDropAction(event->possibleActions(), event->proposedAction()));
    event->accept();
}

void IslandContentView::dragMoveEvent(QDragMoveEvent *event)
{
    updateDragTargets(event->position(), true);
    // The island itself only reports hovering; the closed island's drop area around it and
    // the Shelf tab's panel take the drop.
    if (takesDropOn(m_dropTarget)) {
        event->setDropAction(islandDropAction(event->possibleActions(), event->proposedAction()));
        event->accept();
    } else {
        event->ignore();
    }
}

void IslandContentView::dragLeaveEvent(QDragLeaveEvent *)
{
    updateDragTargets({}, false);
}

void IslandContentView::dropEvent(QDropEvent *event)
{
    // Where the last move was: the island may have opened since, under the pointer.
    const DropTarget target = m_dropTarget;
    updateDragTargets({}, false);
    bool taken = false;
    // Only the event is used after the drop is read: the view may be gone by its end.
    if (event->mimeData() && target == DropTarget::dropArea)
        taken = m_interaction->dropOnDropArea(*event->mimeData());
    else if (event->mimeData() && target == DropTarget::shelf)
        taken = m_interaction->dropOnShelf(*event->mimeData());
    if (taken) {
        event->setDropAction(islandDropAction(event->possibleActions(), event->proposedAction()));
        event->accept();
    } else {
        event->ignore();
    }
}

void IslandContentView::resizeEvent(QResizeEvent *)
{
    placeChildren();
}
