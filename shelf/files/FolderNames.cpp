/*
 * Lists a folder's names through a callback, on a second descriptor that the directory stream
 * takes over.
 */
#include "shelf/files/FolderNames.h"

#include "platform/UniqueFd.h"

#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>

bool forEachName(int folder, const std::function<bool(const char *name)> &take)
{
    // Opening "." anew gives a separate read position; a dup would share the caller's.
    pelmora::UniqueFd copy(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (copy.get() < 0)
        return false;
    std::unique_ptr<DIR, int (*)(DIR *)> dir(::fdopendir(copy.get()), ::closedir);
    if (!dir)
        return false;
    (void)copy.release(); // the listing closes it
    while (const dirent *entry = ::readdir(dir.get())) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        if (!take(entry->d_name))
            break;
    }
    // Also true when `take` stopped early.
    return true;
}
