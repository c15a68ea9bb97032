#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QUuid>

// One hit of the file search: a fresh identifier for every listing and the file's path.
struct FileSearchResult {
    QUuid id;
    QString path;          // for the texts: bytes that are not UTF-8 show as replacement marks
    QByteArray nativePath; // the path as the file system has it; empty: `path` encoded

    // What opens, reveals or reads the file: the file system's own bytes.
    QByteArray localPath() const;
    // A file URL of those bytes (percent-encoded as they are, whatever their encoding).
    QUrl url() const;

    QString fileName() const;
    // The path with the home folder shown as "~" (only the home folder itself or what lies
    // inside it: /home/meyer is not inside /home/me).
    QString displayPath(const QString &home = {}) const;
    // The same for the folder that holds the item.
    QString displayDirectory(const QString &home = {}) const;
};

// `path` with `home` (the user's home folder when empty) shown as "~".
QString abbreviateHome(const QString &path, const QString &home = {});
