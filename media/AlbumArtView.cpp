#include "media/AlbumArtView.h"

#include "core/PreferenceKeys.h"
#include "core/Spring.h"
#include "media/InstalledApplications.h"
#include "media/MusicManager.h"
#include "platform/PeerApplications.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The soft layers are worked out on a canvas of about this many pixels a side.
constexpr int kSoftCanvasPixels = 64;
// A blur "radius" is read as the blur's reach: two standard deviations.
constexpr double kGlowSigma = 40.0 / 2;
constexpr double kVeilSigma = 50.0 / 2;

constexpr Spring::Parameters kBadgeInSpring{0.42, 0.8};
constexpr Spring::Parameters kBadgeOutSpring{0.45, 1.0};

// One pass of a box blur along rows (or columns) of a premultiplied image, with nothing
// (transparent) beyond its edges; running sums keep it linear in the pixel count.
void albumArtBoxPass(QImage &image, int radius, bool horizontal)
{
    const int w = image.width(), h = image.height();
    const int lines = horizontal ? h : w, length = horizontal ? w : h;
    const int window = 2 * radius + 1;
    std::vector<QRgb> line(length);
    for (int l = 0; l < lines; ++l) {
        const auto at = [&](int i) -> QRgb & {
            return horizontal ? reinterpret_cast<QRgb *>(image.scanLine(l))[i]
                              : reinterpret_cast<QRgb *>(image.scanLine(i))[l];
        };
        for (int i = 0; i < length; ++i)
            line[i] = at(i);
        int sum[4] = {0, 0, 0, 0};
        const auto add = [&](int i, int sign) {
            if (i < 0 || i >= length)
                return;
            const QRgb px = line[i];
            sum[0] += sign * qAlpha(px);
            sum[1] += sign * qRed(px);
            sum[2] += sign * qGreen(px);
            sum[3] += sign * qBlue(px);
        };
        for (int i = -radius; i < radius; ++i)
            add(i, 1);
        for (int i = 0; i < length; ++i) {
            add(i + radius, 1);
            at(i) = qRgba(sum[1] / window, sum[2] / window, sum[3] / window, sum[0] / window);
            add(i - radius, -1);
        }
    }
}

// Three box passes each way come close to a Gaussian of `sigma` pixels.
void albumArtBlur(QImage &image, double sigma)
{
    const int radius = std::max(1, int(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
    for (int pass = 0; pass < 3; ++pass) {
        albumArtBoxPass(image, radius, true);
        albumArtBoxPass(image, radius, false);
    }
}

// A transparent canvas of about kSoftCanvasPixels a side for `frame`, and the painter's scale.
QImage albumArtSoftCanvas(const QRectF &frame, double &scale)
{
    scale = kSoftCanvasPixels / std::max(frame.width(), frame.height());
    QImage canvas(std::max(1, int(std::ceil(frame.width() * scale))), std::max(1, int(std::ceil(frame.height() * scale))),
                  QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    return canvas;
}

} // namespace

AlbumArtSoftLayer albumArtGlowLayer(const QImage &artwork, double side, double cornerRadius)
{
    if (artwork.isNull() || side <= 0)
        return {};
    // Stretched and turned, the square reaches at most 0.75 of its side from its centre;
    // the blur spreads three standard deviations further.
    const double half = 0.75 * side + 3 * kGlowSigma;
    const QRectF frame(side / 2 - half, side / 2 - half, 2 * half, 2 * half);
    double scale = 1;
    QImage canvas = albumArtSoftCanvas(frame, scale);
    {
        QPainter p(&canvas);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        p.scale(scale, scale);
        p.translate(half, half);
        p.rotate(92);
        p.scale(1.3, 1.4);
        const QRectF square(-side / 2, -side / 2, side, side);
        QPainterPath rounded;
        rounded.addRoundedRect(square, cornerRadius, cornerRadius);
        p.setClipPath(rounded);
        p.drawImage(square, artwork);
    }
    albumArtBlur(canvas, kGlowSigma * scale);
    return {canvas, frame};
}

AlbumArtSoftLayer albumArtVeilLayer(double side)
{
    if (side <= 0)
        return {};
    const double reach = 3 * kVeilSigma;
    const QRectF frame(-reach, -reach, side + 2 * reach, side + 2 * reach);
    double scale = 1;
    QImage canvas = albumArtSoftCanvas(frame, scale);
    {
        QPainter p(&canvas);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        p.fillRect(QRectF(reach, reach, side, side), Qt::black);
    }
    albumArtBlur(canvas, kVeilSigma * scale);
    return {canvas, frame};
}

// A layer of the artwork drawn by a sibling of the artwork view, so that it can reach past
// the view's square. It takes no clicks: they go to the artwork view, or past it, as they
// would without it.
class AlbumArtLayerView : public QWidget {
public:
    AlbumArtLayerView(AlbumArtView *art, QWidget *parent) : QWidget(parent), m_art(art)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    QPointer<AlbumArtView> m_art;
};

// The glow, drawn just below the artwork view and larger than it, so its soft edge is not
// cut at the artwork view's square.
class AlbumArtGlowView final : public AlbumArtLayerView {
public:
    using AlbumArtLayerView::AlbumArtLayerView;

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_art)
            return;
        const AlbumArtLook look = m_art->look();
        const AlbumArtSoftLayer &glow = m_art->glowLayer();
        if (glow.image.isNull() || look.glowOpacity <= 0)
            return;
        QPainter p(this);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        if (QWidget *frame = m_art->m_glowClipFrame; frame && !m_art->m_glowClip.isEmpty())
            p.setClipPath(m_art->m_glowClip.translated(-QPointF(mapTo(frame, QPoint(0, 0)))));
        p.setOpacity(look.glowOpacity);
        // Both views share a parent.
        const QPointF origin = QPointF(m_art->pos() - pos()) + m_art->artworkRect().topLeft();
        p.drawImage(glow.frame.translated(origin), glow.image);
    }
};

