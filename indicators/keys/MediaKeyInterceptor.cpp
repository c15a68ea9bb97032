#include "indicators/keys/MediaKeyInterceptor.h"

#include "core/PreferenceKeys.h"
#include "core/SneakPeekPresenter.h"
#include "indicators/AccessibilityTrust.h"
#include "indicators/BrightnessManager.h"
#include "indicators/SneakPeekDuration.h"
#include "indicators/volume/VolumeManager.h"
#include "platform/Diagnostics.h"
#include "platform/GlobalShortcuts.h"
#include "platform/SoundPlayer.h"
#include "platform/SystemSettings.h"

#include <QPointer>

#include <array>
#include <memory>
#include <optional>

namespace {

using Key = MediaKeyInterceptor::NXKeyType;

const QString kTag = QStringLiteral("MediaKeyInterceptor");
constexpr double kBrightnessStep = 0.0625;

struct Grab {
    Key key;
    const char *name;
    Qt::Key qtKey;
};

// The keys, by the names they are grabbed under.
constexpr std::array<Grab, 7> kGrabs{{
    {Key::soundUp, "mediaKey.soundUp", Qt::Key_VolumeUp},
    {Key::soundDown, "mediaKey.soundDown", Qt::Key_VolumeDown},
    {Key::mute, "mediaKey.mute", Qt::Key_VolumeMute},
    {Key::brightnessUp, "mediaKey.brightnessUp", Qt::Key_MonBrightnessUp},
    {Key::brightnessDown, "mediaKey.brightnessDown", Qt::Key_MonBrightnessDown},
    {Key::keyboardBrightnessUp, "mediaKey.keyboardBrightnessUp", Qt::Key_KeyboardBrightnessUp},
    {Key::keyboardBrightnessDown, "mediaKey.keyboardBrightnessDown", Qt::Key_KeyboardBrightnessDown},
}};

std::optional<Key> keyNamed(const QString &name)
{
    for (const Grab &grab : kGrabs) {
        if (name == QLatin1String(grab.name))
            return grab.key;
    }
    return std::nullopt;
}

bool isScreenBrightnessKey(Key key)
{
    return key == Key::brightnessUp || key == Key::brightnessDown;
}

bool isKeyboardBrightnessKey(Key key)
{
    return key == Key::keyboardBrightnessUp || key == Key::keyboardBrightnessDown;
}

} // namespace

MediaKeyInterceptor::MediaKeyInterceptor(Collaborators collaborators, QObject *parent)
    : QObject(parent), m_c(std::move(collaborators))
{
    connect(m_c.keys, &pelmora::GlobalShortcuts::keyPressed, this,
            [this](const QString &name, Qt::KeyboardModifiers modifiers, bool) { keyPressed(name, modifiers); });
    connect(m_c.keys, &pelmora::GlobalShortcuts::lost, this, &MediaKeyInterceptor::keyLost);
    if (m_c.brightness)
        connect(m_c.brightness, &HelperLevelManager::presenceChanged, this,
                [this] { presenceChanged(false); });
}

bool MediaKeyInterceptor::leavesToDesktop(NXKeyType key) const
{
    // Without a backlight the desktop may have its own use for these keys (or none): the
    // island would only show a bar that never moves.
    if (isScreenBrightnessKey(key))
        return m_c.brightness && m_c.brightness->isAbsent();
    if (isKeyboardBrightnessKey(key))
        return m_keyboardBacklight && m_keyboardBacklight->isAbsent();
    return false;
}

Qt::KeyboardModifiers MediaKeyInterceptor::leftToDesktopWith(NXKeyType key) const
{
    // Super with a screen-brightness key steps the keyboard backlight: without one, the
    // desktop keeps that combination as it keeps the backlight's own keys.
    if (isScreenBrightnessKey(key) && m_keyboardBacklight && m_keyboardBacklight->isAbsent())
        return Qt::MetaModifier;
    return {};
}

KeyboardBacklightManager *MediaKeyInterceptor::keyboardBacklight()
{
    if (!m_keyboardBacklight && m_c.keyboardBacklight) {
        m_keyboardBacklight = m_c.keyboardBacklight();
        if (m_keyboardBacklight)
            connect(m_keyboardBacklight, &HelperLevelManager::presenceChanged, this,
                    [this] { presenceChanged(true); });
    }
    return m_keyboardBacklight;
}

void MediaKeyInterceptor::presenceChanged(bool keyboard)
{
    if (!m_armed)
        return;
    for (const Grab &grab : kGrabs) {
        const bool own = keyboard ? isKeyboardBrightnessKey(grab.key) : isScreenBrightnessKey(grab.key);
        const bool withSuper = keyboard && isScreenBrightnessKey(grab.key);
        if (!own && !withSuper)
            continue;
        const QString name = QLatin1String(grab.name);
        if (leavesToDesktop(grab.key)) {
            m_c.keys->releaseKey(name);
            continue;
        }
        if (!m_c.keys->keyboardHasKey(grab.qtKey))
            continue;
        // A key already held only gains or loses Super here: it stays the island's meanwhile.
        if (!m_c.keys->grabKey(name, grab.qtKey, leftToDesktopWith(grab.key)))
            pelmora::diag::failure((withSuper ? QStringLiteral("Cannot take Super+%1 back from another program")
                                              : QStringLiteral("Cannot take the key %1 back from another program"))
                                       .arg(name.mid(9)),
                                   kTag);
    }
}

