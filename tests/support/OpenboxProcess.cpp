/*
 * Starts a window manager on a given X display and holds the constructor until that manager has
 * really taken charge of a window. The public constructors all end in the one that takes a
 * display, a program and arguments, which sets up a private environment, launches the process and
 * then probes the display over its own xcb connection. The outcome is stored once, for
 * isRunning(); a failed start throws nothing.
 */
#include "tests/support/OpenboxProcess.h"

#include "platform/linux/X11Support.h"
#include "tests/support/XvfbServer.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>

#include <xcb/xcb.h>

namespace {
constexpr int kTimeoutMs = 120'000;
}

OpenboxProcess::OpenboxProcess(const XvfbServer &xvfb)
    : OpenboxProcess(xvfb, QStringLiteral("openbox"), {QStringLiteral("--sm-disable")})
{
}

OpenboxProcess::OpenboxProcess(const QString &display)
    : OpenboxProcess(display, QStringLiteral("openbox"), {QStringLiteral("--sm-disable")})
{
}

OpenboxProcess::OpenboxProcess(const XvfbServer &xvfb, const QString &program, const QStringList &arguments)
    : OpenboxProcess(xvfb.displayName(), program, arguments)
{
}

OpenboxProcess::OpenboxProcess(const QString &display, const QString &program, const QStringList &arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    // Pointing these into the temporary folder keeps the user's own configuration and cache out of
    // the run.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(program, arguments);
    // waitForStarted() only says that the process was launched, so probing has to follow; it is
    // skipped when the launch failed.
    m_running = m_process.waitForStarted() && waitUntilManaging(display);
}

OpenboxProcess::~OpenboxProcess()
{
    m_process.terminate();
    // A manager that ignores the polite request for the whole timeout is killed, so the process
    // does not outlive the fixture.
    if (!m_process.waitForFinished(kTimeoutMs))
        m_process.kill();
}

QString OpenboxProcess::output()
{
    // Reading drains the buffer: a second call returns only what was printed since the first.
    return QString::fromLocal8Bit(m_process.readAll());
}

// openbox takes WM_S0 before it reaches its event loop, and a window mapped in between
// stays unmanaged: it manages windows once a probe window gets its WM_STATE.
bool OpenboxProcess::waitUntilManaging(const QString &display)
{
    xcb_connection_t *c = xcb_connect(display.toLatin1().constData(), nullptr);
    if (xcb_connection_has_error(c)) {
        // xcb_connect() returns an object even on failure, and that object must be released too.
        xcb_disconnect(c);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t wmState = pelmora::x11::internAtom(c, "WM_STATE");
    // The first 32-bit word of WM_STATE is the state, and 1 is NormalState. Format and length are
    // checked before it is read, because a window not yet managed has no such property and the
    // reply is then empty.
    const auto managed = [&](xcb_window_t window) {
        pelmora::x11::Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, wmState, XCB_GET_PROPERTY_TYPE_ANY, 0, 2), nullptr));
        return reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) >= 4
               && *static_cast<const uint32_t *>(xcb_get_property_value(reply.get())) == 1;
    };

    bool ready = false;
    QElapsedTimer timer;
    timer.start();
    // Each probe is given longer than the last: a busy machine may take its time to manage one.
    int probeWaitMs = 500;
    while (!ready && timer.elapsed() < kTimeoutMs && m_process.state() == QProcess::Running) {
        const xcb_window_t probe = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_map_window(c, probe);
        pelmora::x11::roundTrip(c);
        QElapsedTimer probeTimer;
        probeTimer.start();
        while (!(ready = managed(probe)) && probeTimer.elapsed() < probeWaitMs)
            QThread::msleep(5);
        // The waits run 500, 1000, 2000, 4000 and then 8000 ms. Every round maps a new window,
        // since one mapped too early would never be managed however long the wait.
        probeWaitMs = std::min(probeWaitMs * 2, 8000);
        // Destroyed after success as well, so that no probe is left among the windows a test looks
        // at.
        xcb_destroy_window(c, probe);
        pelmora::x11::roundTrip(c);
    }
    xcb_disconnect(c);
    return ready;
}
