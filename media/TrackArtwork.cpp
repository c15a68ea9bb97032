#include "media/TrackArtwork.h"

#include "core/PreferenceKeys.h"
#include "core/Symbols.h"
#include "media/AverageColor.h"
#include "platform/PreferenceStore.h"

#include <QBuffer>
#include <QFutureWatcher>
#include <QtConcurrent>

namespace {

QImage placeholderAlbumArt()
{
    static const QImage image = [] {
        QImage art = symbolIcon(QStringLiteral("heart.fill")).pixmap(128, 128).toImage();
        art.setText(QStringLiteral("Description"), QStringLiteral("Album Art"));
        return art;
    }();
    return image;
}

QByteArray encodedPng(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

TrackArtwork::TrackArtwork(pelmora::PreferenceStore *preferences, AppIcon appIcon, QObject *parent)
    : QObject(parent), m_preferences(preferences), m_appIcon(std::move(appIcon))
{
    const PlaybackState fresh = PlaybackState::initial({});
    m_lastTitle = fresh.title;
    m_lastArtist = fresh.artist;
    m_lastAlbum = fresh.album;
    // The placeholder is drawn from a themed icon: made when first asked for (albumArt()),
    // not by every start, which shows no artwork until the island opens.
}

QImage TrackArtwork::albumArt() const
{
    resolvePendingIcon();
    return m_albumArt.isNull() ? placeholderAlbumArt() : m_albumArt;
}

bool TrackArtwork::usingAppIconForArtwork() const
{
    resolvePendingIcon();
    return m_usingAppIconForArtwork;
}

QColor TrackArtwork::avgColor() const
{
    // Does not look the icon up: the colour follows the image once that is read (the closed
    // island asks for the colour on every layout, playing or not).
    return m_avgColor;
}

void TrackArtwork::resolvePendingIcon() const
{
    m_asked = true;
    if (!m_pendingIcon)
        return;
    // What the reader sees is what it would have seen had the icon been looked up at once;
    // the signals it sends go to the others.
    auto *self = const_cast<TrackArtwork *>(this);
    self->useAppIcon(*std::exchange(self->m_pendingIcon, std::nullopt));
}

bool TrackArtwork::apply(const PlaybackState &s)
{
    const bool trackChanged = s.title != m_lastTitle || s.artist != m_lastArtist || s.album != m_lastAlbum
                           || !m_lastBundleIdentifier || *m_lastBundleIdentifier != s.bundleIdentifier;
    bool handled = false;
    if (!s.artwork) {
        if (trackChanged) {
            useAppIcon(s.bundleIdentifier);
            handled = true;
        }
    } else if (!m_artworkData || *m_artworkData != *s.artwork) {
        decode(*s.artwork);
        handled = true;
    } else if (trackChanged) {
        // The same bytes under a new track: the new artwork is still on its way.
        handled = true;
    }
    if (!handled)
        return false;
    m_artworkData = s.artwork;
    // The track is remembered with the bytes it was handled with, including a new track that
    // still carries the previous bytes: otherwise every later state of that track (a seek, a
    // pause) would flip and look the lyrics up again. Its own artwork, when it comes, differs
    // and is handled then.
    m_lastTitle = s.title;
    m_lastArtist = s.artist;
    m_lastAlbum = s.album;
    m_lastBundleIdentifier = s.bundleIdentifier;
    return true;
}

void TrackArtwork::useAppIcon(const QString &bundleIdentifier)
{
    m_pendingIcon.reset();
    if (!bundleIdentifier.isEmpty() && !m_asked) {
        ++m_decode; // a decode still under way is older than the icon
        m_pendingIcon = bundleIdentifier;
        return;
    }
    if (bundleIdentifier.isEmpty()) {
        // No application at all (every player has gone): the last one's icon would say
        // something still plays there.
        ++m_decode;
        if (m_usingAppIconForArtwork) {
            m_usingAppIconForArtwork = false;
            emit usingAppIconForArtworkChanged();
        }
        if (!m_albumArt.isNull())
            show({}, {});
        return;
    }
    const std::optional<QImage> icon = m_appIcon ? m_appIcon(bundleIdentifier) : std::nullopt;
    if (!icon)
        return;
    ++m_decode; // a decode still under way is older than the icon
    if (!m_usingAppIconForArtwork) {
        m_usingAppIconForArtwork = true;
        emit usingAppIconForArtworkChanged();
    }
    show(*icon, {});
}

void TrackArtwork::show(const QImage &image, const QByteArray &encoded)
{
    const quint64 shown = ++m_shown;
    m_albumArt = image;
    emit albumArtChanged();
    if (!m_preferences || !m_preferences->value(PreferenceKeys::coloredSpectrogram))
        return;
    averageColor(encoded.isEmpty() ? encodedPng(albumArt()) : encoded, this, [this, shown](std::optional<QColor> color) {
        if (shown != m_shown)
            return; // the colour of artwork that is no longer shown
        const QColor next = color.value_or(QColor(Qt::white));
        if (next != m_avgColor) {
            m_avgColor = next;
            emit avgColorChanged();
        }
    });
}

void TrackArtwork::decode(const QByteArray &bytes)
{
    const quint64 decode = ++m_decode;
    m_pendingIcon.reset();
    const quint64 shownAtStart = m_shown;
    auto *watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, decode, shownAtStart, bytes] {
        watcher->deleteLater();
        const QImage image = watcher->result();
        // Undecodable bytes change nothing, not even an older decode still under way. An
        // older decode is dropped once a newer image (decoded artwork or the icon) is shown.
        if (image.isNull() || (decode != m_decode && shownAtStart != m_shown))
            return;
        if (m_usingAppIconForArtwork) {
            m_usingAppIconForArtwork = false;
            emit usingAppIconForArtworkChanged();
        }
        show(image, bytes);
    });
    watcher->setFuture(QtConcurrent::run([bytes] { return QImage::fromData(bytes); }));
}
