#include "helper/PeerCheck.h"

#include "platform/UniqueFd.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QFileInfo>
#include <QVariantMap>

#include <fcntl.h>
#include <limits.h>
#include <optional>
#include <unistd.h>

namespace helper {

namespace {

// The bus daemon's own answer about one of its connections.
QDBusMessage askBus(const QDBusConnection &bus, const QString &method, const QString &sender)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), method);
    call << sender;
    return bus.call(call);
}

struct Credentials {
    uint user = 0;
    uint process = 0;
    QDBusUnixFileDescriptor processHandle; // invalid where the bus has none to give
};

std::optional<Credentials> credentials(const QDBusConnection &bus, const QString &sender)
{
    const QDBusMessage reply = askBus(bus, QStringLiteral("GetConnectionCredentials"), sender);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return std::nullopt;
    const QVariantMap map = qdbus_cast<QVariantMap>(reply.arguments().constFirst());
    const QVariant user = map.value(QStringLiteral("UnixUserID"));
    const QVariant process = map.value(QStringLiteral("ProcessID"));
    if (!user.isValid() || !process.isValid() || process.toUInt() == 0)
        return std::nullopt;
    const QVariant handle = map.value(QStringLiteral("ProcessFD"));
    return Credentials{user.toUInt(), process.toUInt(),
                       handle.canConvert<QDBusUnixFileDescriptor>() ? handle.value<QDBusUnixFileDescriptor>()
                                                                    : QDBusUnixFileDescriptor()};
}

std::optional<uint> processOf(const QDBusConnection &bus, const QString &sender)
{
    const QDBusMessage reply = askBus(bus, QStringLiteral("GetConnectionUnixProcessID"), sender);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return std::nullopt;
    return reply.arguments().constFirst().toUInt();
}

} // namespace

std::optional<pid_t> processOfHandle(int pidfd)
{
    if (pidfd < 0)
        return std::nullopt;
    QFile info(QStringLiteral("/proc/self/fdinfo/") + QString::number(pidfd));
    if (!info.open(QIODevice::ReadOnly))
        return std::nullopt;
    // "Pid:\t<id>" names the process; -1 once it has exited, 0 outside its namespace.
    for (const QByteArray &line : info.readAll().split('\n')) {
        if (!line.startsWith("Pid:"))
            continue;
        bool ok = false;
        const long long id = line.mid(4).trimmed().toLongLong(&ok);
        if (!ok || id <= 0)
            return std::nullopt;
        return pid_t(id);
    }
    return std::nullopt;
}

PeerCheck::PeerCheck(QStringList allowedExecutables) : m_allowed(std::move(allowedExecutables)) {}

bool PeerCheck::admits(const QDBusConnection &bus, const QString &sender)
{
    if (const auto known = m_verdicts.constFind(sender); known != m_verdicts.cend())
        return *known;
    // Unique names of clients long gone stay here otherwise; the helper serves one island.
    if (m_verdicts.size() >= 64)
        m_verdicts.clear();
    const bool verdict = check(bus, sender);
    m_verdicts.insert(sender, verdict);
    return verdict;
}

bool PeerCheck::check(const QDBusConnection &bus, const QString &sender) const
{
    if (sender.isEmpty())
        return false;
    const std::optional<Credentials> peer = credentials(bus, sender);
    if (!peer || peer->user != ::getuid())
        return false;

    const QByteArray folder = "/proc/" + QByteArray::number(peer->process);
    const pelmora::UniqueFd process(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (process.get() < 0)
        return false;
    // The connecting process itself, alive now, so it was what /proc/<pid> opened above.
    const bool held = peer->processHandle.isValid();
    if (held && processOfHandle(peer->processHandle.fileDescriptor()) != pid_t(peer->process))
        return false;
    char target[PATH_MAX];
    const ssize_t length = ::readlinkat(process.get(), "exe", target, sizeof target);
    if (length <= 0 || size_t(length) >= sizeof target)
        return false;
    // The kernel's link is already canonical; a replaced or deleted file reads
    // "<path> (deleted)" and matches nothing.
    const QString executable = QFile::decodeName(QByteArray(target, length));

    bool allowed = false;
    for (const QString &path : m_allowed) {
        const QString canonical = QFileInfo(path).canonicalFilePath();
        if (!canonical.isEmpty() && canonical == executable) {
            allowed = true;
            break;
        }
    }
    if (!allowed)
        return false;

    // Still alive now that its executable has been read (a dead process's folder answers
    // nothing, whoever takes its id next) and, without a handle, still the bus's client.
    if (::faccessat(process.get(), "exe", F_OK, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    return held || processOf(bus, sender) == peer->process;
}

} // namespace helper
