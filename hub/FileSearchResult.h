#pragma once

#include <QString>
#include <QUuid>

// One hit of the file search: a fresh identifier for every listing and the file's path.
struct FileSearchResult {
    QUuid id;
    QString path;

    QString fileName() const;
    // The path with the home folder shown as "~" (only the home folder itself or what lies
    // inside it: /home/meyer is not inside /home/me).
    QString displayPath(const QString &home = {}) const;
    // The same for the folder that holds the item.
    QString displayDirectory(const QString &home = {}) const;
};

// `path` with `home` (the user's home folder when empty) shown as "~".
QString abbreviateHome(const QString &path, const QString &home = {});
