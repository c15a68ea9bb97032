#pragma once

#include <QString>

#include <cstdio>
#include <functional>
#include <source_location>

class QLoggingCategory;

// Plain diagnostic lines in the program's own form: a marker opens the line, an optional
// component tag ("[Tag] ") follows, the detail comes last. They go through Qt's message
// handler with their category, so standard error has them by default (in QT_MESSAGE_PATTERN's
// form) and a handler the session installs sees them. Nothing secret is ever passed in.
//
// Every line belongs to the logging category of the subsystem that writes it
// ("pelmora.shelf", ...), found from the caller's file, and has a level. Failures, warnings
// and security lines (❌, ⚠️, 🔐) and one-time notices are on by default; routine and per-item
// lines (✅, 🔍, 🔊, 📦 and plain progress lines) are debug lines, off unless
// QT_LOGGING_RULES (for example "pelmora.*.debug=true") or --verbose turns them on. Paths of
// the user's files belong in debug lines only.
namespace pelmora::diag {

enum class Marker { Failure, Warning, Security, Persistence, Success, Thumbnail, Sound };
enum class Level { debug, info, warning, critical };
enum class Subsystem { platform, core, media, shelf, indicators, hub, island, settings, shell };

using Where = std::source_location;

QString markerText(Marker marker);
// The level a marker's line has unless the caller says otherwise: ❌ critical, ⚠️ and 🔐
// warning, the routine markers debug.
Level levelOf(Marker marker);

// The subsystem a source file belongs to: the nearest folder of its path that names one
// (platform/linux/X.cpp is the platform's). Files outside them count as the shell's.
Subsystem subsystemOf(const char *fileName);
const QLoggingCategory &category(Subsystem subsystem);
// Whether a line of `level` from `subsystem` is written now.
bool isOn(Level level, Subsystem subsystem);
// --verbose: every subsystem's debug lines on (QT_LOGGING_RULES still has the last word).
void setVerbose(bool on);

// Writes one line: the marker, an optional component tag and the text, at the marker's
// level or at the one given.
void line(Marker marker, const QString &text, const QString &tag = {}, Where where = Where::current());
void line(Level level, Marker marker, const QString &text, const QString &tag = {}, Where where = Where::current());
// A line without a marker: a routine (debug) line, or one of the level given.
void plain(const QString &text, const QString &tag = {}, Where where = Where::current());
void plain(Level level, const QString &text, const QString &tag = {}, Where where = Where::current());
// A plain line the user needs once (no tray, say): on by default.
inline void notice(const QString &text, const QString &tag = {}, Where where = Where::current())
{
    plain(Level::info, text, tag, where);
}

inline void failure(const QString &text, const QString &tag = {}, Where where = Where::current())
{
    line(Marker::Failure, text, tag, where);
}
inline void warning(const QString &text, const QString &tag = {}, Where where = Where::current())
{
    line(Marker::Warning, text, tag, where);
}
inline void security(const QString &text, const QString &tag = {}, Where where = Where::current())
{
    line(Marker::Security, text, tag, where);
}
inline void persistence(const QString &text, const QString &tag = {}, Where where = Where::current())
{
    line(Marker::Persistence, text, tag, where);
}
inline void success(const QString &text, const QString &tag = {}, Where where = Where::current())
{
    line(Marker::Success, text, tag, where);
}
inline void thumbnail(const QString &text, const QString &tag = {}, Where where = Where::current())
{
    line(Marker::Thumbnail, text, tag, where);
}
inline void sound(const QString &text, const QString &tag = {}, Where where = Where::current())
{
    line(Marker::Sound, text, tag, where);
}

// A child program that failed: one warning of ours, never its own output. `ending` says how
// it ended ("exit status 3", "killed by signal 9"); the first line of its standard error
// follows, trimmed, when it said anything.
void childFailed(const QString &program, const QString &ending, const QByteArray &standardError,
                 const QString &tag = {}, Where where = Where::current());
// The first non-empty line of a child's standard error, trimmed and cut to a sane length.
QString firstLineOf(const QByteArray &standardError);

// One line to the system log (syslog, the user facility), without a marker, gated like the
// others (debug unless said). While a test's sink is installed the line goes to the sink instead.
void systemLog(const QString &text, Level level = Level::debug, Where where = Where::current());

// Where lines go. Qt's message handler by default; tests install a sink that records every
// line, on or off, with its level. Returns the previous sink. An empty function restores the
// message handler.
using Sink = std::function<void(const QString &line, Level level)>;
Sink setSink(Sink sink);

} // namespace pelmora::diag
