/*
 * Builds one-line diagnostics and routes them by the source file that wrote them. The line and
 * plain functions compose the text and pass it to emitLine, which offers it to an installed sink
 * first; only when there is none does it derive the subsystem from the caller's path, check that
 * category's level and write through Qt. systemLog follows the same steps but ends in syslog. The
 * sink is shared by all threads, so it is read and replaced under one mutex.
 */
#include "platform/Diagnostics.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QMutex>

#include <array>
#include <string_view>

#include <syslog.h>

namespace pelmora::diag {
namespace {

// Debug off, info and above on: routine lines are asked for, warnings are not.
Q_LOGGING_CATEGORY(platformLines, "pelmora.platform", QtInfoMsg)
Q_LOGGING_CATEGORY(coreLines, "pelmora.core", QtInfoMsg)
Q_LOGGING_CATEGORY(mediaLines, "pelmora.media", QtInfoMsg)
Q_LOGGING_CATEGORY(shelfLines, "pelmora.shelf", QtInfoMsg)
Q_LOGGING_CATEGORY(indicatorsLines, "pelmora.indicators", QtInfoMsg)
Q_LOGGING_CATEGORY(hubLines, "pelmora.hub", QtInfoMsg)
Q_LOGGING_CATEGORY(islandLines, "pelmora.island", QtInfoMsg)
Q_LOGGING_CATEGORY(settingsLines, "pelmora.settings", QtInfoMsg)
Q_LOGGING_CATEGORY(shellLines, "pelmora.shell", QtInfoMsg)

struct Folder {
    std::string_view name;
    Subsystem subsystem;
};

// Folder names are unique, so their order does not affect the lookup. Keep the size equal to the
// number of entries: a larger one would add an entry with an empty name, which a doubled slash in
// a path would match.
constexpr std::array<Folder, 9> kFolders{{
    {"platform", Subsystem::platform},
    {"core", Subsystem::core},
    {"media", Subsystem::media},
    {"shelf", Subsystem::shelf},
    {"indicators", Subsystem::indicators},
    {"hub", Subsystem::hub},
    {"island", Subsystem::island},
    {"settings", Subsystem::settings},
    {"shell", Subsystem::shell},
}};

QMutex &sinkMutex()
{
    static QMutex mutex;
    return mutex;
}

// Callers hold sinkMutex() for as long as they use the reference. Being a function-local static,
// the sink is constructed on first use, even by a line written during static initialisation.
Sink &currentSink()
{
    static Sink sink;
    return sink;
}

QString tagged(const QString &text, const QString &tag)
{
    return tag.isEmpty() ? text : QLatin1Char('[') + tag + QLatin1String("] ") + text;
}

// The sink sees every line, on or off, so that tests read what a call says whatever the
// rules of the machine they run on; Qt's message handler only the lines that are on. True
// when a sink took the line.
bool sentToSink(const QString &text, Level level)
{
    // The lock is held while the sink runs, so setSink() cannot swap it out in the middle of a
    // call. The mutex is not recursive: a sink must not write a diagnostic line or call setSink()
    // itself.
    QMutexLocker lock(&sinkMutex());
    if (!currentSink())
        return false;
    currentSink()(text, level);
    return true;
}

// Through Qt's message handler, with the subsystem's category and the writer's place: the
// default handler writes to standard error in QT_MESSAGE_PATTERN's form, and a handler the
// session installs sees the line as it sees Qt's own.
void emitLine(Level level, const QString &text, const Where &where)
{
    if (sentToSink(text, level))
        return;
    const Subsystem subsystem = subsystemOf(where.file_name());
    if (!isOn(level, subsystem))
        return;
    const QMessageLogger logger(where.file_name(), int(where.line()), where.function_name(),
                                category(subsystem).categoryName());
    switch (level) {
    // Without noquote(), QDebug would put the text in quotes and escape characters in it.
    case Level::debug: logger.debug().noquote() << text; break;
    case Level::info: logger.info().noquote() << text; break;
    case Level::warning: logger.warning().noquote() << text; break;
    case Level::critical: logger.critical().noquote() << text; break;
    }
}

} // namespace

QString markerText(Marker marker)
{
    switch (marker) {
    case Marker::Failure: return QStringLiteral("❌ ");
    case Marker::Warning: return QStringLiteral("⚠️ ");
    case Marker::Security: return QStringLiteral("🔐 ");
    case Marker::Persistence: return QStringLiteral("📦 ");
    case Marker::Success: return QStringLiteral("✅ ");
    case Marker::Thumbnail: return QStringLiteral("🔍 ");
    case Marker::Sound: return QStringLiteral("🔊 ");
    }
    // Reached only by a value outside the enum. With no default case, compilers can warn when a
    // new marker is not handled.
    return {};
}

Level levelOf(Marker marker)
{
    switch (marker) {
    case Marker::Failure: return Level::critical;
    case Marker::Warning:
    case Marker::Security: return Level::warning;
    case Marker::Persistence:
    case Marker::Success:
    case Marker::Thumbnail:
    case Marker::Sound: return Level::debug;
    }
    return Level::debug;
}

// For "/src/shelf/linux/X.cpp" the loop tests "linux", then "shelf", which matches. The file name
// itself is never tested, and a null or slashless name gives the shell.
Subsystem subsystemOf(const char *fileName)
{
    // From the file's own folder outwards: where the source tree sits says nothing.
    std::string_view path(fileName ? fileName : "");
    std::size_t end = path.rfind('/');
    // A slash at index 0 has no folder before it. Going on would wrap `end - 1` round to the
    // largest value and search the whole path again.
    while (end != std::string_view::npos && end > 0) {
        const std::size_t start = path.rfind('/', end - 1);
        const std::size_t first = start == std::string_view::npos ? 0 : start + 1;
        const std::string_view folder = path.substr(first, end - first);
        for (const Folder &known : kFolders) {
            if (folder == known.name)
                return known.subsystem;
        }
        // The first folder of a relative path, such as "platform" in "platform/Clock.cpp", has
        // been tested by now, and nothing is left before it.
        if (start == std::string_view::npos)
            break;
        end = start;
    }
    return Subsystem::shell;
}

const QLoggingCategory &category(Subsystem subsystem)
{
    switch (subsystem) {
    case Subsystem::platform: return platformLines();
    case Subsystem::core: return coreLines();
    case Subsystem::media: return mediaLines();
    case Subsystem::shelf: return shelfLines();
    case Subsystem::indicators: return indicatorsLines();
    case Subsystem::hub: return hubLines();
    case Subsystem::island: return islandLines();
    case Subsystem::settings: return settingsLines();
    case Subsystem::shell: return shellLines();
    }
    return shellLines();
}

bool isOn(Level level, Subsystem subsystem)
{
    const QLoggingCategory &lines = category(subsystem);
    switch (level) {
    case Level::debug: return lines.isDebugEnabled();
    case Level::info: return lines.isInfoEnabled();
    case Level::warning: return lines.isWarningEnabled();
    case Level::critical: return lines.isCriticalEnabled();
    }
    return true;
}

// Filter rules are process-wide, and each call replaces those set by the call before.
void setVerbose(bool on)
{
    // Rules set here come before QT_LOGGING_RULES, which may still turn a category off.
    QLoggingCategory::setFilterRules(on ? QStringLiteral("pelmora.*.debug=true") : QString());
}

void systemLog(const QString &text, Level level, Where where)
{
    if (sentToSink(text, level))
        return;
    if (!isOn(level, subsystemOf(where.file_name())))
        return;
    // The text goes to syslog as an argument to "%s", so percent signs in it are not read as a
    // format.
    const int priority = level == Level::critical ? LOG_ERR
                         : level == Level::warning ? LOG_WARNING
                         : level == Level::info    ? LOG_INFO
                                                   : LOG_DEBUG;
    ::syslog(LOG_USER | priority, "%s", text.toUtf8().constData());
}

// The marker comes before the tag, as in "❌ [Tag] text".
void line(Marker marker, const QString &text, const QString &tag, Where where)
{
    emitLine(levelOf(marker), markerText(marker) + tagged(text, tag), where);
}

void line(Level level, Marker marker, const QString &text, const QString &tag, Where where)
{
    emitLine(level, markerText(marker) + tagged(text, tag), where);
}

void plain(const QString &text, const QString &tag, Where where)
{
    emitLine(Level::debug, tagged(text, tag), where);
}

void plain(Level level, const QString &text, const QString &tag, Where where)
{
    emitLine(level, tagged(text, tag), where);
}

QString firstLineOf(const QByteArray &standardError)
{
    for (const QByteArray &line : standardError.split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        // Blank lines are skipped, so "\n  cannot open\r\nusage" gives "cannot open". The limit
        // counts UTF-16 units; a longer line keeps 300 of them plus the ellipsis.
        if (!text.isEmpty())
            return text.size() > 300 ? text.left(300) + QStringLiteral("…") : text;
    }
    return {};
}

void childFailed(const QString &program, const QString &ending, const QByteArray &standardError, const QString &tag,
                 Where where)
{
    const QString said = firstLineOf(standardError);
    // Both values are filled in by one arg() call, so a "%2" inside the program's name stays as it
    // is. Passing `where` on files the warning under the caller's subsystem; the default would
    // name this file.
    line(Marker::Warning,
         QStringLiteral("%1 failed (%2)").arg(program, ending) + (said.isEmpty() ? QString() : QStringLiteral(": ") + said),
         tag, where);
}

Sink setSink(Sink sink)
{
    QMutexLocker lock(&sinkMutex());
    return std::exchange(currentSink(), std::move(sink));
}

} // namespace pelmora::diag
