// ApplicationIdResolver over a folder of desktop files and a fake process tree.
#include "platform/ApplicationIdResolver.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace ApplicationIdResolverTests {

using pelmora::ApplicationIdResolver;
using pelmora::WindowOwnerHints;

// Each test gets its own fixture, so the tree that SetUp writes is fresh every time and files one
// test adds never reach another. The desktop files and process environments are laid out so that
// every step of the resolver's search has an entry that only that step can explain.
class ApplicationIdsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here or inside write() makes GoogleTest skip the test body, so no test
        // runs on a half-built tree.
        ASSERT_TRUE(root.isValid());
        // The user's folder first, the system's after it, as XDG orders them.
        write("home/applications/editor.desktop", "[Desktop Entry]\nName=Editor\nStartupWMClass=NewEditor\n");
        // This entry claims no class itself. Its file name equals that of the system's entry
        // claiming Shadow, so class "Shadow" must end as the fallback "shadow", not
        // "org.example.Shadowed".
        write("home/applications/org.example.Shadowed.desktop", "[Desktop Entry]\nHidden=true\n");
        write("sys/applications/editor.desktop", "[Desktop Entry]\nName=Editor\nStartupWMClass=OldEditor\n");
        write("sys/applications/org.example.Shadowed.desktop", "[Desktop Entry]\nStartupWMClass=Shadow\n");
        // Without a StartupWMClass, this entry can be found only by its file name: "videos" has to
        // match the last part of org.example.Videos, ignoring case.
        write("sys/applications/org.example.Videos.desktop", "[Desktop Entry]\nName=Videos\n");
        write("sys/applications/player.desktop", "[Desktop Entry]\nName=Player\n");
        // The file name has nothing in common with crx_abc, so only the claim can lead here, and
        // the spaces around the equals sign must not spoil it.
        write("sys/applications/chrome-abc-Default.desktop",
              "[Desktop Entry]\nName=Web App\nStartupWMClass = crx_abc\n");
        // Both claim the class; the one named after it is the application.
        write("sys/applications/code.desktop", "[Desktop Entry]\nStartupWMClass=Code\n");
        write("sys/applications/code-url-handler.desktop", "[Desktop Entry]\nStartupWMClass=Code\n");
        // The claim stands in the action's group. Were it counted, class "Tooly" would give
        // "tool"; the expected answer is the plain lower-cased "tooly".
        write("sys/applications/tool.desktop",
              "[Desktop Entry]\nName=Tool\n\n[Desktop Action new]\nStartupWMClass=Tooly\n");

        // The recorded pid equals the process's own, which is what marks the launch file as
        // belonging to this process.
        processEnvironment(100, {"PATH=/usr/bin",
                                 "GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/org.example.Launched.desktop",
                                 "GIO_LAUNCHED_DESKTOP_FILE_PID=100"});
        // Inherited from a launched terminal that started this process.
        processEnvironment(200, {"GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/org.example.Terminal.desktop",
                                 "GIO_LAUNCHED_DESKTOP_FILE_PID=150"});
        // Older launchers give no pid.
        processEnvironment(300, {"GIO_LAUNCHED_DESKTOP_FILE=/home/u/.local/share/applications/legacy.desktop"});
        processEnvironment(400, {"HOME=/root"});
    }

    QString path(const QString &relative) const { return root.filePath(relative); }

    // Returns void because the ASSERT macros leave a function with a bare return. Missing parent
    // folders are created first, since opening a QFile does not make them, and the file is flushed
    // and closed when it goes out of scope.
    void write(const QString &relative, const QByteArray &contents) const
    {
        const QString file = path(relative);
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(contents);
    }

    void processEnvironment(int pid, const QList<QByteArray> &variables) const
    {
        // Follows the layout of /proc/<pid>/environ, where every variable ends in a NUL, the last
        // one included: A=1 and B=2 become "A=1\0B=2\0".
        write(QStringLiteral("proc/%1/environ").arg(pid), variables.join('\0') + '\0');
    }

    ApplicationIdResolver resolver() const
    {
        // The order is the precedence, user before system. The "missing" folder is never created,
        // so the resolver must cope with one that does not exist.
        return ApplicationIdResolver({path("home"), path("sys"), path("missing")}, path("proc"));
    }

    QTemporaryDir root;
};

