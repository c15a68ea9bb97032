#include "platform/linux/PulseAudioOutput.h"
#include "platform/linux/ProgramModule.h"

#include "platform/Diagnostics.h"


namespace pelmora {
namespace {

const QString kPulseModuleFile = QStringLiteral(PELMORA_AUDIO_PULSE_MODULE);

} // namespace

PulseAudioOutput::PulseAudioOutput(PelmoraPulseSinkFactory factory, Options options, QObject *parent)
    : AudioOutput(parent)
{
    if (!factory)
        return;
    PulseSink::Options sinkOptions;
    sinkOptions.clientName = "Pelmora Island";
    sinkOptions.firstRetryMs = options.firstRetryMs;
    sinkOptions.longestRetryMs = options.longestRetryMs;
    // On the module's thread: only a queued call may leave it. The sink is gone (and its
    // thread ended) before this object is, and a call still queued then goes with it.
    sinkOptions.changed = [this] { QMetaObject::invokeMethod(this, &PulseAudioOutput::refresh, Qt::QueuedConnection); };
    m_sink.reset(factory(&sinkOptions));
    if (!m_sink)
        diag::warning(QStringLiteral("No volume control: libpulse could not start its main loop"), QStringLiteral("Volume"));
}

PulseAudioOutput::~PulseAudioOutput()
{
    m_sink.reset();
}

std::optional<float> PulseAudioOutput::volume() const
{
    return m_state.hasDevice ? std::optional(m_state.volume) : std::nullopt;
}

std::optional<bool> PulseAudioOutput::muted() const
{
    return m_state.hasDevice ? std::optional(m_state.muted) : std::nullopt;
}

bool PulseAudioOutput::setVolume(float level)
{
    if (!m_sink || !m_state.hasDevice || !m_sink->setVolume(level))
        return false;
    // Only what we wrote: another program's change the sink heard meanwhile is still to be
    // told by its own changed().
    m_state.volume = m_sink->state().volume;
    return true;
}

bool PulseAudioOutput::setMuted(bool muted)
{
    if (!m_sink || !m_state.hasDevice || !m_sink->setMuted(muted))
        return false;
    m_state.muted = muted;
    return true;
}

// Several words of change may be queued at once: the state is read when the first arrives,
// and the later ones find nothing new.
void PulseAudioOutput::refresh()
{
    const PulseSinkState now = m_sink->state();
    if (now == m_state)
        return;
    m_state = now;
    emit changed();
}

std::unique_ptr<AudioOutput> loadPulseAudioOutput(const QString &programFolder, PulseAudioOutputOptions options)
{
    QString why;
    const auto factory = reinterpret_cast<PelmoraPulseSinkFactory>(
        resolveProgramModule(programFolder, kPulseModuleFile, PELMORA_PULSE_SINK_FACTORY, &why));
    if (!factory)
        diag::warning(QStringLiteral("No volume control: the PulseAudio module cannot be loaded (%1)").arg(why),
                      QStringLiteral("Volume"));
    return std::make_unique<PulseAudioOutput>(factory, options);
}

} // namespace pelmora