// The badge, which stands past the artwork view's square, and the veil over it, drawn just
// above the artwork view and a little larger than it.
class AlbumArtBadgeView final : public AlbumArtLayerView {
public:
    using AlbumArtLayerView::AlbumArtLayerView;

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_art || m_art->artworkRect().isEmpty())
            return;
        QPainter p(this);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        // Both views share a parent; the painting is in the artwork view's coordinates.
        p.translate(m_art->pos() - pos());
        m_art->paintBadgeAndVeil(p, m_art->look(), AlbumArtView::badgeOffset);
    }
};

AlbumArtView::AlbumArtView(MusicManager &music, pelmora::PreferenceStore &prefs, pelmora::Clock &clock,
                           std::function<bool()> islandOpen, QWidget *parent)
    : QWidget(parent), m_music(music), m_prefs(prefs), m_islandOpen(std::move(islandOpen)),
      m_badgePresence(new Spring(clock, 1, this)), m_playing(new Spring(clock, 1, this))
{
    m_playing->jumpTo({m_music.isPlaying() ? 1.0 : 0.0});
    setCursor(Qt::PointingHandCursor);
    if (parent) {
        m_glowView = new AlbumArtGlowView(this, parent);
        m_glowView->stackUnder(this);
        // Made after this view, so just above it (and below the siblings made later).
        m_badgeView = new AlbumArtBadgeView(this, parent);
    }
    for (auto signal : {&MusicManager::albumArtChanged, &MusicManager::usingAppIconForArtworkChanged,
                        &MusicManager::songTitleChanged})
        connect(&m_music, signal, this, &AlbumArtView::refreshArtwork);
    connect(&m_music, &MusicManager::usingAppIconForArtworkChanged, this, [this] { refreshBadgeTarget(isVisible()); });
    // Paused, the artwork shrinks under its veil and the glow dims; playing again, back:
    // with the spring the change comes in, not at once.
    connect(&m_music, &MusicManager::isPlayingChanged, this, [this] {
        const QList<double> target{m_music.isPlaying() ? 1.0 : 0.0};
        if (isVisible())
            m_playing->animateTo(target, NowPlayingSource::playbackSpring);
        else
            m_playing->jumpTo(target);
    });
    connect(m_playing, &Spring::valuesChanged, this, &AlbumArtView::redraw);
    m_prefs.observe(PreferenceKeys::lightingEffect, this, [this](bool) { redraw(); }, false);
    m_prefs.observe(PreferenceKeys::cornerRadiusScaling, this, [this](bool) {
        m_glowStale = true;
        redraw();
    }, false);
    connect(m_badgePresence, &Spring::valuesChanged, this, &AlbumArtView::redrawBadge);
    refreshBadgeTarget(false);
    refreshArtwork();
}

AlbumArtView::~AlbumArtView()
{
    delete m_glowView.data();
    delete m_badgeView.data();
}

