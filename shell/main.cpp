#include "platform/Diagnostics.h"
#include "platform/ProcessStopper.h"
#include "platform/SingleInstance.h"
#include "shell/ForcedLanguage.h"
#include "shell/PelmoraIslandApp.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pelmora Island"));
    QApplication::setOrganizationName(QStringLiteral("PelmoraIsland"));
    QApplication::setApplicationVersion(QStringLiteral(PELMORA_VERSION));
    // Closing the last window (settings, onboarding) never quits: the island stays.
    QApplication::setQuitOnLastWindowClosed(false);
    installTranslations();

    // One island per user. A relaunched instance waits for the one it replaces.
    using pelmora::SingleInstance;
    const bool replacing = QCoreApplication::arguments().contains(QString::fromLatin1(SingleInstance::kReplaceArgument));
    auto instance = SingleInstance::acquire(replacing ? SingleInstance::Mode::waitForPrevious
                                                      : SingleInstance::Mode::exitIfRunning);
    if (!instance) {
        pelmora::diag::failure(instance.error());
        return 1;
    }

    int status = 0;
    {
        PelmoraIslandApp island;
        island.start();
        status = QApplication::exec();
    } // everything the island owns goes before the application object, the lock last
    // Children still being stopped (the now-playing adapter) end before the application.
    finishStoppingProcesses();
    return status;
}