MediaKeyInterceptor::~MediaKeyInterceptor()
{
    if (m_armed && m_c.keys) {
        for (const Grab &grab : kGrabs)
            m_c.keys->releaseKey(QLatin1String(grab.name));
    }
}

// --- arming -------------------------------------------------------------------------

void MediaKeyInterceptor::start(bool promptIfNeeded)
{
    if (m_armed || m_starting)
        return;
    if (!m_c.preferences->value(PreferenceKeys::hudReplacement)) {
        stop();
        return;
    }
    m_starting = true;
    const quint64 request = ++m_startRequest;
    QPointer<MediaKeyInterceptor> self(this);
    m_c.trust->isAccessibilityAuthorized([self, request, promptIfNeeded](TrustAnswer answer) {
        if (self)
            self->trustAnswered(request, promptIfNeeded, answer);
    });
}

void MediaKeyInterceptor::trustAnswered(quint64 request, bool promptIfNeeded, TrustAnswer answer)
{
    if (request != m_startRequest)
        return; // stopped meanwhile
    if (answer != TrustAnswer::trusted && promptIfNeeded) {
        promptIfNeeded = false;
        QPointer<MediaKeyInterceptor> self(this);
        m_c.trust->ensureAccessibilityAuthorization(true, [self, request](TrustAnswer afterPrompt) {
            if (self)
                self->trustAnswered(request, false, afterPrompt);
        });
        return;
    }
    // Not trusted (no session that gives global keys) or no answer: no keys, silently.
    if (answer != TrustAnswer::trusted || !m_c.preferences->value(PreferenceKeys::hudReplacement)) {
        m_starting = false;
        return;
    }
    armOnceLightsAreKnown(request);
}

void MediaKeyInterceptor::armOnceLightsAreKnown(quint64 request)
{
    // Which brightness keys are taken depends on the lights the machine has: that is known
    // before the keys are, so that the very first press of a key for a light that is not
    // there goes to the desktop.
    QList<HelperLevelManager *> lights;
    if (m_c.brightness)
        lights.append(m_c.brightness);
    if (KeyboardBacklightManager *backlight = keyboardBacklight())
        lights.append(backlight);
    auto waiting = std::make_shared<qsizetype>(lights.size() + 1);
    QPointer<MediaKeyInterceptor> self(this);
    const auto oneKnown = [self, request, waiting] {
        if (--*waiting > 0 || !self || request != self->m_startRequest)
            return;
        self->m_starting = false;
        if (self->m_c.preferences->value(PreferenceKeys::hudReplacement))
            self->arm();
    };
    for (HelperLevelManager *light : std::as_const(lights))
        light->whenPresenceKnown(oneKnown);
    oneKnown();
}

void MediaKeyInterceptor::arm()
{
    QStringList missing;
    for (const Grab &grab : kGrabs) {
        if (leavesToDesktop(grab.key))
            continue;
        // A keyboard without the key (a remote session's keymap often lacks some) is no
        // conflict: the rest are taken all the same.
        if (!m_c.keys->keyboardHasKey(grab.qtKey)) {
            missing.append(QLatin1String(grab.name).mid(9));
            continue;
        }
        if (m_c.keys->grabKey(QLatin1String(grab.name), grab.qtKey, leftToDesktopWith(grab.key)))
            continue;
        for (const Grab &taken : kGrabs) {
            if (taken.key == grab.key)
                break;
            m_c.keys->releaseKey(QLatin1String(taken.name));
        }
        pelmora::diag::failure(
            QStringLiteral("Cannot take the media keys (another program holds %1): the desktop's own volume and "
                           "brightness keys stay in effect")
                .arg(QLatin1String(grab.name).mid(9)),
            kTag);
        return;
    }
    for (const QString &name : std::as_const(missing)) {
        if (m_saidMissing.contains(name))
            continue;
        m_saidMissing.append(name);
        pelmora::diag::warning(QStringLiteral("The keyboard has no %1 key: it is left out").arg(name), kTag);
    }
    m_armed = true;
    pelmora::diag::plain(QStringLiteral("Media keys taken from the desktop"), kTag);
    emit armedChanged(true);
}

void MediaKeyInterceptor::stop()
{
    ++m_startRequest; // a start under way is stale now
    m_starting = false;
    if (!m_armed)
        return;
    for (const Grab &grab : kGrabs)
        m_c.keys->releaseKey(QLatin1String(grab.name));
    m_armed = false;
    emit armedChanged(false);
}

