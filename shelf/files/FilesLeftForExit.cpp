/*
 * Collects temporary file paths and hands them to deleteTempFile in one pass, at the latest on
 * destruction.
 */
#include "shelf/files/FilesLeftForExit.h"

#include "platform/NativePath.h"
#include "shelf/files/TemporaryFileStorageService.h"

#include <algorithm>

#include <sys/stat.h>

FilesLeftForExit::~FilesLeftForExit()
{
    deleteAll();
}

void FilesLeftForExit::add(const QString &path, const QString &keptFolder)
{
    if (std::any_of(m_files.cbegin(), m_files.cend(), [&](const auto &file) { return file.first == path; }))
        return;
    m_files.append({path, keptFolder});
}

void FilesLeftForExit::deleteAll()
{
    // The list is emptied first, so the destructor after an explicit call finds nothing to delete
    // twice.
    for (const auto &[path, keptFolder] : std::exchange(m_files, {})) {
        struct stat info {};
        if (::lstat(pelmora::nativePath(path).constData(), &info) == 0)
            TemporaryFileStorageService::deleteTempFile(path, keptFolder);
    }
}
