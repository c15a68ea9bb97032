#include "tests/support/PeerProgram.h"

#include "tests/support/PumpEvents.h"

PeerProgram::PeerProgram(const QString &program, const QStringList &arguments,
                         const QProcessEnvironment &environment)
{
    m_process.setProcessEnvironment(environment);
    m_process.start(program, arguments);
}

PeerProgram::~PeerProgram()
{
    m_process.kill();
    m_process.waitForFinished();
}

QString PeerProgram::waitForLine(const QString &prefix)
{
    std::optional<QString> found;
    pumpEventsUntil(
        [&] {
            found = takeLine(prefix);
            return found || m_process.state() == QProcess::NotRunning;
        },
        120'000);
    return found.value_or(QString());
}

std::optional<QString> PeerProgram::takeLine(const QString &prefix)
{
    while (m_process.canReadLine())
        m_unread.append(QString::fromUtf8(m_process.readLine()).trimmed());
    for (qsizetype i = 0; i < m_unread.size(); ++i)
        if (m_unread[i].startsWith(prefix))
            return m_unread.takeAt(i);
    return std::nullopt;
}
