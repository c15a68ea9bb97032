/*
 * Derives the byte-exact path and URL of a hit from its native bytes, and its display texts from
 * the decoded path.
 */
#include "hub/FileSearchResult.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString abbreviateHome(const QString &path, const QString &home)
{
    QString h = home.isEmpty() ? QDir::homePath() : home;
    // "/home/me/" becomes "/home/me", so that the separator test below looks just past the name; a
    // lone "/" stays.
    while (h.size() > 1 && h.endsWith(u'/'))
        h.chop(1);
    // Otherwise the path "/" would show as "~".
    if (h == QStringLiteral("/"))
        return path;
    if (path == h)
        return QStringLiteral("~");
    if (path.startsWith(h) && path.size() > h.size() && path[h.size()] == u'/')
        return u'~' + path.mid(h.size());
    return path;
}

QByteArray FileSearchResult::localPath() const
{
    return nativePath.isEmpty() ? QFile::encodeName(path) : nativePath;
}

QUrl FileSearchResult::url() const
{
    // Slashes stay as separators; a byte such as 0xE9 becomes %E9, with no decoding in between.
    return QUrl::fromEncoded("file://" + localPath().toPercentEncoding("/"), QUrl::StrictMode);
}

QString FileSearchResult::fileName() const
{
    return QFileInfo(path).fileName();
}

QString FileSearchResult::displayPath(const QString &home) const
{
    return abbreviateHome(path, home);
}

QString FileSearchResult::displayDirectory(const QString &home) const
{
    // "/home/me/a.txt" gives "~" when home is "/home/me".
    return abbreviateHome(QFileInfo(path).path(), home);
}
