#pragma once

#include <QProcess>
#include <QStringList>

#include <optional>

// One of the tests' small programs (another program's drag source or drop target), read
// line by line as it says what happens; killed when it goes.
class PeerProgram {
public:
    PeerProgram(const QString &program, const QStringList &arguments,
                const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
    ~PeerProgram();
    PeerProgram(const PeerProgram &) = delete;
    PeerProgram &operator=(const PeerProgram &) = delete;

    // Waits for a line that starts with `prefix` and answers it (empty when none came before
    // the program ended or a bounded wait ran out). Lines passed over stay for later waits:
    // a source may tell how its drag ended before it is asked for the data of the drop.
    QString waitForLine(const QString &prefix);
    // The same without waiting: the first line said by now that starts with `prefix`, taken.
    std::optional<QString> takeLine(const QString &prefix);

private:
    QProcess m_process;
    QStringList m_unread;
};
