#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// File names on Linux are bytes, and not every name is valid UTF-8 (an old archive, a
// Latin-1 disk). Qt's own conversion turns each stray byte into U+FFFD, so such a file
// could never be reached again by its path. These functions keep the bytes instead: a
// byte that is not part of valid UTF-8 travels in the QString as the lone surrogate
// U+DC80 + byte and comes back as that byte. A path that is valid UTF-8 is the same as
// with QFile::encodeName / decodeName.
//
// Qt's file classes (QFile, QFileInfo, QDir) and QUrl::fromLocalFile do not know the
// escapes: a path that may carry one goes to the system through nativePath().
namespace pelmora {

// The bytes of a path; every escaped byte back as itself.
QByteArray nativePath(const QString &path);
// A path from its bytes, lossless.
QString pathFromNative(const QByteArray &bytes);
// Whether the path carries an escaped byte.
bool hasEscapedBytes(const QString &path);
// The path for people to read: each escaped byte shown as U+FFFD.
QString displayablePath(const QString &path);

// A file URL that keeps every byte of the path (a stray byte percent-encoded as itself).
QUrl fileUrl(const QString &path);
// The local path of a file URL, lossless: "%FF" comes back as the byte 0xFF. Empty when
// the URL is not a local file.
QString pathOfFileUrl(const QUrl &url);

} // namespace pelmora
