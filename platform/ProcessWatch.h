#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace pelmora {

class Clock;

// Whether a program runs, recognised by the name of its executable, and when that changes:
// `started` when the first of its processes appears, `exited` when the last one has gone.
// GUI thread.
class ProcessWatch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ProcessWatch() override = default;

    virtual bool isRunning() const = 0;

signals:
    void started();
    void exited();
};

// Watches the processes whose executable name is `executableName`. Knows the answer at once (the
// first look happens in here). `clock` drives the periodic look for a start.
std::unique_ptr<ProcessWatch> watchProcesses(const QString &executableName, Clock &clock,
                                             QObject *parent = nullptr);

} // namespace pelmora
