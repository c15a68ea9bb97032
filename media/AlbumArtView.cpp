#include "media/AlbumArtView.h"

#include "core/PreferenceKeys.h"
#include "media/AppIcons.h"
#include "media/MusicManager.h"
#include "platform/PeerApplications.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

// A box blur of the image in place, `passes` times (three passes come close to a Gaussian).
void boxBlur(QImage &image, int radius, int passes)
{
    const int w = image.width();
    const int h = image.height();
    QImage source = image;
    for (int pass = 0; pass < passes; ++pass) {
        for (int horizontal = 0; horizontal < 2; ++horizontal) {
            source = image;
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    int r = 0, g = 0, b = 0, a = 0, n = 0;
                    for (int d = -radius; d <= radius; ++d) {
                        const int sx = horizontal ? std::clamp(x + d, 0, w - 1) : x;
                        const int sy = horizontal ? y : std::clamp(y + d, 0, h - 1);
                        const QRgb px = source.pixel(sx, sy);
                        r += qRed(px);
                        g += qGreen(px);
                        b += qBlue(px);
                        a += qAlpha(px);
                        ++n;
                    }
                    image.setPixel(x, y, qRgba(r / n, g / n, b / n, a / n));
                }
            }
        }
    }
}

} // namespace

QImage albumArtGlowImage(const QImage &artwork)
{
    if (artwork.isNull())
        return {};
    QImage small = artwork.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                       .scaled(24, 24, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    boxBlur(small, 2, 2);
    return small;
}

AlbumArtView::AlbumArtView(MusicManager &music, pelmora::PreferenceStore &prefs, std::function<bool()> islandOpen,
                           QWidget *parent)
    : QWidget(parent), m_music(music), m_prefs(prefs), m_islandOpen(std::move(islandOpen))
{
    setCursor(Qt::PointingHandCursor);
    for (auto signal : {&MusicManager::albumArtChanged, &MusicManager::usingAppIconForArtworkChanged,
                        &MusicManager::songTitleChanged})
        connect(&m_music, signal, this, &AlbumArtView::refreshArtwork);
    connect(&m_music, &MusicManager::isPlayingChanged, this, qOverload<>(&QWidget::update));
    for (const auto *key : {&PreferenceKeys::lightingEffect, &PreferenceKeys::cornerRadiusScaling})
        m_prefs.observe(*key, this, [this](bool) { update(); }, false);
    refreshArtwork();
}

AlbumArtLook AlbumArtView::look() const
{
    return albumArtLook(m_music.isPlaying(), m_prefs.value(PreferenceKeys::cornerRadiusScaling),
                        m_prefs.value(PreferenceKeys::lightingEffect), m_islandOpen && m_islandOpen(),
                        m_music.usingAppIconForArtwork());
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

void AlbumArtView::islandStateChanged()
{
    update();
}

void AlbumArtView::refreshArtwork()
{
    m_glow = albumArtGlowImage(m_music.albumArt());
    m_badgeStale = true;
    update();
}

void AlbumArtView::resizeEvent(QResizeEvent *)
{
    emit artworkGeometryChanged(artworkGlobalRect());
}

void AlbumArtView::moveEvent(QMoveEvent *)
{
    emit artworkGeometryChanged(artworkGlobalRect());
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

    const auto rounded = [r](const QRectF &frame) {
        QPainterPath path;
        path.addRoundedRect(frame, r, r);
        return path;
    };

    // 1. The glow, stretched and turned about the artwork's centre.
    if (look.glow && look.glowOpacity > 0 && !m_glow.isNull()) {
        p.save();
        p.setOpacity(look.glowOpacity);
        p.translate(square.center());
        p.rotate(92);
        p.scale(1.3, 1.4);
        const QRectF frame(-square.width() / 2, -square.height() / 2, square.width(), square.height());
        p.setClipPath(rounded(frame));
        p.drawImage(frame, m_glow);
        p.restore();
    }

    // 2. The artwork and its badge, shrunk about the centre while paused.
    p.save();
    p.translate(square.center());
    p.scale(look.scale, look.scale);
    p.translate(-square.center());
    if (!art.isNull() && !m_artworkHidden) {
        p.save();
        p.setClipPath(rounded(square));
        p.drawImage(square, art);
        p.restore();
    }
    if (look.badge && std::exchange(m_badgeStale, false)) {
        // The playing application's icon; the desktop's music application when none is known;
        // the generic application icon when that application is not installed here.
        const QString id = m_music.bundleIdentifier().value_or(pelmora::peers::musicApplicationId);
        const std::optional<QImage> icon = appIconImage(id);
        m_badge = icon ? *icon : appIcon(id).pixmap(QSize(256, 256)).toImage();
        if (!std::exchange(m_watchingApplications, true)) {
            // An application installed while the island runs shows its own icon at once.
            watchInstalledApplications(this, [this] {
                m_badgeStale = true;
                update();
            });
        }
    }
    if (look.badge && !m_badge.isNull()) {
        // Past the artwork's corner, as far as the view reaches.
        const double reach = std::min(badgeOffset, inset);
        const QRectF badge(square.right() - badgeSide + reach, square.bottom() - badgeSide + reach, badgeSide, badgeSide);
        const QSizeF fitted = QSizeF(m_badge.size()).scaled(badge.size(), Qt::KeepAspectRatio);
        p.drawImage(QRectF(badge.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted), m_badge);
    }
    p.restore();

    // 3. The veil over the paused artwork; its soft edge follows the artwork's corners.
    if (look.veilOpacity > 0) {
        p.setOpacity(look.veilOpacity);
        p.fillPath(rounded(square), Qt::black);
    }
}
