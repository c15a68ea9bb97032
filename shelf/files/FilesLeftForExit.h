#pragma once

#include <QList>
#include <QString>

#include <utility>

// Temporary files left for when the program quits: files another program may still be
// reading (a copy dropped somewhere takes its time). They go when this list goes, which its
// owner (the shelf's model, kept until the program's end) decides; each path once. Plain
// strings: nothing here needs the application. Main thread only.
class FilesLeftForExit {
public:
    FilesLeftForExit() = default;
    FilesLeftForExit(const FilesLeftForExit &) = delete;
    FilesLeftForExit &operator=(const FilesLeftForExit &) = delete;
    ~FilesLeftForExit();

    // A file of T (or of `keptFolder`, when given) that goes with the list.
    void add(const QString &path, const QString &keptFolder = {});
    // Deletes the files left so far, now.
    void deleteAll();

private:
    QList<std::pair<QString, QString>> m_files; // each file with the kept files' folder it may lie in
};
