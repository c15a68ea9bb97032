// The now-playing adapter: follows the MPRIS players on the session bus and prints what the
// followed one plays, one JSON object per line, for the island to read.
//
//   pelmora-nowplaying-adapter stream   lines until killed or until standard input closes
//   pelmora-nowplaying-adapter test     exits 0 when a session bus answers, else 1
#include "media/adapter/MprisFollower.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace {

bool sessionBusAnswers()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    return bus.interface()->registeredServiceNames().isValid();
}

void writeLine(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout); // the reader acts on every line as it comes
}

// The island holds our standard input open; when it goes, so do we. Only a pipe or socket
// says that: a terminal or /dev/null would end us at once or never.
void quitWhenInputCloses(QCoreApplication &app)
{
    struct stat st {};
    if (::fstat(STDIN_FILENO, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)))
        return;
    auto *notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier, &app] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
            notifier->setEnabled(false);
            app.quit();
        }
    });
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString mode = args.value(0);

    if (mode == QLatin1String("test"))
        return sessionBusAnswers() ? 0 : 1;

    if (mode != QLatin1String("stream")) {
        std::fprintf(stderr, "usage: %s stream|test\n", argv[0]);
        return 2;
    }

    MprisFollower follower(QDBusConnection::sessionBus(), writeLine);
    if (!follower.start()) {
        std::fprintf(stderr, "❌ no session bus\n");
        return 1;
    }
    quitWhenInputCloses(app);
    return app.exec();
}
