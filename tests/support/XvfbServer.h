#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

#include <sys/types.h>

// A private X server for one test: Xvfb on a display number it picks itself (so tests
// may run side by side), stopped when the fixture goes. It keeps its state while clients
// come and go (-noreset), so one connection can prepare what another one reads.
class XvfbServer {
public:
    explicit XvfbServer(QSize size = QSize(1280, 800), const QStringList &extraArguments = {});
    ~XvfbServer();
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;

    bool isRunning() const { return m_pid > 0; }
    // Why the server did not start, with what it printed.
    QString errorString() const { return m_error; }
    // ":N", for DISPLAY or xcb_connect().
    QString displayName() const { return m_display; }
    QSize size() const { return m_size; }

private:
    pid_t m_pid = -1;
    QString m_display;
    QString m_error;
    QSize m_size;
};

// A toolkit application picks its platform once per process, and the test executables run
// on the offscreen one. A test that needs the real X11 code path runs itself again in a
// child process on `server`'s display with the xcb platform; inside that child
// isXcbTestChild() is true and the test body does its checks there.
// Returns the child's exit code (-1 when it did not finish); its output goes to `output`.
int rerunCurrentTestOn(const XvfbServer &server, QString *output);
bool isXcbTestChild();
// The same on an Xvfb of its own with the default screen; the test fails where the child
// did not pass, with the child's output.
void expectTheTestPassesOnXvfb();
