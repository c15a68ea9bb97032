#include "platform/Diagnostics.h"
#include "platform/FileReads.h"
#include "platform/HeapPolicy.h"
#include "platform/ProcessStopper.h"
#include "platform/SingleInstance.h"
#include "platform/linux/X11Support.h"
#include "shell/ForcedLanguage.h"
#include "shell/PelmoraIslandApp.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace {

constexpr const char *kProgram = "pelmora-island";

// The program's options, and Qt's own, which QApplication takes off the command line when it
// starts: known, so that they are not refused, and hidden from --help, as Qt's are.
void addOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QCoreApplication::translate(
        "main", "屏幕顶部中央的黑色灵动岛：正在播放的音乐、文件架和系统信息。"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({QString::fromLatin1(pelmora::SingleInstance::kReplaceArgument).mid(2),
                      QCoreApplication::translate("main", "替换正在运行的 Pelmora Island。")});
    parser.addOption({QStringLiteral("verbose"),
                      QCoreApplication::translate("main", "也输出日常的诊断信息（默认只输出警告和错误）。")});
    // Qt's single-dash words ("-platform xcb") are long options, as Qt reads them.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const auto hidden = [&parser](QStringList names, const QString &valueName = {}) {
        QCommandLineOption option(names, {}, valueName);
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    };
    const QString value = QStringLiteral("value");
    for (const char *name : {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
                             "geometry", "qwindowtitle", "title", "qwindowicon", "icon", "session", "display",
                             "name", "style", "stylesheet", "qmljsdebugger", "dialogs", "fontengine"})
        hidden({QString::fromLatin1(name)}, value);
    for (const char *name : {"reverse", "widgetcount", "nograb", "dograb", "testability", "sync"})
        hidden({QString::fromLatin1(name)});
}

bool hasPlatformArgument(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "-platform" || argument == "--platform" || argument.starts_with("-platform=")
            || argument.starts_with("--platform="))
            return true;
    }
    return false;
}

void say(const QString &line)
{
    std::fprintf(stderr, "%s: %s\n", kProgram, qPrintable(line));
}

// Why the program cannot start on X11, said once a translator is installed.
enum class NoDisplay { none, notSet, noXWayland, cannotOpen };

void sayNoDisplay(NoDisplay why)
{
    switch (why) {
    case NoDisplay::none:
        break;
    case NoDisplay::noXWayland:
        say(QCoreApplication::translate("main", "no X display: this Wayland session has no XWayland "
                                                "(DISPLAY is not set), and the island needs X11"));
        break;
    case NoDisplay::notSet:
        say(QCoreApplication::translate("main", "no X display: DISPLAY is not set"));
        break;
    case NoDisplay::cannotOpen:
        say(QCoreApplication::translate("main", "no X display: cannot open %1")
                .arg(pelmora::x11::displayNameForMessages({})));
        break;
    }
}

// Everything the island does to stand at the top centre is X11 work: its place, its shape, the
// window-manager hints, the key grabs, the full-screen scan, the drag detection. In a Wayland
// session it therefore runs on XWayland, even where Qt would pick its Wayland platform (set by
// the session or installed beside it). Says why there is no X display to run on. Another
// platform asked for (offscreen, minimal) is left to Qt.
NoDisplay choosePlatform(int argc, char *argv[], bool *useXcb)
{
    *useXcb = false;
    if (hasPlatformArgument(argc, argv))
        return NoDisplay::none;
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.contains("wayland"))
        return NoDisplay::none;
    const QString display = pelmora::x11::displayNameForMessages({});
    if (display.isEmpty()) {
        if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland")
            return NoDisplay::noXWayland;
        return NoDisplay::notSet;
    }
    // Qt's X11 platform cannot start without a display, and says so by aborting: one plain line
    // and a failure status instead.
    xcb_connection_t *connection = pelmora::x11::openConnection({});
    if (!connection)
        return NoDisplay::cannotOpen;
    xcb_disconnect(connection);
    *useXcb = true;
    return NoDisplay::none;
}

// What the command line settles before the island's application exists, with no display and
// in the desktop's language: --help and --version are answered, an option the program does
// not know is refused (as a Qt program refuses one), and a missing X display is said. Returns
// the exit status when the program ends here. A plain start, with nothing on its command
// line, makes no application object for it unless there is something to say.
std::optional<int> settleCommandLine(int argc, char *argv[], bool *useXcb)
{
    // A copy: an application object takes the arguments it knows off its command line.
    std::vector<char *> arguments(argv, argv + argc + 1);
    int count = argc;
    std::optional<QCoreApplication> app;
    const auto speak = [&] {
        if (app)
            return;
        app.emplace(count, arguments.data());
        QCoreApplication::setApplicationName(QStringLiteral("Pelmora Island"));
        QCoreApplication::setApplicationVersion(QStringLiteral(PELMORA_VERSION));
        installTranslations();
    };
    if (argc > 1) {
        speak();
        QCommandLineParser parser;
        addOptions(parser);
        if (!parser.parse(QCoreApplication::arguments())) {
            say(parser.errorText());
            return 1;
        }
        parser.process(QCoreApplication::arguments()); // answers --help and --version, and exits
    }
    if (const NoDisplay why = choosePlatform(argc, argv, useXcb); why != NoDisplay::none) {
        speak();
        sayNoDisplay(why);
        return 1;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char *argv[])
{
    pelmora::giveLargeBlocksTheirOwnPages();
    bool useXcb = false;
    if (const std::optional<int> status = settleCommandLine(argc, argv, &useXcb))
        return *status;
    // Asked for on the command line rather than through QT_QPA_PLATFORM, which the programs the
    // island starts (Open With, the file manager) would inherit: they keep the session's choice.
    std::vector<char *> arguments(argv, argv + argc);
    char platformArgument[] = "-platform";
    char xcbArgument[] = "xcb";
    if (useXcb)
        arguments.insert(arguments.begin() + 1, {platformArgument, xcbArgument});
    arguments.push_back(nullptr);
    int argumentCount = int(arguments.size()) - 1;
    QApplication app(argumentCount, arguments.data());
    // Routine lines too; QT_LOGGING_RULES="pelmora.*.debug=true" does the same.
    if (QCoreApplication::arguments().contains(QStringLiteral("--verbose")))
        pelmora::diag::setVerbose(true);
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
    // The reads of the user's files: told to stop at quit, and asked below whether any is
    // still running once the island is gone.
    pelmora::FileReads fileReads;
    {
        PelmoraIslandApp island(fileReads);
        island.start();
        status = QApplication::exec();
    } // everything the island owns goes before the application object, the lock last
    // Children still being stopped (the now-playing adapter) end before the application.
    finishStoppingProcesses();
    // A read of the user's files may still be under way (a broken PDF of gigabytes, a file
    // on a mount that stopped answering): it was told to stop, and is not waited for.
    // Everything is saved by now; the toolkit's end would wait for it, or pull its libraries
    // away under it. The instance lock goes first, so that a new start finds none.
    if (fileReads.underWay() > 0) {
        std::optional<SingleInstance> released(std::move(*instance));
        released.reset();
        std::fflush(nullptr);
        ::_exit(status);
    }
    return status;
}
