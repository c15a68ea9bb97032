#pragma once

#include <QByteArray>
#include <QMimeType>
#include <QString>
#include <QStringList>
#include <QUrl>

class QProcess;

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

// The paths as one plain text, one a line, in the bytes the file system has: what a
// clipboard's or a drag's "text/plain" carries, so that a pasted name still names its file.
QByteArray plainTextOfPaths(const QStringList &paths);

// The type of the file at `path` as QMimeDatabase::mimeTypeForFile judges it (by name and
// contents; folders, FIFOs, devices and sockets by their kind), the file reached by its
// bytes. A FIFO is never opened.
QMimeType mimeTypeOfFile(const QString &path);

// QProcess::start(program, arguments), with every argument reaching the program in its
// bytes: QProcess alone encodes arguments as UTF-8, which turns each escaped byte into a
// question mark. The process must not be started again through this call's settings.
void startProcess(QProcess &process, const QString &program, const QStringList &arguments);

} // namespace pelmora