WindowOwnerHints hints(QString gtkId, qint64 pid, QString instance, QString wmClass, QString machine = {})
{
    WindowOwnerHints h;
    h.gtkApplicationId = std::move(gtkId);
    h.pid = pid;
    h.wmClassInstance = std::move(instance);
    h.wmClassName = std::move(wmClass);
    h.clientMachine = std::move(machine);
    return h;
}

TEST_F(ApplicationIdsTest, FollowsTheEvidenceFromStrongestToWeakest)
{
    const QString here = QSysInfo::machineHostName();
    struct Case {
        const char *what;
        WindowOwnerHints window;
        QString expected;
    };
    // Many rows carry weaker evidence that would give another answer. With pid 100 and class
    // Videos, the launch file wins; the same window from a foreign host must ignore the local
    // process 100 and fall back to org.example.Videos.
    const Case cases[] = {
        {"GTK id beats everything", hints("org.example.Gtk", 100, "videos", "Videos"), "org.example.Gtk"},
        {"launch file of the process", hints({}, 100, "videos", "Videos"), "org.example.Launched"},
        {"launch file, this host named", hints({}, 100, {}, {}, here), "org.example.Launched"},
        {"launch file without a launched pid", hints({}, 300, {}, {}), "legacy"},
        {"inherited launch file is not ours", hints({}, 200, "videos", "Videos"), "org.example.Videos"},
        {"pid of another host", hints({}, 100, "videos", "Videos", "elsewhere.example.org"), "org.example.Videos"},
        {"no such process", hints({}, 999, "player", "Player"), "player"},
        {"process without launch file", hints({}, 400, "crx_abc", "crx_abc"), "chrome-abc-Default"},
        {"basename, any case", hints({}, 0, {}, "PLAYER"), "player"},
        {"named file beats other claims", hints({}, 0, "code", "Code"), "code"},
        {"reverse-DNS basename", hints({}, 0, {}, "videos"), "org.example.Videos"},
        {"instance when the class matches nothing", hints({}, 0, "player", "Unknown-Thing"), "player"},
        {"user's file shadows the system's", hints({}, 0, {}, "NewEditor"), "editor"},
        {"shadowed claim no longer counts", hints({}, 0, {}, "OldEditor"), "oldeditor"},
        {"hidden entry deletes the system's", hints({}, 0, {}, "Shadow"), "shadow"},
        {"claims outside the main group do not count", hints({}, 0, {}, "Tooly"), "tooly"},
        {"lower-cased class as the last resort", hints({}, 0, "x", "MyTool"), "mytool"},
        {"instance when there is no class", hints({}, 0, "Solo", {}), "solo"},
        {"nothing at all", hints({}, 0, {}, {}), ""},
    };
    // One resolver answers every row, so a lookup must not disturb the ones after it.
    const ApplicationIdResolver ids = resolver();
    for (const Case &c : cases)
        EXPECT_EQ(ids.applicationId(c.window), c.expected) << c.what;
}

TEST_F(ApplicationIdsTest, PicksUpDesktopFilesInstalledLater)
{
    const ApplicationIdResolver ids = resolver();
    const WindowOwnerHints window = hints({}, 0, "mpv", "Mpv");
    // Asked before the install, so that the resolver has already answered without the new file;
    // asking only afterwards would not show that it looks again.
    EXPECT_EQ(ids.applicationId(window), "mpv");

    write("sys/applications/io.example.Mpv.desktop", "[Desktop Entry]\nName=mpv\n");
    // An install touches the folder; make its time differ from the indexed one whatever
    // the file system's clock resolution.
    const QByteArray folder = QFile::encodeName(path("sys/applications"));
    struct stat st {};
    ASSERT_EQ(::stat(folder.constData(), &st), 0);
    // utimensat sets both times at once, so the access time is passed back unchanged and only the
    // modification time moves, ten seconds past the one the write left.
    const timespec times[2] = {st.st_atim, {st.st_mtim.tv_sec + 10, st.st_mtim.tv_nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.constData(), times, 0), 0);

    // The same resolver object must now find the entry through its last name part, with no call
    // telling it to reload.
    EXPECT_EQ(ids.applicationId(window), "io.example.Mpv");
}

} // namespace ApplicationIdResolverTests
