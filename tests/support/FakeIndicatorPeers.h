#pragma once

// Stand-ins for the indicators' peers where a test needs to hold or shape their answers:
// the helper service's brightness calls, the default sound output, the desktop's settings,
// the session's answer whether the program may take the keys.

#include "indicators/AccessibilityTrust.h"
#include "indicators/XPCHelperClient.h"
#include "platform/AudioOutput.h"
#include "platform/SystemSettings.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>

// The helper's answers for one screen and one keyboard. Answers come on a later turn of
// the event loop, as the real client's do; with `hold` they wait until the test releases
// them one by one.
class FakeBrightnessClient final : public BrightnessClient {
public:
    struct Device {
        std::optional<double> level; // none: the read fails
        bool settable = true;        // false: every set fails (and changes nothing)
        int reads = 0;
        QList<double> sets; // every level asked for, applied or not
        std::optional<bool> available; // whether the device exists; none: the question fails
        std::optional<std::uint32_t> steps; // the device's levels above 0; none: not told
    };

    void currentScreenBrightness(std::function<void(std::optional<double>)> done) override { read(screen, done); }
    void setScreenBrightness(double level, std::function<void(bool)> done) override { set(screen, level, done); }
    void currentKeyboardBrightness(std::function<void(std::optional<double>)> done) override
    {
        read(keyboard, done);
    }
    void setKeyboardBrightness(double level, std::function<void(bool)> done) override { set(keyboard, level, done); }
    void screenBrightnessAvailable(std::function<void(std::optional<bool>)> done) override
    {
        later([this, done] { done(screen.available); });
    }
    void keyboardBrightnessAvailable(std::function<void(std::optional<bool>)> done) override
    {
        later([this, done] { done(keyboard.available); });
    }

    void screenBrightnessSteps(std::function<void(std::optional<std::uint32_t>)> done) override
    {
        steps(screen, std::move(done));
    }
    void keyboardBrightnessSteps(std::function<void(std::optional<std::uint32_t>)> done) override
    {
        steps(keyboard, std::move(done));
    }

    void releaseNext() { held.takeFirst()(); }

    Device screen;
    Device keyboard;
    bool hold = false;
    QList<std::function<void()>> held;

private:
    // A device whose steps are not told answers at once, as a client that cannot ask does.
    void steps(Device &device, std::function<void(std::optional<std::uint32_t>)> done)
    {
        if (!device.steps)
            return done(std::nullopt);
        later([&device, done] { done(device.steps); });
    }
    void read(Device &device, std::function<void(std::optional<double>)> done)
    {
        ++device.reads;
        later([&device, done] { done(device.level); });
    }
    void set(Device &device, double level, std::function<void(bool)> done)
    {
        device.sets.append(level);
        later([&device, level, done] {
            // A device of few levels takes the nearest of them.
            if (device.settable)
                device.level = device.steps && *device.steps > 0
                                   ? std::round(level * double(*device.steps)) / double(*device.steps)
                                   : level;
            done(device.settable);
        });
    }
    void later(std::function<void()> answer)
    {
        if (hold)
            held.append(std::move(answer));
        else
            QMetaObject::invokeMethod(&m_context, std::move(answer), Qt::QueuedConnection);
    }

    QObject m_context;
};

// An output whose state the test sets; it records what the model writes.
class FakeAudioOutput final : public pelmora::AudioOutput {
public:
    bool hasDevice() const override { return device; }
    std::optional<float> volume() const override { return device ? std::optional(level) : std::nullopt; }
    std::optional<bool> muted() const override { return device ? std::optional(mute) : std::nullopt; }
    bool setVolume(float l) override
    {
        if (!device)
            return false;
        level = l;
        writes.append(QStringLiteral("volume %1").arg(l));
        return true;
    }
    bool setMuted(bool m) override
    {
        if (!device)
            return false;
        mute = m;
        writes.append(m ? QStringLiteral("mute") : QStringLiteral("unmute"));
        return true;
    }
    void changeElsewhere(float l)
    {
        level = l;
        emit changed();
    }

    bool device = true;
    float level = 0.5f;
    bool mute = false;
    QStringList writes;
};

// The settings pages asked for, by name.
class RecordingSettings final : public pelmora::SystemSettings {
public:
    bool open(pelmora::SettingsPane pane) override
    {
        static const char *names[] = {"sound", "displays", "keyboard", "power", "cameraPrivacy"};
        opened.append(QString::fromLatin1(names[int(pane)]));
        return available;
    }
    QStringList opened;     // asked for, opened or not
    bool available = true;  // false: the desktop has no settings program to open them
};

// Holds each trust request until the test answers it.
class FakeAccessibilityTrust final : public AccessibilityTrust {
public:
    struct Request {
        bool prompt = false;     // ensureAccessibilityAuthorization with the prompt allowed
        bool ensure = false;     // false: isAccessibilityAuthorized
        std::function<void(TrustAnswer)> done;
    };

    void isAccessibilityAuthorized(std::function<void(TrustAnswer)> done) override
    {
        requests.append({false, false, std::move(done)});
    }
    void ensureAccessibilityAuthorization(bool promptIfNeeded, std::function<void(TrustAnswer)> done) override
    {
        requests.append({promptIfNeeded, true, std::move(done)});
    }
    // Answers the oldest open request.
    void answer(TrustAnswer a)
    {
        Request r = requests.takeFirst();
        r.done(a);
    }

    QList<Request> requests;
};
