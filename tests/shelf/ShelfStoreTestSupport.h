#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

// Small file helpers and the other-user runner of the shelf store's tests.
namespace shelftest {

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

inline mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : mode_t(-1);
}

inline bool exists(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

constexpr uid_t kNobody = 65534;

// Whether this process can run a case as another user.
inline bool canRunAsOtherUser()
{
    return ::getuid() == 0;
}

inline void giveToNobody(const QString &path)
{
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), kNobody, kNobody), 0) << path.toStdString();
}

// The environment variable that turns an "AsOtherUser" case on, naming its work folder.
constexpr const char *kChildFolderVariable = "PELMORA_SHELF_CHILD_FOLDER";

// The work folder of a case that runs as the other user; empty in a normal run, where such
// a case skips itself.
inline QString childFolder()
{
    return qEnvironmentVariable(kChildFolderVariable);
}

// Runs one case of this test program as an unprivileged user, because permission refusals
// do not happen to root (and CI runs as root). The case reads its folder from the
// environment. Returns the child's exit code (-2 when the case did not run and pass),
// with its output. The caller must be root (canRunAsOtherUser()). The case's home folder is
// `home`, or its work folder when none is given.
inline int runAsNobody(const QString &testName, const QString &folder, QString *output, const QString &home = {})
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildFolderVariable), folder);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home.isEmpty() ? folder : home);
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    const QStringList testArguments{QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=") + testName};
    child.start(QStringLiteral("setpriv"),
                QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups")}
                    + testArguments);
    if (!child.waitForFinished(120'000)) {
        child.kill();
        child.waitForFinished();
        *output = QStringLiteral("child did not finish");
        return -1;
    }
    *output = QString::fromUtf8(child.readAll());
    if (child.exitStatus() != QProcess::NormalExit)
        return -1;
    // A case that was filtered away or skipped is not a pass.
    if (!output->contains(QStringLiteral("[  PASSED  ] 1 test")))
        return -2;
    return child.exitCode();
}

} // namespace shelftest
