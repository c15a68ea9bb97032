// The MIME types a drop's formats come under, and what each stands for. The bottom of the
// drop's room: the providers, their loaders and the reading of a drop all go by these.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

inline const QString kUriListFormat = QStringLiteral("text/uri-list");
inline const QString kPlainTextFormat = QStringLiteral("text/plain");
inline const QString kSuggestedNameFormat = QStringLiteral("application/x-kde-suggestedfilename");

// "text/plain; charset=\"UTF-8\"" -> ("text/plain", "utf-8")
std::pair<QString, QString> splitMimeType(const QString &format);

// text/plain in UTF-8, by its charset.
bool isUtf8Text(const QString &format);
// A text in a character set of its own (UTF-16 from some programs, Latin-1): text/plain with a
// charset that is not UTF-8.
bool isOtherCharsetText(const QString &format);
// Formats that stand for a URL list, a text or the name, or that only the toolkits use among
// themselves, are not the dropped thing's own data; every other one is.
bool isDataFormat(const QString &format);

// The entries of a text/uri-list body (comments and blank lines skipped), as raw bytes.
QList<QByteArray> uriListEntries(const QByteArray &body);
