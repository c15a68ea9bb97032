#pragma once

#include "media/PlaybackState.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace pelmora {
class PreferenceStore;
}

// The artwork of the track that plays, as the player shows it: the source's bytes decoded off
// the GUI thread, or the playing application's icon when a track comes without artwork, and
// the image's average colour for the spectrogram. It remembers the track it last handled, so
// that every later state of the same track (a seek, a pause) keeps the artwork it has.
// Only the newest shown image and its colour stay: a decode or a colour that finishes after a
// newer image is shown is dropped. GUI thread only.
class TrackArtwork final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QImage albumArt READ albumArt NOTIFY albumArtChanged)
    Q_PROPERTY(bool usingAppIconForArtwork READ usingAppIconForArtwork NOTIFY usingAppIconForArtworkChanged)
    Q_PROPERTY(QColor avgColor READ avgColor NOTIFY avgColorChanged)

public:
    // The icon of an installed application by desktop-entry id; none when there is none.
    using AppIcon = std::function<std::optional<QImage>(const QString &)>;

    // `preferences` says whether the average colour is wanted (`coloredSpectrogram`); none:
    // it is not. `appIcon` none: no application has an icon.
    explicit TrackArtwork(pelmora::PreferenceStore *preferences, AppIcon appIcon = {}, QObject *parent = nullptr);

    // Takes the artwork of a published state. True when the state brought another track or
    // other artwork bytes (the track is then remembered with them): the model flips the
    // artwork, peeks and looks the lyrics up. A state without artwork shows the application's
    // icon only for another track; the same bytes under another track are kept until its own
    // artwork comes.
    bool apply(const PlaybackState &state);

    // A placeholder until the first track's artwork or icon. Until the artwork is first asked
    // for, an application's icon is only remembered: looking it up loads the desktop's
    // application catalogue, which a start that shows no artwork does without.
    QImage albumArt() const;
    bool usingAppIconForArtwork() const;
    // White when the colour is off or the image gives none; an icon not yet looked up has
    // none yet.
    QColor avgColor() const;

signals:
    void albumArtChanged();
    void usingAppIconForArtworkChanged();
    void avgColorChanged();

private:
    void decode(const QByteArray &bytes);
    void useAppIcon(const QString &bundleIdentifier);
    // Looks up the remembered icon, once the artwork is wanted.
    void resolvePendingIcon() const;
    // `image` none: the placeholder.
    void show(const QImage &image, const QByteArray &encoded);

    pelmora::PreferenceStore *m_preferences;
    AppIcon m_appIcon;

    QImage m_albumArt; // none: the placeholder
    mutable bool m_asked = false; // whether the artwork was ever read
    std::optional<QString> m_pendingIcon; // the application whose icon is yet to be looked up
    bool m_usingAppIconForArtwork = false;
    QColor m_avgColor = Qt::white;

    // The remembered track and the bytes it was handled with.
    std::optional<QByteArray> m_artworkData;
    QString m_lastTitle;
    QString m_lastArtist;
    QString m_lastAlbum;
    std::optional<QString> m_lastBundleIdentifier;

    quint64 m_decode = 0; // the newest decode started (the icon counts as one)
    quint64 m_shown = 0;  // the image in albumArt, for its average colour
};
