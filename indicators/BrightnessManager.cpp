#include "indicators/BrightnessManager.h"

#include "core/SneakPeekPresenter.h"
#include "core/PreferenceKeys.h"
#include "indicators/QueuedPublish.h"
#include "indicators/SneakPeekDuration.h"
#include "platform/Diagnostics.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

// Where a press from `current` goes on a device of `steps` steps above off. It moves the
// device at least one step its way: with few steps (a keyboard light of 2 or 3, a panel of
// 7) the plain change would round back to where the device is. The level is one the device
// has, so the bar shows what the device shows. Without steps, the plain change.
double stepTarget(double current, double delta, std::optional<std::uint32_t> steps)
{
    const double target = std::clamp(current + delta, 0.0, 1.0);
    if (!steps || *steps == 0 || delta == 0)
        return target;
    const double max = double(*steps);
    const double from = std::round(std::clamp(current, 0.0, 1.0) * max);
    double to = std::round(target * max);
    if (to == from)
        to = from + (delta > 0 ? 1 : -1);
    return std::clamp(to, 0.0, max) / max;
}

} // namespace

HelperLevelManager::HelperLevelManager(Device device, Collaborators collaborators, QObject *parent)
    : QObject(parent), m_c(collaborators), m_device(device)
{
    QMetaObject::invokeMethod(this, &HelperLevelManager::refresh, Qt::QueuedConnection);
}

HelperLevelManager::~HelperLevelManager() = default;

void HelperLevelManager::refresh()
{
    QPointer<HelperLevelManager> self(this);
    read([self](std::optional<double> level) {
        if (!self)
            return;
        if (level) {
            self->setPresent(true);
            self->publish(*level);
        } else {
            self->checkPresence([] {});
        }
    });
}

void HelperLevelManager::checkPresence(std::function<void()> done)
{
    QPointer<HelperLevelManager> self(this);
    auto answered = [self, done = std::move(done)](std::optional<bool> present) {
        if (!self)
            return;
        // A failed call says nothing about the device.
        if (present)
            self->setPresent(*present);
        done();
    };
    if (m_device == Device::screen)
        m_c.client->screenBrightnessAvailable(std::move(answered));
    else
        m_c.client->keyboardBrightnessAvailable(std::move(answered));
}

void HelperLevelManager::whenPresenceKnown(std::function<void()> done)
{
    if (m_present)
        done();
    else
        checkPresence(std::move(done));
}

void HelperLevelManager::setPresent(bool present)
{
    if (m_present == present)
        return;
    m_present = present;
    if (!present) {
        m_pendingSteps.clear();
        m_lastStepTarget.reset();
        if (!m_saidAbsent) {
            m_saidAbsent = true;
            pelmora::diag::warning(m_device == Device::screen
                                       ? QStringLiteral("No screen backlight: the brightness keys are left to the desktop")
                                       : QStringLiteral("No keyboard backlight: its keys are left to the desktop"));
        }
    }
    emit presenceChanged(present);
}

void HelperLevelManager::adjust(double delta)
{
    // Steps wait behind one another: a press while an earlier one still waits for the
    // helper would otherwise read the level from before that step and land on the same
    // target, and fast presses would not all count.
    if (isAbsent())
        return;
    m_pendingSteps.push_back(delta);
    if (!m_stepping)
        nextStep();
}

void HelperLevelManager::nextStep()
{
    if (m_pendingSteps.empty()) {
        m_stepping = false;
        return;
    }
    m_stepping = true;
    const double delta = m_pendingSteps.front();
    m_pendingSteps.pop_front();
    QPointer<HelperLevelManager> self(this);
    read([self, delta](std::optional<double> level) {
        if (!self)
            return;
        if (level) {
            self->setPresent(true);
            self->step(delta, level);
            return;
        }
        // No level: without the device there is nothing to step and no bar to show at 0 %;
        // a read that merely failed steps from the last known level.
        self->checkPresence([self, delta] {
            if (!self)
                return;
            if (self->isAbsent())
                self->m_stepping = false;
            else
                self->step(delta, std::nullopt);
        });
    });
}

