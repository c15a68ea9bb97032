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

    int status = 0;
    {
        PelmoraIslandApp island;
        island.start();
        status = QApplication::exec();
    } // everything the island owns goes before the application object
    return status;
}