void MediaKeyInterceptor::keyLost(const QString &name)
{
    if (!m_armed || !keyNamed(name))
        return;
    stop();
    pelmora::diag::failure(QStringLiteral("Lost the key %1: media keys are no longer taken from the desktop")
                               .arg(name.mid(9)),
                           kTag);
}

// --- key presses ----------------------------------------------------------------------

void MediaKeyInterceptor::keyPressed(const QString &name, Qt::KeyboardModifiers modifiers)
{
    if (!m_armed)
        return;
    if (const std::optional<Key> key = keyNamed(name))
        handle(*key, modifiers);
}

void MediaKeyInterceptor::handle(NXKeyType key, Qt::KeyboardModifiers modifiers)
{
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool option = modifiers & Qt::AltModifier;
    const bool command = modifiers & Qt::MetaModifier;
    if (option && !shift)
        performOptionKeyAction(key, command);
    else
        dispatch(key, option, shift, command);
}

void MediaKeyInterceptor::dispatch(NXKeyType key, bool option, bool shift, bool command)
{
    const float divisor = option && shift ? 4 : 1;
    switch (key) {
    case Key::soundUp:
        playFeedbackSound();
        m_c.volume->increaseVolume(divisor);
        return;
    case Key::soundDown:
        playFeedbackSound();
        m_c.volume->decreaseVolume(divisor);
        return;
    case Key::mute:
        m_c.volume->toggleMute();
        return;
    case Key::brightnessUp:
    case Key::brightnessDown:
    case Key::keyboardBrightnessUp:
    case Key::keyboardBrightnessDown: {
        const bool up = key == Key::brightnessUp || key == Key::keyboardBrightnessUp;
        const bool keyboard = key == Key::keyboardBrightnessUp || key == Key::keyboardBrightnessDown || command;
        const double delta = (up ? kBrightnessStep : -kBrightnessStep) / divisor;
        if (keyboard) {
            if (KeyboardBacklightManager *backlight = keyboardBacklight())
                backlight->adjust(delta);
        } else if (m_c.brightness) {
            m_c.brightness->adjust(delta);
        }
        return;
    }
    }
}

void MediaKeyInterceptor::performOptionKeyAction(NXKeyType key, bool command)
{
    switch (m_c.preferences->value(PreferenceKeys::optionKeyAction)) {
    case OptionKeyAction::openSettings:
        // Without a settings program to open, the key still shows something: the level.
        if (!openSettingsPane(key, command))
            showCurrentValue(key, command);
        return;
    case OptionKeyAction::showHUD:
        showCurrentValue(key, command);
        return;
    case OptionKeyAction::none:
        return;
    }
}

bool MediaKeyInterceptor::openSettingsPane(NXKeyType key, bool command)
{
    if (!m_c.settings)
        return false;
    switch (key) {
    case Key::soundUp:
    case Key::soundDown:
    case Key::mute:
        return m_c.settings->open(pelmora::SettingsPane::sound);
    case Key::brightnessUp:
    case Key::brightnessDown:
        return m_c.settings->open(command ? pelmora::SettingsPane::keyboard : pelmora::SettingsPane::displays);
    case Key::keyboardBrightnessUp:
    case Key::keyboardBrightnessDown:
        return m_c.settings->open(pelmora::SettingsPane::keyboard);
    }
    return false;
}

void MediaKeyInterceptor::showCurrentValue(NXKeyType key, bool command)
{
    double level = 0;
    SneakContentType type = SneakContentType::volume;
    switch (key) {
    case Key::soundUp:
    case Key::soundDown:
    case Key::mute:
        // A muted output shows its level, not 0.
        level = m_c.volume->rawVolume();
        break;
    case Key::brightnessUp:
    case Key::brightnessDown:
    case Key::keyboardBrightnessUp:
    case Key::keyboardBrightnessDown:
        if (command || key == Key::keyboardBrightnessUp || key == Key::keyboardBrightnessDown) {
            KeyboardBacklightManager *backlight = keyboardBacklight();
            level = backlight ? backlight->rawBrightness() : 0;
            type = SneakContentType::backlight;
        } else {
            level = m_c.brightness ? m_c.brightness->rawBrightness() : 0;
            type = SneakContentType::brightness;
        }
        break;
    }
    if (!m_c.coordinator || !m_c.preferences->value(PreferenceKeys::hudReplacement))
        return;
    m_c.coordinator->setSneakPeekDuration(kSneakPeekSeconds);
    m_c.coordinator->toggleSneakPeek(true, type, kSneakPeekSeconds, level, QString());
}

void MediaKeyInterceptor::playFeedbackSound()
{
    if (!m_c.sounds || !m_c.feedback || !m_c.feedback->volumeFeedbackEnabled())
        return;
    pelmora::diag::sound(QStringLiteral("Playing feedback sound from: the sound theme's audio-volume-change"), kTag);
    m_c.sounds->play({QString(), QStringLiteral("audio-volume-change"), tr("Volume changed")});
}
