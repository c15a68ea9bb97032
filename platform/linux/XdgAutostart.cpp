/*
 * Turns launch at login on and off by writing or deleting one desktop entry in the user's
 * configuration folder. forProgram settles both paths and the two command values up front, and
 * setEnabled later works only from those stored strings. Enabling reads the template, swaps in the
 * command lines and replaces the entry in one step. No state is cached: isEnabled looks at the
 * disk each time.
 */
#include "platform/linux/XdgAutostart.h"

#include "platform/ProgramPaths.h"
#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

namespace pelmora {

namespace {
const QString kEntryName = QStringLiteral("org.pelmora.PelmoraIsland.desktop");
const QString kProgramName = QStringLiteral("pelmora-island");

// One argument of an Exec value: quoted when it holds a reserved character, with the
// quoting's own escapes, then the string value's escapes on top (a literal backslash ends
// up as four). Percent signs are doubled so that none reads as a field code.
QString execArgument(QString argument)
{
    // For example, /opt/my app/50% becomes "/opt/my app/50%%", the quotes being part of the value.
    argument.replace(QLatin1Char('%'), QStringLiteral("%%"));
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    const bool quote = std::any_of(argument.cbegin(), argument.cend(), [](QChar c) { return reserved.contains(c); });
    if (quote) {
        QString quoted = QStringLiteral("\"");
        for (const QChar c : std::as_const(argument)) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                quoted += QLatin1Char('\\');
            quoted += c;
        }
        argument = quoted + QLatin1Char('"');
    }
    // Backslashes go first, including those the quoting just added; done later, this would double
    // the ones that \n and \t bring in. A dollar sign thus ends up as \\$.
    argument.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    argument.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    argument.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    return argument;
}
} // namespace

QString autostartExec(const QString &programPath, const QString &name, const QString &foundOnPath)
{
    const QString running = QFileInfo(programPath).canonicalFilePath();
    // Canonical paths see through symbolic links, so a link on PATH to the running binary counts
    // as the same file. A missing file has an empty canonical path, hence the check that keeps two
    // missing files from matching.
    if (!running.isEmpty() && !foundOnPath.isEmpty() && QFileInfo(foundOnPath).canonicalFilePath() == running)
        return name;
    return execArgument(QFileInfo(programPath).absoluteFilePath());
}

QString autostartTryExec(const QString &programPath, const QString &name, const QString &foundOnPath)
{
    if (autostartExec(programPath, name, foundOnPath) == name)
        return name;
    // Not execArgument: this value is a plain path rather than a command line, so it gets neither
    // quotes nor doubled percent signs.
    QString path = QFileInfo(programPath).absoluteFilePath();
    path.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    path.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    path.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    path.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    return path;
}

XdgAutostart::XdgAutostart(QString templatePath, QString entryPath, QString exec, QString tryExec)
    : m_templatePath(std::move(templatePath)), m_entryPath(std::move(entryPath)), m_exec(std::move(exec)),
      m_tryExec(std::move(tryExec))
{
}

XdgAutostart XdgAutostart::forProgram(const QString &programPath)
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // Empty when PATH has no such program, which makes both values below fall back to the absolute
    // path.
    const QString onPath = QStandardPaths::findExecutable(kProgramName);
    return XdgAutostart(programDataPath(QStringLiteral("autostart/") + kEntryName),
                        config + QStringLiteral("/autostart/") + kEntryName,
                        autostartExec(programPath, kProgramName, onPath),
                        autostartTryExec(programPath, kProgramName, onPath));
}

bool XdgAutostart::isEnabled() const
{
    return QFileInfo::exists(m_entryPath);
}

std::expected<void, QString> XdgAutostart::setEnabled(bool enabled)
{
    if (!enabled) {
        QFile entry(m_entryPath);
        // An entry that is already gone counts as success, so switching off twice is harmless.
        if (entry.exists() && !entry.remove())
            return std::unexpected(QStringLiteral("cannot remove %1: %2").arg(m_entryPath, entry.errorString()));
        return {};
    }
    const RegularFileRead source = readRegularFile(m_templatePath);
    // Checked before anything is written, so an unreadable template leaves an existing entry as it
    // was.
    if (source.status != RegularFileRead::Status::ok)
        return std::unexpected(QStringLiteral("no autostart template at %1%2")
                                   .arg(m_templatePath, source.why.isEmpty() ? QString() : QStringLiteral(": ") + source.why));
    QByteArray bytes = source.bytes;
    if (!m_exec.isEmpty() || !m_tryExec.isEmpty()) {
        // Splitting and joining on the newline keeps the other lines byte for byte, a final
        // newline included.
        QList<QByteArray> lines = bytes.split('\n');
        for (QByteArray &line : lines) {
            if (!m_exec.isEmpty() && line.startsWith("Exec="))
                line = "Exec=" + m_exec.toUtf8();
            else if (!m_tryExec.isEmpty() && line.startsWith("TryExec="))
                line = "TryExec=" + m_tryExec.toUtf8();
        }
        bytes = lines.join('\n');
    }
    if (!QDir().mkpath(QFileInfo(m_entryPath).absolutePath()))
        return std::unexpected(QStringLiteral("cannot make %1").arg(QFileInfo(m_entryPath).absolutePath()));
    // The data goes to a temporary file that takes the entry's place only on commit; a failed open
    // or write leaves the old entry intact.
    QSaveFile entry(m_entryPath);
    if (!entry.open(QIODevice::WriteOnly) || entry.write(bytes) != bytes.size() || !entry.commit())
        return std::unexpected(QStringLiteral("cannot write %1: %2").arg(m_entryPath, entry.errorString()));
    return {};
}

} // namespace pelmora
