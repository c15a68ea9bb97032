#include "media/MediaChecker.h"

#include "platform/Clock.h"
#include "platform/ProcessStopper.h"

#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <utility>

struct MediaChecker::Probe {
    std::unique_ptr<QProcess> process; // empty once handed to stopProcessWithin
    std::unique_ptr<pelmora::Timer> timer;
    QPointer<const QObject> context;
    bool hasContext = false;
    std::function<void(Result)> done;
    QMetaObject::Connection contextGone;
};

namespace {

// Always from the event loop, and only while the caller's context lives.
void deliver(const QPointer<const QObject> &context, bool hasContext, std::function<void(MediaChecker::Result)> done,
             MediaChecker::Result result)
{
    if (!done || (hasContext && !context))
        return;
    const QObject *target = hasContext ? context.data() : QCoreApplication::instance();
    QTimer::singleShot(0, target, [done = std::move(done), result] { done(result); });
}

// Deleting a QObject from inside one of its own signals is unsafe; these are released from
// their owners inside timeout() and finished().
template<typename T>
void disposeLater(std::unique_ptr<T> &object)
{
    if (object)
        object.release()->deleteLater();
}

} // namespace

MediaChecker::MediaChecker(pelmora::Clock &clock, QString adapter, QObject *parent)
    : QObject(parent), m_clock(clock), m_adapter(std::move(adapter))
{
}

MediaChecker::~MediaChecker()
{
    for (auto &[id, probe] : m_probes) {
        disconnect(probe->contextGone);
        if (probe->process) {
            disconnect(probe->process.get(), nullptr, this, nullptr);
            stopProcessWithin(std::move(probe->process), m_clock, stopGrace);
        }
    }
}

void MediaChecker::checkDeprecationStatus(const QObject *context, std::function<void(Result)> done)
{
    if (m_adapter.isEmpty() || !QFileInfo(m_adapter).isFile()) {
        deliver(context, context != nullptr, std::move(done), std::unexpected(MediaCheckerError::missingResources));
        return;
    }

    const quint64 id = ++m_nextId;
    auto probe = std::make_unique<Probe>();
    probe->context = context;
    probe->hasContext = context != nullptr;
    probe->done = std::move(done);
    if (context)
        probe->contextGone = connect(context, &QObject::destroyed, this, [this, id] { abandon(id); });

    probe->process = std::make_unique<QProcess>();
    QProcess *process = probe->process.get();
    process->setProgram(m_adapter);
    process->setArguments({QStringLiteral("test")});
    // The client's output is not ours to read, nor to pass on: its exit status is the answer.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->setStandardInputFile(QProcess::nullDevice());
    connect(process, &QProcess::finished, this, [this, id](int exitCode, QProcess::ExitStatus status) {
        // A client ended by a signal is no "unusable" answer.
        finish(id, status == QProcess::NormalExit && exitCode == 1);
    });
    connect(process, &QProcess::errorOccurred, this, [this, id](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(id, std::unexpected(MediaCheckerError::processExecutionFailed));
    });

    probe->timer = m_clock.createTimer();
    connect(probe->timer.get(), &pelmora::Timer::timeout, this, [this, id] { timeLimitReached(id); });
    probe->timer->start(timeLimit);

    m_probes.emplace(id, std::move(probe));
    // Last: a start that fails at once may finish the probe in here.
    process->start();
}

void MediaChecker::timeLimitReached(quint64 id)
{
    const auto it = m_probes.find(id);
    if (it == m_probes.end())
        return;
    Probe &probe = *it->second;
    if (!probe.process) {
        // Terminated and killed, and still not reaped.
        finish(id, std::unexpected(MediaCheckerError::timeout));
        return;
    }
    // A hanging client counts as usable: end it (bounded) and answer false once it is gone.
    disconnect(probe.process.get(), nullptr, this, nullptr);
    stopProcessWithin(std::move(probe.process), m_clock, stopGrace, [self = QPointer(this), id] {
        if (self)
            self->finish(id, false);
    });
    probe.timer->start(stopGrace + killWait);
}

void MediaChecker::finish(quint64 id, Result result)
{
    auto node = m_probes.extract(id);
    if (node.empty())
        return;
    Probe &probe = *node.mapped();
    disconnect(probe.contextGone);
    probe.timer->stop();
    disposeLater(probe.timer);
    disposeLater(probe.process); // it has ended (or never started)
    deliver(probe.context, probe.hasContext, std::move(probe.done), result);
}

void MediaChecker::abandon(quint64 id)
{
    auto node = m_probes.extract(id);
    if (node.empty())
        return;
    Probe &probe = *node.mapped();
    probe.timer->stop();
    disposeLater(probe.timer);
    if (probe.process) {
        disconnect(probe.process.get(), nullptr, this, nullptr);
        stopProcessWithin(std::move(probe.process), m_clock, stopGrace);
    }
}
