#include "platform/ApplicationIdResolver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSysInfo>

#include <sys/stat.h>

namespace pelmora {
namespace {

const QString kDesktopSuffix = QStringLiteral(".desktop");

// /proc/<pid>/environ is small; anything bigger is not worth reading for one variable.
constexpr qint64 kMaxEnvironSize = 1 << 20;

qint64 modificationStamp(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// WM_CLIENT_MACHINE is whatever the client's host calls itself, short or qualified.
bool isThisMachine(const QString &clientMachine)
{
    if (clientMachine.isEmpty() || clientMachine.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QString here = QSysInfo::machineHostName();
    const QString a = clientMachine.section(QLatin1Char('.'), 0, 0);
    const QString b = here.section(QLatin1Char('.'), 0, 0);
    return !here.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

struct EntryFields {
    QString startupWMClass;
    bool hidden = false;
};

// Only the two keys the matching needs, from the [Desktop Entry] group.
EntryFields readEntryFields(const QString &path)
{
    EntryFields fields;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fields;
    bool inEntry = false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith('[')) {
            if (inEntry)
                break; // the main group is over
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry)
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = line.left(eq).trimmed();
        const QByteArray value = line.mid(eq + 1).trimmed();
        if (key == "StartupWMClass")
            fields.startupWMClass = QString::fromUtf8(value);
        else if (key == "Hidden")
            fields.hidden = value == "true";
    }
    return fields;
}

} // namespace

ApplicationIdResolver::ApplicationIdResolver(QStringList dataDirs, QString procRoot) : m_procRoot(std::move(procRoot))
{
    for (const QString &dir : dataDirs)
        if (!dir.isEmpty())
            m_applicationDirs.append(QDir(dir).filePath(QStringLiteral("applications")));
}

QStringList ApplicationIdResolver::xdgDataDirs()
{
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty())
        home = QDir::homePath() + QStringLiteral("/.local/share");
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    QStringList list{home};
    list += dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return list;
}

QString ApplicationIdResolver::applicationId(const WindowOwnerHints &window) const
{
    if (!window.gtkApplicationId.isEmpty())
        return window.gtkApplicationId;
    if (QString launched = launchedDesktopEntry(window); !launched.isEmpty())
        return launched;
    if (!window.wmClassName.isEmpty() || !window.wmClassInstance.isEmpty()) {
        QMutexLocker lock(&m_mutex);
        refreshIndex();
        for (const QString &name : {window.wmClassName, window.wmClassInstance})
            if (QString id = matchWMClass(name); !id.isEmpty())
                return id;
    }
    return (window.wmClassName.isEmpty() ? window.wmClassInstance : window.wmClassName).toLower();
}

QString ApplicationIdResolver::launchedDesktopEntry(const WindowOwnerHints &window) const
{
    // A pid from another host would name some unrelated local process.
    if (window.pid <= 0 || !isThisMachine(window.clientMachine))
        return {};
    QFile environ(QStringLiteral("%1/%2/environ").arg(m_procRoot).arg(window.pid));
    if (!environ.open(QIODevice::ReadOnly))
        return {};
    QByteArray desktopFile;
    std::optional<qint64> launchedPid;
    for (const QByteArray &entry : environ.read(kMaxEnvironSize).split('\0')) {
        if (entry.startsWith("GIO_LAUNCHED_DESKTOP_FILE="))
            desktopFile = entry.mid(qsizetype(sizeof "GIO_LAUNCHED_DESKTOP_FILE=") - 1);
        else if (entry.startsWith("GIO_LAUNCHED_DESKTOP_FILE_PID="))
            launchedPid = entry.mid(qsizetype(sizeof "GIO_LAUNCHED_DESKTOP_FILE_PID=") - 1).toLongLong();
    }
    // Children inherit the variables: a player started from a launched terminal is not
    // the terminal. GIO names the process it launched; trust the file only for that one.
    if (launchedPid && *launchedPid != window.pid)
        return {};
    const QString name = QFileInfo(QFile::decodeName(desktopFile)).fileName();
    if (!name.endsWith(kDesktopSuffix) || name.size() == kDesktopSuffix.size())
        return {};
    return name.chopped(kDesktopSuffix.size());
}

QString ApplicationIdResolver::matchWMClass(const QString &name) const
{
    if (name.isEmpty())
        return {};
    // The file named after the class is the strongest match; a file that claims the class
    // comes next (web-application launchers, renamed binaries); a reverse-DNS name ending
    // in the class ("org.example.Videos" for "Videos") is the last guess.
    for (const DesktopFile &f : m_files)
        if (f.id.compare(name, Qt::CaseInsensitive) == 0)
            return f.id;
    for (const DesktopFile &f : m_files)
        if (f.startupWMClass == name)
            return f.id;
    const QString suffix = QLatin1Char('.') + name;
    for (const DesktopFile &f : m_files)
        if (f.id.endsWith(suffix, Qt::CaseInsensitive))
            return f.id;
    return {};
}

void ApplicationIdResolver::refreshIndex() const
{
    QList<qint64> stamps;
    for (const QString &dir : m_applicationDirs)
        stamps.append(modificationStamp(dir));
    if (m_indexed && stamps == m_stamps)
        return;

    QList<DesktopFile> files;
    QSet<QString> seen; // a file in an earlier folder shadows the same name in later ones
    for (const QString &dir : m_applicationDirs) {
        const QFileInfoList entries = QDir(dir).entryInfoList({QStringLiteral("*.desktop")},
                                                              QDir::Files | QDir::Readable, QDir::Name);
        for (const QFileInfo &entry : entries) {
            const QString id = entry.fileName().chopped(kDesktopSuffix.size());
            if (id.isEmpty() || seen.contains(id))
                continue;
            seen.insert(id);
            const EntryFields fields = readEntryFields(entry.filePath());
            if (!fields.hidden) // Hidden=true is how a user deletes a system entry
                files.append({id, fields.startupWMClass});
        }
    }
    m_files = std::move(files);
    m_stamps = std::move(stamps);
    m_indexed = true;
}

} // namespace pelmora
