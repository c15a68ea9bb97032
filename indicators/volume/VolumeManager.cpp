#include "indicators/volume/VolumeManager.h"

#include "core/PreferenceKeys.h"
#include "core/SneakPeekPresenter.h"
#include "indicators/QueuedPublish.h"
#include "indicators/SneakPeekDuration.h"
#include "platform/AudioOutput.h"
#include "platform/PreferenceStore.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr float kStep = 0.0625f;

float clamped(float level)
{
    return std::isnan(level) ? 0.0f : std::clamp(level, 0.0f, 1.0f);
}

// A level for the output, which may be past its normal full volume.
float audible(float level)
{
    return std::isnan(level) ? 0.0f : std::max(level, 0.0f);
}

} // namespace

VolumeManager::VolumeManager(Collaborators collaborators, QObject *parent)
    : QObject(parent), m_c(std::move(collaborators))
{
    if (m_c.output) {
        attachOutput(m_c.output);
        return;
    }
    if (m_c.makeOutput && m_c.preferences) {
        connect(m_c.preferences, &pelmora::PreferenceStore::valueChanged, this, [this](const QString &name) {
            if (name == PreferenceKeys::hudReplacement.name())
                makeOutputIfWanted();
        });
        makeOutputIfWanted();
    }
}

void VolumeManager::attachOutput(pelmora::AudioOutput *output)
{
    m_output = output;
    if (m_output)
        connect(m_output, &pelmora::AudioOutput::changed, this, &VolumeManager::refreshFromSystem);
    refreshFromSystem();
}

void VolumeManager::makeOutputIfWanted()
{
    if (!m_output && m_c.makeOutput && hudReplacement())
        attachOutput(std::exchange(m_c.makeOutput, {})());
}

VolumeManager::~VolumeManager() = default;

// --- the output -----------------------------------------------------------------

std::optional<float> VolumeManager::readSystemVolume() const
{
    return m_output ? m_output->volume() : std::nullopt;
}

void VolumeManager::setSystemVolume(float level)
{
    if (m_output)
        m_output->setVolume(audible(level));
}

bool VolumeManager::isSystemMuted() const
{
    if (const std::optional<bool> muted = m_output ? m_output->muted() : std::nullopt)
        return *muted;
    return m_softwareMuted;
}

void VolumeManager::toggleSystemMute()
{
    const std::optional<bool> muted = m_output ? m_output->muted() : std::nullopt;
    if (!muted) {
        toggleSoftwareMute(readSystemVolume().value_or(m_rawVolume));
        return;
    }
    m_output->setMuted(!*muted);
    publishOnMain(readSystemVolume().value_or(m_rawVolume));
}

void VolumeManager::toggleSoftwareMute(float current)
{
    if (m_softwareMuted) {
        const float restore = clamped(m_previousVolumeBeforeMute);
        setSystemVolume(restore);
        m_softwareMuted = false;
        publishOnMain(restore);
        return;
    }
    // A level this low is no level to come back to: keep the one remembered before.
    if (current > 0.001f)
        m_previousVolumeBeforeMute = current;
    setSystemVolume(0);
    m_softwareMuted = true;
    publishOnMain(0);
}

void VolumeManager::publishOnMain(float level)
{
    // The bar ends at the normal full volume, wherever past it the output is.
    publishLaterIfChanged(this, &VolumeManager::m_rawVolume, clamped(level), &VolumeManager::rawVolumeChanged);
}

void VolumeManager::refreshFromSystem()
{
    // The output follows the default device itself, so a device plugged in or switched to
    // is read here like a change of the level.
    if (const std::optional<float> level = readSystemVolume())
        publishOnMain(clamped(*level));
}

// --- the keys and the bars ------------------------------------------------------

void VolumeManager::increaseVolume(float divisor)
{
    step(kStep / std::max(0.25f, divisor));
}

void VolumeManager::decreaseVolume(float divisor)
{
    step(-kStep / std::max(0.25f, divisor));
}

void VolumeManager::step(float delta)
{
    // While the software mute is in effect the output sits at 0; the level the user hears
    // after the press is the remembered one plus the step, not a step up from silence.
    const bool softwareMuteInEffect = m_softwareMuted && !(m_output && m_output->muted().has_value());
    // The output may be past its normal full volume (the sound server allows it): a step goes
    // from where it really is, and up never lowers it nor takes it further past.
    const float current = audible(softwareMuteInEffect ? clamped(m_previousVolumeBeforeMute)
                                                       : readSystemVolume().value_or(m_rawVolume));
    const float target = delta > 0 ? std::max(current, std::min(current + delta, 1.0f)) : audible(current + delta);
    applyTarget(target);
    if (hudReplacement())
        showSneakPeek(clamped(target));
}

void VolumeManager::setAbsolute(double level)
{
    applyTarget(clamped(float(level)));
}

void VolumeManager::applyTarget(float target)
{
    const bool wasMuted = isSystemMuted();
    if (wasMuted && target > 0)
        toggleSystemMute();
    setSystemVolume(target);
    if (!wasMuted && target == 0)
        toggleSystemMute();
    publishOnMain(target);
}

void VolumeManager::toggleMute()
{
    float shown = 0;
    const bool hasDevice = m_output && m_output->hasDevice();
    if (!hasDevice)
        shown = m_softwareMuted ? m_previousVolumeBeforeMute : 0;
    else if (isSystemMuted())
        shown = m_softwareMuted && !m_output->muted().has_value() ? clamped(m_previousVolumeBeforeMute)
                                                       : readSystemVolume().value_or(m_rawVolume);
    toggleSystemMute();
    if (hudReplacement())
        showSneakPeek(clamped(shown));
}

void VolumeManager::showSneakPeek(float level)
{
    if (!m_c.coordinator)
        return;
    m_c.coordinator->setSneakPeekDuration(kSneakPeekSeconds);
    m_c.coordinator->toggleSneakPeek(true, SneakContentType::volume, kSneakPeekSeconds, double(level), QString());
}

bool VolumeManager::hudReplacement() const
{
    return m_c.preferences && m_c.preferences->value(PreferenceKeys::hudReplacement);
}