AlbumArtLook AlbumArtView::look() const
{
    const auto lookWhen = [this](bool playing) {
        return albumArtLook(playing, m_prefs.value(PreferenceKeys::cornerRadiusScaling),
                            m_prefs.value(PreferenceKeys::lightingEffect), m_islandOpen && m_islandOpen(),
                            m_music.usingAppIconForArtwork());
    };
    const double t = m_playing->value(0);
    if (t == 0 || t == 1)
        return lookWhen(t == 1);
    // Between the two looks, where the spring stands; opacities stay within what they can be.
    const AlbumArtLook paused = lookWhen(false);
    AlbumArtLook look = lookWhen(true);
    const auto mix = [t](double a, double b) { return a + (b - a) * t; };
    look.scale = mix(paused.scale, look.scale);
    look.veilOpacity = std::clamp(mix(paused.veilOpacity, look.veilOpacity), 0.0, 1.0);
    look.glowOpacity = std::clamp(mix(paused.glowOpacity, look.glowOpacity), 0.0, 1.0);
    return look;
}

double AlbumArtView::playingPresence() const
{
    return m_playing->value(0);
}

QRectF AlbumArtView::artworkRect() const
{
    const QRectF inner = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    const double side = std::max(0.0, std::min(inner.width(), inner.height()));
    return QRectF(inner.center().x() - side / 2, inner.center().y() - side / 2, side, side);
}

QRect AlbumArtView::artworkGlobalRect() const
{
    const QRect local = artworkRect().toAlignedRect();
    return QRect(mapToGlobal(local.topLeft()), local.size());
}

QRectF AlbumArtView::drawnArtworkRect() const
{
    const QRectF square = artworkRect();
    const double scale = look().scale;
    const QSizeF size = square.size() * scale;
    return QRectF(square.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

void AlbumArtView::setArtworkHidden(bool hidden)
{
    if (hidden == m_artworkHidden)
        return;
    m_artworkHidden = hidden;
    update();
}

double AlbumArtView::badgePresence() const
{
    return m_badgePresence->value(0);
}

bool AlbumArtView::isBadgeMoving() const
{
    return m_badgePresence->isMoving();
}

void AlbumArtView::setGlowClip(const QPainterPath &path, QWidget *frame)
{
    if (path == m_glowClip && frame == m_glowClipFrame)
        return;
    m_glowClip = path;
    m_glowClipFrame = frame;
    if (m_glowView)
        m_glowView->update();
}

void AlbumArtView::islandStateChanged()
{
    refreshBadgeTarget(isVisible());
    redrawBadge();
}

void AlbumArtView::refreshBadgeTarget(bool animated)
{
    // The badge scales in from nothing about its centre while it fades in, and back out.
    m_badgeTarget = look().badge;
    const QList<double> target{m_badgeTarget ? 1.0 : 0.0};
    if (!animated)
        m_badgePresence->jumpTo(target);
    else if (m_badgePresence->value(0) != target.first() || m_badgePresence->isMoving())
        m_badgePresence->animateTo(target, m_badgeTarget ? kBadgeInSpring : kBadgeOutSpring);
}

void AlbumArtView::redrawBadge()
{
    if (m_badgeView)
        m_badgeView->update();
    else
        update();
}

void AlbumArtView::redraw()
{
    update();
    if (m_badgeView) {
        m_badgeView->setVisible(isVisible());
        m_badgeView->update();
    }
    if (!m_glowView)
        return;
    const AlbumArtLook look = this->look();
    // A glow that cannot be seen costs no drawing at all.
    m_glowView->setVisible(isVisible() && look.glow && look.glowOpacity > 0);
    m_glowView->update();
}

void AlbumArtView::refreshArtwork()
{
    m_glowStale = true;
    m_badgeStale = true;
    redraw();
}

const AlbumArtSoftLayer &AlbumArtView::glowLayer()
{
    const double side = artworkRect().width();
    if (m_glowStale || m_glow.frame.width() <= 0 || !qFuzzyCompare(m_glow.frame.width(), 1.5 * side + 6 * kGlowSigma)) {
        m_glow = albumArtGlowLayer(m_music.albumArt(), side, look().cornerRadius);
        m_glowStale = false;
    }
    return m_glow;
}

void AlbumArtView::placeLayers()
{
    if (m_badgeView) {
        // The badge reaches past the view's square at the bottom and trailing sides; a little
        // more room holds the overshoot of its spring.
        const int spill = int(std::ceil(badgeOffset));
        m_badgeView->setGeometry(geometry().adjusted(0, 0, spill, spill));
    }
    if (!m_glowView)
        return;
    // Wide enough for the glow's whole soft edge around the artwork's square.
    const double side = artworkRect().width();
    const double half = 0.75 * side + 3 * kGlowSigma;
    const QPointF centre = QPointF(pos()) + artworkRect().center();
    m_glowView->setGeometry(QRectF(centre.x() - half, centre.y() - half, 2 * half, 2 * half).toAlignedRect());
    m_glowView->stackUnder(this);
}

void AlbumArtView::resizeEvent(QResizeEvent *)
{
    placeLayers();
    emit artworkGeometryChanged(artworkGlobalRect());
}

void AlbumArtView::moveEvent(QMoveEvent *)
{
    placeLayers();
    emit artworkGeometryChanged(artworkGlobalRect());
}

void AlbumArtView::showEvent(QShowEvent *)
{
    redraw();
}

void AlbumArtView::hideEvent(QHideEvent *)
{
    if (m_glowView)
        m_glowView->hide();
    if (m_badgeView)
        m_badgeView->hide();
    // Out of sight the badge stands where it ends, with nothing left moving.
    refreshBadgeTarget(false);
    m_playing->jumpTo({m_music.isPlaying() ? 1.0 : 0.0});
}

void AlbumArtView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && artworkRect().contains(event->position()))
        m_music.openMusicApp();
}

