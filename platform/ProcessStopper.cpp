#include "platform/ProcessStopper.h"

#include "platform/Clock.h"

#include <QCoreApplication>
#include <QProcess>

#include <utility>

void stopProcessWithin(std::unique_ptr<QProcess> owned, pelmora::Clock &clock, std::chrono::milliseconds grace,
                       std::function<void()> ended)
{
    if (!owned) {
        if (ended)
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(ended), Qt::QueuedConnection);
        return;
    }
    QProcess *process = owned.release();
    // Its owner may be on its way out; the application keeps the process until it has ended.
    process->setParent(QCoreApplication::instance());

    // finished() and a failed start both mean "ended"; whichever comes first counts.
    struct WindDown {
        std::function<void()> ended;
        pelmora::Timer *killTimer = nullptr;
        bool over = false;
    };
    auto windDown = std::make_shared<WindDown>(WindDown{std::move(ended)});
    auto over = [process, windDown] {
        if (std::exchange(windDown->over, true))
            return;
        if (windDown->killTimer)
            windDown->killTimer->stop();
        process->deleteLater();
        if (windDown->ended)
            windDown->ended();
    };

    if (process->state() == QProcess::NotRunning) {
        QMetaObject::invokeMethod(process, over, Qt::QueuedConnection);
        return;
    }
    QObject::connect(process, &QProcess::finished, process, over);
    QObject::connect(process, &QProcess::errorOccurred, process, [over](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            over();
    });
    // The timer belongs to the process and goes with it.
    windDown->killTimer = clock.createTimer(process).release();
    QObject::connect(windDown->killTimer, &pelmora::Timer::timeout, process, [process] { process->kill(); });
    windDown->killTimer->start(grace);
    process->terminate();
}

void finishStoppingProcesses(std::chrono::milliseconds grace)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    // stopProcessWithin hands every process it stops to the application.
    for (QProcess *process : app->findChildren<QProcess *>(Qt::FindDirectChildrenOnly)) {
        if (process->state() != QProcess::NotRunning && !process->waitForFinished(int(grace.count()))) {
            process->kill();
            process->waitForFinished(int(grace.count()));
        }
        delete process;
    }
}
