#pragma once

#include <QObject>

class QSocketNotifier;

namespace pelmora {

// Turns SIGINT and SIGTERM into a signal on the event loop, so that the program quits in
// order (windows torn down, preferences written) instead of dying mid-way.
class QuitSignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit QuitSignalWatcher(QObject *parent = nullptr);
    ~QuitSignalWatcher() override;

signals:
    void quitRequested(int signalNumber);

private:
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace pelmora
