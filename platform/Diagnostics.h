#pragma once

#include <QString>

#include <functional>

// Plain diagnostic lines on standard output. A marker opens the line, the detail comes
// last; there are no levels, and nothing secret is ever passed in.
namespace pelmora::diag {

enum class Marker { Failure, Warning, Security, Persistence, Success, Thumbnail, Sound };

QString markerText(Marker marker);

// Writes one line: the marker, an optional component tag ("[Tag] ") and the text.
void line(Marker marker, const QString &text, const QString &tag = {});
// A line without a marker.
void plain(const QString &text, const QString &tag = {});

inline void failure(const QString &text, const QString &tag = {}) { line(Marker::Failure, text, tag); }
inline void warning(const QString &text, const QString &tag = {}) { line(Marker::Warning, text, tag); }
inline void security(const QString &text, const QString &tag = {}) { line(Marker::Security, text, tag); }
inline void persistence(const QString &text, const QString &tag = {}) { line(Marker::Persistence, text, tag); }
inline void success(const QString &text, const QString &tag = {}) { line(Marker::Success, text, tag); }
inline void thumbnail(const QString &text, const QString &tag = {}) { line(Marker::Thumbnail, text, tag); }
inline void sound(const QString &text, const QString &tag = {}) { line(Marker::Sound, text, tag); }

// One line to the system log (syslog, the user facility), without a marker. While a test's
// sink is installed the line goes to the sink instead.
void systemLog(const QString &text);

// Where lines go. Standard output by default; tests install a sink that records them.
// Returns the previous sink. An empty function restores standard output.
using Sink = std::function<void(const QString &line)>;
Sink setSink(Sink sink);

} // namespace pelmora::diag