void AlbumArtView::paintEvent(QPaintEvent *)
{
    const AlbumArtLook look = this->look();
    const QRectF square = artworkRect();
    if (square.isEmpty())
        return;
    const QImage art = m_music.albumArt();
    const double r = look.cornerRadius;
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);

    // 1. The glow: drawn by the sibling below when there is one, else here within the view.
    if (!m_glowView && look.glow && look.glowOpacity > 0) {
        const AlbumArtSoftLayer &glow = glowLayer();
        if (!glow.image.isNull()) {
            p.setOpacity(look.glowOpacity);
            p.drawImage(glow.frame.translated(square.topLeft()), glow.image);
            p.setOpacity(1);
        }
    }

    // 2. The artwork, shrunk about the centre while paused.
    if (!art.isNull() && !m_artworkHidden) {
        p.save();
        p.translate(square.center());
        p.scale(look.scale, look.scale);
        p.translate(-square.center());
        QPainterPath rounded;
        rounded.addRoundedRect(square, r, r);
        p.setClipPath(rounded);
        p.drawImage(square, art);
        p.restore();
    }

    // 3. The badge and the veil: drawn by the sibling above when there is one, else here,
    // the badge past the artwork's corner as far as the view reaches.
    if (!m_badgeView)
        paintBadgeAndVeil(p, look, std::min(badgeOffset, inset));
}

void AlbumArtView::paintBadgeAndVeil(QPainter &p, const AlbumArtLook &look, double reach)
{
    const QRectF square = artworkRect();
    // The badge shrinks with the artwork about its centre while paused.
    p.save();
    p.translate(square.center());
    p.scale(look.scale, look.scale);
    p.translate(-square.center());
    if (look.badge && std::exchange(m_badgeStale, false)) {
        // The playing application's icon; the desktop's music application when none is known;
        // the generic application icon when that application is not installed here.
        const QString id = m_music.bundleIdentifier().value_or(pelmora::peers::musicApplicationId);
        InstalledApplications *applications = m_music.applications();
        const std::optional<QImage> icon = applications ? applications->appIconImage(id) : std::nullopt;
        // No image is only for an application not installed here: the generic icon.
        m_badge = icon ? *icon : genericAppIcon().pixmap(QSize(256, 256)).toImage();
        if (applications && !std::exchange(m_watchingApplications, true)) {
            // An application installed while the island runs shows its own icon at once.
            applications->watchInstalledApplications(this, [this] {
                m_badgeStale = true;
                redrawBadge();
            });
        }
    }
    const double presence = m_badgePresence->value(0);
    if (presence > 0 && !m_badge.isNull()) {
        const QRectF badge(square.right() - badgeSide + reach, square.bottom() - badgeSide + reach, badgeSide, badgeSide);
        const QSizeF fitted = QSizeF(m_badge.size()).scaled(badge.size(), Qt::KeepAspectRatio);
        const double scale = std::max(presence, 0.00001);
        p.setOpacity(std::min(presence, 1.0));
        p.translate(badge.center());
        p.scale(scale, scale);
        p.drawImage(QRectF(-fitted.width() / 2, -fitted.height() / 2, fitted.width(), fitted.height()), m_badge);
    }
    p.restore();

    // The veil over the paused artwork and its badge, blurred: its soft edge spreads past the
    // artwork, as far as this view's square.
    if (look.veilOpacity > 0) {
        if (m_veil.frame.width() <= 0 || !qFuzzyCompare(m_veil.frame.width(), square.width() + 6 * kVeilSigma))
            m_veil = albumArtVeilLayer(square.width());
        p.save();
        p.setClipRect(rect(), Qt::IntersectClip);
        p.setOpacity(look.veilOpacity);
        p.drawImage(m_veil.frame.translated(square.topLeft()), m_veil.image);
        p.restore();
    }
}