void HelperLevelManager::step(double delta, std::optional<double> level)
{
    // A step right behind another starts from what that one set, whatever the read
    // says: the helper may report the level before the hardware has taken it.
    const double current = m_lastStepTarget ? *m_lastStepTarget : level.value_or(m_rawBrightness);
    QPointer<HelperLevelManager> self(this);
    readSteps([self, current, delta](std::optional<std::uint32_t> steps) {
        if (!self)
            return;
        const double target = stepTarget(current, delta, steps);
        self->write(target, [self, target](bool done) {
            if (!self)
                return;
            self->settle(target, done);
            self->showSneakPeek(target);
            self->m_lastStepTarget = self->m_pendingSteps.empty() || !done ? std::nullopt : std::optional(target);
            self->nextStep();
        });
    });
}

void HelperLevelManager::readSteps(std::function<void(std::optional<std::uint32_t>)> done)
{
    if (m_device == Device::screen)
        m_c.client->screenBrightnessSteps(std::move(done));
    else
        m_c.client->keyboardBrightnessSteps(std::move(done));
}

void HelperLevelManager::read(std::function<void(std::optional<double>)> done)
{
    if (m_device == Device::screen)
        m_c.client->currentScreenBrightness(std::move(done));
    else
        m_c.client->currentKeyboardBrightness(std::move(done));
}

void HelperLevelManager::write(double level, std::function<void(bool)> done)
{
    if (m_device == Device::screen)
        m_c.client->setScreenBrightness(level, std::move(done));
    else
        m_c.client->setKeyboardBrightness(level, std::move(done));
}

void HelperLevelManager::settle(double level, bool done)
{
    if (done)
        publish(level);
    else
        QMetaObject::invokeMethod(this, &HelperLevelManager::refresh, Qt::QueuedConnection);
}

void HelperLevelManager::publish(double level)
{
    publishLaterIfChanged(this, &HelperLevelManager::m_rawBrightness, level, &HelperLevelManager::rawBrightnessChanged);
}

void HelperLevelManager::showSneakPeek(double level)
{
    if (!m_c.coordinator || !m_c.preferences || !m_c.preferences->value(PreferenceKeys::hudReplacement))
        return;
    m_c.coordinator->setSneakPeekDuration(kSneakPeekSeconds);
    m_c.coordinator->toggleSneakPeek(true,
                                     m_device == Device::screen ? SneakContentType::brightness
                                                                : SneakContentType::backlight,
                                     kSneakPeekSeconds, level, QString());
}

// --- BrightnessManager ----------------------------------------------------------

BrightnessManager::BrightnessManager(Collaborators collaborators, QObject *parent)
    : HelperLevelManager(Device::screen, collaborators, parent)
{
}

BrightnessManager::~BrightnessManager() = default;

void BrightnessManager::setBrightness(double level)
{
    QPointer<BrightnessManager> self(this);
    readSteps([self, level](std::optional<std::uint32_t> steps) {
        if (!self)
            return;
        // A screen of few steps rounds the level to one of them: that one is published, and
        // shown where it is not the one the bar asked for.
        const double target =
            steps && *steps > 0 ? std::round(std::clamp(level, 0.0, 1.0) * double(*steps)) / double(*steps) : level;
        self->write(target, [self, level, target](bool done) {
            if (!self)
                return;
            self->settle(target, done);
            if (done && target != level)
                self->showSneakPeek(target);
        });
    });
}

// --- KeyboardBacklightManager -----------------------------------------------------

KeyboardBacklightManager::KeyboardBacklightManager(Collaborators collaborators, QObject *parent)
    : HelperLevelManager(Device::keyboard, collaborators, parent)
{
}

KeyboardBacklightManager::~KeyboardBacklightManager() = default;

