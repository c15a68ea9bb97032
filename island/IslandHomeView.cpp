#include "island/IslandHomeView.h"

#include "core/PreferenceKeys.h"
#include "island/CameraControl.h"
#include "island/IslandCoordinator.h"
#include "island/IslandViewModel.h"
#include "island/ScaleFadeEffect.h"
#include "core/Spring.h"
#include "platform/PreferenceStore.h"

#include <algorithm>

#include <QEvent>

namespace {

constexpr Spring::Parameters kMirrorSpring{0.32, 0.76};
// The mirror's own blur while the island is closed.
constexpr double kMirrorClosedBlur = 20;

} // namespace

IslandHomeLayout islandHomeLayout(const IslandHomeInputs &in)
{
    IslandHomeLayout out;
    if (in.helloAnimationRunning) {
        out.empty = true;
        return out;
    }
    out.mirrorShown = in.showMirror && in.cameraAvailable && in.isCameraExpanded;
    out.spacing = out.mirrorShown ? 10 : 15;
    const double w = in.size.width();
    const double h = in.size.height();
    if (!out.mirrorShown) {
        out.player = QRectF(0, 0, w, h);
        return out;
    }
    // The mirror keeps its square, fitted into the height; the player takes the rest.
    const double side = std::max(0.0, std::min(h, w - out.spacing));
    out.mirror = QRectF(w - side, 0, side, side);
    out.player = QRectF(0, 0, std::max(0.0, w - side - out.spacing), h);
    return out;
}

IslandHomeView::IslandHomeView(IslandViewModel *vm, Services services, QWidget *parent)
    : QWidget(parent), m_vm(vm), m_s(services), m_mirrorIn(new Spring(*services.clock, 1, this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_mirrorIn->jumpTo({0});
    connect(m_mirrorIn, &Spring::valuesChanged, this, &IslandHomeView::place);
    connect(m_vm, &IslandViewModel::changed, this, &IslandHomeView::refresh);
    connect(m_s.preferences, &pelmora::PreferenceStore::valueChanged, this, &IslandHomeView::refresh);
    connect(m_s.coordinator, &IslandCoordinator::helloAnimationRunningChanged, this, &IslandHomeView::refresh);
    refresh();
}

void IslandHomeView::setPlayer(QWidget *player)
{
    m_player = player;
    if (player)
        player->setParent(this);
    place();
}

void IslandHomeView::setMirror(QWidget *mirror)
{
    m_mirror = mirror;
    if (mirror) {
        mirror->setParent(this);
        mirror->setGraphicsEffect(new ScaleFadeEffect(mirror));
    }
    place();
}

IslandHomeInputs IslandHomeView::inputs() const
{
    IslandHomeInputs in;
    in.helloAnimationRunning = m_s.coordinator->helloAnimationRunning();
    in.showMirror = m_s.preferences->value(PreferenceKeys::showMirror);
    in.cameraAvailable = m_s.camera && m_s.camera->cameraAvailable();
    in.isCameraExpanded = m_vm->isCameraExpanded();
    in.size = contentsRect().size();
    return in;
}

void IslandHomeView::refresh()
{
    const IslandHomeLayout layout = islandHomeLayout(inputs());
    const bool wanted = layout.mirrorShown;
    if (wanted != m_mirrorWanted) {
        m_mirrorWanted = wanted;
        // The mirror comes in and goes out at the trailing side with a spring.
        if (isVisible())
            m_mirrorIn->animateTo({wanted ? 1.0 : 0.0}, kMirrorSpring);
        else
            m_mirrorIn->jumpTo({wanted ? 1.0 : 0.0});
    }
    place();
}

void IslandHomeView::place()
{
    IslandHomeInputs in = inputs();
    const IslandHomeLayout target = islandHomeLayout(in);
    // Each child's visibility is set once per placing: a mirror hidden even for a moment
    // stops its camera.
    if (m_player)
        m_player->setVisible(!target.empty);
    if (target.empty) {
        if (m_mirror)
            m_mirror->setVisible(false);
        return;
    }
    // Between the layouts without and with the mirror, as far as the spring has come.
    const double t = std::clamp(m_mirrorIn->value(0), 0.0, 1.0);
    in.showMirror = in.cameraAvailable = in.isCameraExpanded = true;
    const IslandHomeLayout with = islandHomeLayout(in);
    in.showMirror = false;
    const IslandHomeLayout without = islandHomeLayout(in);
    const QPointF origin = contentsRect().topLeft();
    if (m_player) {
        const double width = without.player.width() + (with.player.width() - without.player.width()) * t;
        const QMargins room = contentsMargins();
        m_player->setContentsMargins(room);
        m_player->setGeometry(QRectF(origin, QSizeF(width, target.player.height())).toRect().marginsAdded(room));
    }
    if (m_mirror) {
        m_mirror->setVisible(t > 0);
        const QRectF full = with.mirror.translated(origin);
        // It slides in from beyond the trailing edge.
        const double offset = (1 - t) * (full.width() + with.spacing);
        m_mirror->setGeometry(full.translated(offset, 0).toRect());
        // It shows only within the tab's own rect, not in the room around it: it slides in
        // from that rect's trailing edge.
        const QRect inside = contentsRect().translated(-m_mirror->pos()) & m_mirror->rect();
        if (inside == m_mirror->rect())
            m_mirror->clearMask();
        else
            m_mirror->setMask(inside.isEmpty() ? QRegion(-1, -1, 1, 1) : QRegion(inside));
        // At rest (in whole, the island open) the effect is out of the camera frames' way.
        if (auto *effect = qobject_cast<ScaleFadeEffect *>(m_mirror->graphicsEffect())) {
            effect->setOpacity(t * m_openness);
            effect->setBlurRadius(kMirrorClosedBlur * (1 - m_openness));
        }
    }
}

void IslandHomeView::setIslandOpenness(double openness)
{
    openness = std::clamp(openness, 0.0, 1.0);
    if (openness == m_openness)
        return;
    m_openness = openness;
    place();
}

bool IslandHomeView::event(QEvent *event)
{
    if (event->type() == QEvent::ContentsRectChange)
        place();
    return QWidget::event(event);
}

void IslandHomeView::resizeEvent(QResizeEvent *)
{
    place();
}
