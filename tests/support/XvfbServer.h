#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

#include <utility>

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
// `environment` is added to the child's.
int rerunCurrentTestOn(const XvfbServer &server, QString *output,
                       const QList<std::pair<QString, QString>> &environment = {});
bool isXcbTestChild();

// The fresh display a test runs itself again on.
struct TestDisplay {
    QSize size = QSize(1280, 800);
    // Xvfb's own, "-wr" for a white desktop, say.
    QStringList xvfbArguments;
    // Whether openbox manages the display's windows before the child starts.
    bool openbox = false;
    // Added to the child's environment.
    QList<std::pair<QString, QString>> environment;
};
// The same on an Xvfb of its own described by `display`; the test fails where the server or
// the window manager did not start or the child did not pass, with the child's output.
void expectTheTestPassesOnXvfb(const TestDisplay &display = {});
// The same on a server the test has made ready itself (a property set, a compositor or another
// window manager started); `alsoSay` is added to a failure's message.
void expectTheTestPassesOn(const XvfbServer &server, const QString &alsoSay = {},
                           const QList<std::pair<QString, QString>> &environment = {});
