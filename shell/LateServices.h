#pragma once

// Stand-ins for services that start-up makes only after the island's first paint (they
// open the session bus, which the closed island does not need): the models that hold them
// from the start ask through these, and the questions asked before the service exists wait,
// in order, until the composition root sets it.

#include "indicators/AccessibilityTrust.h"
#include "indicators/MediaKeyControl.h"
#include "island/SettingsPresenter.h"
#include "media/MediaControllerProtocol.h"

#include <QList>
#include <QPointer>

#include <functional>

template<class Service>
class LateService {
public:
    // None (at quit, perhaps before the service was ever made): what waits is dropped, as
    // there is nothing left to ask.
    void setTarget(Service *target)
    {
        m_target = target;
        const QList<std::function<void()>> waiting = std::exchange(m_waiting, {});
        if (!target)
            return;
        for (const auto &ask : waiting)
            ask();
    }

protected:
    // Runs `ask` on the service now, or once it is there.
    void forward(std::function<void(Service &)> ask)
    {
        if (m_target)
            ask(*m_target);
        else
            m_waiting.append([this, ask = std::move(ask)] { ask(*m_target); });
    }

private:
    Service *m_target = nullptr;
    QList<std::function<void()>> m_waiting;
};

// The helper service's trust answers, for the coordinator.
class LateTrust final : public AccessibilityTrust, public LateService<AccessibilityTrust> {
public:
    void isAccessibilityAuthorized(std::function<void(TrustAnswer)> done) override
    {
        forward([done = std::move(done)](AccessibilityTrust &trust) mutable {
            trust.isAccessibilityAuthorized(std::move(done));
        });
    }
    void ensureAccessibilityAuthorization(bool promptIfNeeded, std::function<void(TrustAnswer)> done) override
    {
        forward([promptIfNeeded, done = std::move(done)](AccessibilityTrust &trust) mutable {
            trust.ensureAccessibilityAuthorization(promptIfNeeded, std::move(done));
        });
    }
};

// The media-key interceptor, for the coordinator: it arms once trust is answered, which
// needs the helper service; the volume model it works with reaches the sound server. Both
// come after the first paint, and so does the interceptor. Starts and stops asked before
// then are carried out in order.
class LateMediaKeys final : public MediaKeyControl, public LateService<MediaKeyControl> {
public:
    void start(bool promptIfNeeded) override
    {
        forward([promptIfNeeded](MediaKeyControl &keys) { keys.start(promptIfNeeded); });
    }
    void stop() override
    {
        forward([](MediaKeyControl &keys) { keys.stop(); });
    }
};

// The peers' players on the session bus, for the music model. A question whose context
// went while it waited is dropped, as the players drop one whose context goes.
class LatePeerPlayers final : public PeerPlayers, public LateService<PeerPlayers> {
public:
    void readVolume(const QString &applicationId, const QObject *context,
                    std::function<void(std::optional<int> percent)> done) override
    {
        forward([applicationId, context = QPointer<const QObject>(context), done = std::move(done)](PeerPlayers &players) {
            if (context)
                players.readVolume(applicationId, context, done);
        });
    }
    void embeddedLyrics(const QObject *context, std::function<void(std::optional<QString> lyrics)> done) override
    {
        forward([context = QPointer<const QObject>(context), done = std::move(done)](PeerPlayers &players) {
            if (context)
                players.embeddedLyrics(context, done);
        });
    }
};

// The settings window, made once the island shows: a "设置" chosen before then opens it as
// soon as it is there.
class LateSettings final : public SettingsPresenter, public LateService<SettingsPresenter> {
public:
    void showWindow() override
    {
        forward([](SettingsPresenter &settings) { settings.showWindow(); });
    }
};
