#include "tests/support/PicomProcess.h"

#include "platform/linux/X11Support.h"
#include "tests/support/PumpEvents.h"
#include "tests/support/XvfbServer.h"

#include <QFile>

namespace {
constexpr int kPicomWaitMs = 120'000;
}

PicomProcess::PicomProcess(const XvfbServer &xvfb) : PicomProcess(xvfb.displayName()) {}

PicomProcess::PicomProcess(const QString &display)
{
    QFile config(m_home.filePath(QStringLiteral("picom.conf")));
    if (!config.open(QIODevice::WriteOnly))
        return;
    config.write("backend = \"xrender\";\nshadow = true;\nshadow-radius = 12;\nshadow-opacity = 0.75;\n"
                 "shadow-offset-x = -6;\nshadow-offset-y = -6;\nfading = false;\n");
    config.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(QStringLiteral("picom"), {QStringLiteral("--config"), config.fileName()});
    if (!m_process.waitForStarted(kPicomWaitMs))
        return;
    xcb_connection_t *c = pelmora::x11::openConnection(display);
    if (!c)
        return;
    // Compositing has begun once picom owns the compositing manager selection.
    const xcb_atom_t selection = pelmora::x11::internAtom(c, "_NET_WM_CM_S0");
    m_running = pumpEventsUntil(
        [&] {
            const auto owner =
                pelmora::x11::take(c, &xcb_get_selection_owner_reply, xcb_get_selection_owner(c, selection));
            return m_process.state() == QProcess::Running && owner && owner->owner != XCB_NONE;
        },
        kPicomWaitMs);
    xcb_disconnect(c);
}

void PicomProcess::kill()
{
    m_process.kill();
    m_process.waitForFinished(kPicomWaitMs);
    m_running = false;
}

PicomProcess::~PicomProcess()
{
    m_process.terminate();
    if (!m_process.waitForFinished(kPicomWaitMs))
        m_process.kill();
    m_process.waitForFinished();
}
