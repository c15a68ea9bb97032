#include "platform/linux/UeventPowerSupplyMonitor.h"

#include "platform/Diagnostics.h"

#include <QSocketNotifier>

#include <cerrno>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pelmora {

namespace {

// The kernel's own multicast group of uevents (the device manager re-sends them on another).
constexpr unsigned kKernelEvents = 1;

} // namespace

UeventPowerSupplyMonitor::UeventPowerSupplyMonitor(QObject *parent) : PowerSupplyMonitor(parent)
{
    m_fd.reset(socket(AF_NETLINK, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT));
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = kKernelEvents;
    if (m_fd.get() >= 0 && bind(m_fd.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) < 0)
        m_fd.reset();
    if (m_fd.get() < 0) {
        diag::warning(QStringLiteral("Power supply changes are not followed: the kernel's device events are unavailable"));
        return;
    }
    // The socket does not block, so a drain stops when the burst is read.
    m_notifier = new QSocketNotifier(m_fd.get(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UeventPowerSupplyMonitor::drain);
}

UeventPowerSupplyMonitor::~UeventPowerSupplyMonitor()
{
    // The notifier goes before the socket it watches.
    delete m_notifier;
}

bool UeventPowerSupplyMonitor::isPowerSupplyEvent(QByteArrayView message)
{
    // The header line comes first; the fields follow it, each ended by a NUL.
    qsizetype at = message.indexOf('\0');
    if (at < 0 || !message.first(at).contains('@'))
        return false;
    while (at < message.size()) {
        const qsizetype start = at + 1;
        qsizetype end = message.indexOf('\0', start);
        if (end < 0)
            end = message.size();
        if (message.sliced(start, end - start) == QByteArrayView("SUBSYSTEM=power_supply"))
            return true;
        at = end;
    }
    return false;
}

void UeventPowerSupplyMonitor::drain()
{
    bool any = false;
    char buffer[8192];
    for (;;) {
        sockaddr_nl from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = recvfrom(m_fd.get(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break; // EAGAIN: the burst is read (ENOBUFS: some were lost, the next ones still come)
        }
        // Only the kernel (port 0) speaks on its group; anything else is not a device event.
        if (from.nl_pid == 0 && isPowerSupplyEvent(QByteArrayView(buffer, n)))
            any = true;
    }
    if (any)
        emit changed();
}

} // namespace pelmora
