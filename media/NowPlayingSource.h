#pragma once

#include "core/Spring.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QString>

#include <optional>

// The now-playing model, as far as the island needs it.
class NowPlayingSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // What follows a change between playing and paused animates with: the music model's
    // 0.5 s spring, critically damped, so that the artwork never shrinks past its paused size.
    static constexpr Spring::Parameters playbackSpring{0.5, 1.0};
    // The desktop-entry id of the application whose player is followed; none before
    // anything played.
    virtual std::optional<QString> bundleIdentifier() const = 0;
    // Asks the active source for fresh state (the island just opened).
    virtual void forceUpdate() = 0;
    virtual bool isPlaying() const = 0;
    // Nothing has played for a while: the player has nothing to show.
    virtual bool isPlayerIdle() const = 0;
    // The track as the closed island shows it.
    virtual QString songTitle() const = 0;
    virtual QString artistName() const = 0;
    virtual QImage albumArt() const = 0;
    virtual QColor avgColor() const = 0;

signals:
    void bundleIdentifierChanged();
    void playbackChanged();
    // The title, the artist, the artwork or its colour changed.
    void trackChanged();
};
