#pragma once

#include "media/MediaControllerProtocol.h"

#include <QStringList>

#include <memory>

// A media source a test plays by hand: publish() hands the model a state, and every
// command lands in `log` as "<name> <command> [argument]" ("2 seek 12.5"), in one list that
// the test can share among several controllers and that outlives each of them.
class FakeMediaController final : public MediaControllerProtocol {
public:
    explicit FakeMediaController(QString name, std::shared_ptr<QStringList> log = std::make_shared<QStringList>(),
                                 PlaybackState initial = PlaybackState::initial({}))
        : m_name(std::move(name)), log(std::move(log)), state(std::move(initial))
    {
    }

    // Assigns a state as a source does: the new record, then the signal.
    void publish(const PlaybackState &next)
    {
        state = next;
        emit playbackStateChanged(state);
    }

    PlaybackState playbackState() const override { return state; }
    bool supportsVolumeControl() const override { return volumeControl; }
    bool supportsFavorite() const override { return favorite; }
    bool isActive() const override { return active; }

    void setFavorite(bool value, std::function<void()> done) override
    {
        record(QStringLiteral("setFavorite"), value ? QStringLiteral("true") : QStringLiteral("false"));
        if (done)
            done();
    }
    void seek(double seconds) override { record(QStringLiteral("seek"), QString::number(seconds)); }
    void nextTrack() override { record(QStringLiteral("nextTrack")); }
    void previousTrack() override { record(QStringLiteral("previousTrack")); }
    void togglePlay() override { record(QStringLiteral("togglePlay")); }
    void toggleShuffle() override { record(QStringLiteral("toggleShuffle")); }
    void toggleRepeat() override { record(QStringLiteral("toggleRepeat")); }
    void setVolume(double volume) override { record(QStringLiteral("setVolume"), QString::number(volume)); }
    void updatePlaybackInfo() override { record(QStringLiteral("updatePlaybackInfo")); }

private:
    void record(const QString &command, const QString &argument = {})
    {
        log->append(m_name + u' ' + command + (argument.isEmpty() ? QString() : u' ' + argument));
    }

    QString m_name;

public:
    std::shared_ptr<QStringList> log;
    PlaybackState state;
    bool volumeControl = true;
    bool favorite = false;
    bool active = true;
};
