#include "hub/FileIndex.h"

#include "platform/Diagnostics.h"

#include <QFile>
#include <QMimeDatabase>
#include <QSocketNotifier>

#include <algorithm>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hub {
namespace {

const QString kTag = QStringLiteral("FileSearch");

// Kernel file systems and run-time state: nothing a user looks for, and some of it would
// never end (or block) when read.
constexpr const char *kSkipped[] = {"/proc", "/sys", "/dev", "/run"};

bool isSkipped(const std::string &path)
{
    for (const char *skipped : kSkipped) {
        const size_t n = std::strlen(skipped);
        if (path.compare(0, n, skipped) == 0 && (path.size() == n || path[n] == '/'))
            return true;
    }
    return false;
}

std::string childPath(const std::string &dir, const char *name)
{
    return dir == "/" ? dir + name : dir + '/' + name;
}

int64_t usedTime(const struct stat &st)
{
    const auto ms = [](const timespec &t) { return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000; };
    return std::max(ms(st.st_atim), ms(st.st_mtim));
}

constexpr uint32_t kWatchMask = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_CLOSE_WRITE | IN_ATTRIB |
                                IN_DELETE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

QStringList words(const QString &text)
{
    QStringList out;
    QString word;
    for (QChar c : text) {
        if (isHorizontalSpace(c)) {
            if (!word.isEmpty())
                out.append(std::exchange(word, QString()));
        } else {
            word.append(c);
        }
    }
    if (!word.isEmpty())
        out.append(word);
    return out;
}

} // namespace

bool isSkippedFolder(const QString &path)
{
    return isSkipped(QFile::encodeName(path).toStdString());
}

std::string foldName(const QString &name)
{
    bool ascii = true;
    for (QChar c : name)
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) {
        std::string out = name.toStdString();
        for (char &c : out)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        return out;
    }
    const QString decomposed = name.normalized(QString::NormalizationForm_KD);
    QString kept;
    kept.reserve(decomposed.size());
    for (QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            kept.append(c);
    return kept.toCaseFolded().toStdString();
}

FileIndex::FileIndex(QObject *parent, std::chrono::milliseconds partialEvery)
    : QObject(parent), m_partialEvery(partialEvery)
{
}

FileIndex::~FileIndex()
{
    if (m_inotify >= 0)
        ::close(m_inotify);
}

void FileIndex::setRoots(const QStringList &roots)
{
    {
        std::lock_guard lock(m_mutex);
        m_pendingRoots = roots;
        m_rootsPending = true;
    }
    QMetaObject::invokeMethod(this, &FileIndex::rebuild, Qt::QueuedConnection);
}

void FileIndex::setQuery(std::optional<IndexQuery> query)
{
    {
        std::lock_guard lock(m_mutex);
        m_query = std::move(query);
        m_generation = m_query ? m_query->generation : m_generation + 1;
    }
    QMetaObject::invokeMethod(this, [this] { answerCurrent(m_built); }, Qt::QueuedConnection);
}

void FileIndex::setContentBudget(ContentBudget budget)
{
    std::lock_guard lock(m_mutex);
    m_budget = budget;
}

size_t FileIndex::liveEntryCount() const
{
    return size_t(std::count_if(m_entries.begin(), m_entries.end(), [](const Entry &e) { return e.alive; }));
}

void FileIndex::rebuild()
{
    QStringList roots;
    {
        std::lock_guard lock(m_mutex);
        if (!m_rootsPending)
            return;
        m_rootsPending = false;
        roots = m_pendingRoots;
        if (roots == m_indexedRoots && m_built)
            return;
        m_indexedRoots = roots;
    }
    m_entries.clear();
    m_roots.clear();
    m_watches.clear();
    m_order.clear();
    m_built = false;
    delete m_notifier;
    m_notifier = nullptr;
    if (m_inotify >= 0)
        ::close(m_inotify);
    m_inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify >= 0) {
        m_notifier = new QSocketNotifier(m_inotify, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &FileIndex::readEvents);
    }
    m_lastPartial = std::chrono::steady_clock::now();

    for (const QString &root : roots) {
        const std::string path = QFile::encodeName(root).toStdString();
        if (isSkipped(path))
            continue;
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            if (fd >= 0)
                ::close(fd);
            continue;
        }
        const int32_t index = addEntry(-1, path, st);
        m_roots.push_back(index);
        std::string walking = path;
        walk(index, fd, walking);
        if (m_aborted)
            return;
        {
            std::lock_guard lock(m_mutex);
            if (m_rootsPending)
                return; // a newer set of folders waits: the queued rebuild starts over
        }
    }
    m_built = true;
    answerCurrent(true);
}

int32_t FileIndex::addEntry(int32_t parent, const std::string &name, const struct stat &st)
{
    Entry e;
    e.parent = parent;
    e.dir = S_ISDIR(st.st_mode);
    e.regular = S_ISREG(st.st_mode);
    e.time = usedTime(st);
    e.name = name;
    e.folded = foldName(QFile::decodeName(QByteArray::fromStdString(name)));
    const auto index = int32_t(m_entries.size());
    m_entries.push_back(std::move(e));
    if (parent >= 0)
        m_entries[size_t(parent)].children.push_back(index);
    m_order.clear();
    return index;
}

void FileIndex::watch(int32_t index, const std::string &path)
{
    if (m_inotify < 0)
        return;
    const int wd = inotify_add_watch(m_inotify, path.c_str(), kWatchMask);
    if (wd < 0) {
        if (errno == ENOSPC && !m_warnedWatches) {
            m_warnedWatches = true;
            pelmora::diag::warning(QStringLiteral("Out of inotify watches: folders indexed from now on are not "
                                                  "kept current (raise fs.inotify.max_user_watches)"),
                                   kTag);
        }
        return;
    }
    m_entries[size_t(index)].wd = wd;
    m_watches[wd] = index;
}

void FileIndex::walk(int32_t dirIndex, int dirFd, std::string &path)
{
    // Watched before it is read, so that nothing made meanwhile is missed.
    watch(dirIndex, path);
    DIR *dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    while (dirent *d = ::readdir(dir)) {
        const char *name = d->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const size_t before = path.size();
        path = childPath(path, name);
        if (!(S_ISDIR(st.st_mode) && isSkipped(path))) {
            const int32_t index = addEntry(dirIndex, name, st);
            if (S_ISDIR(st.st_mode)) {
                const int fd = ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (fd >= 0)
                    walk(index, fd, path);
            }
        }
        path.resize(before);
        if (m_aborted)
            break;
        // Counted across folders: a tree of small folders answers while it is walked too.
        if (++m_walked % 256 == 0)
            maybeAnswerWhileBuilding();
    }
    ::closedir(dir);
}

void FileIndex::maybeAnswerWhileBuilding()
{
    if (m_built)
        return; // a folder that appears later is walked too: its answer follows the events
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastPartial < m_partialEvery)
        return;
    m_lastPartial = now;
    answerCurrent(false);
    m_lastPartial = std::chrono::steady_clock::now();
}

int32_t FileIndex::childNamed(int32_t dir, const std::string &name) const
{
    for (int32_t child : m_entries[size_t(dir)].children)
        if (m_entries[size_t(child)].alive && m_entries[size_t(child)].name == name)
            return child;
    return -1;
}

void FileIndex::removeSubtree(int32_t index)
{
    Entry &e = m_entries[size_t(index)];
    if (!e.alive)
        return;
    e.alive = false;
    if (e.wd >= 0) {
        inotify_rm_watch(m_inotify, e.wd);
        m_watches.erase(e.wd);
        e.wd = -1;
    }
    const std::vector<int32_t> children = std::move(e.children);
    for (int32_t child : children)
        removeSubtree(child);
    Entry &again = m_entries[size_t(index)];
    again.name.clear();
    again.name.shrink_to_fit();
    again.folded.clear();
    again.folded.shrink_to_fit();
    if (again.parent >= 0) {
        auto &siblings = m_entries[size_t(again.parent)].children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), index), siblings.end());
    }
    m_order.clear();
}

std::string FileIndex::pathOf(int32_t index) const
{
    std::vector<const std::string *> parts;
    int32_t i = index;
    while (m_entries[size_t(i)].parent >= 0) {
        parts.push_back(&m_entries[size_t(i)].name);
        i = m_entries[size_t(i)].parent;
    }
    std::string path = m_entries[size_t(i)].name;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it)
        path = childPath(path, (*it)->c_str());
    return path;
}

void FileIndex::readEvents()
{
    alignas(inotify_event) char buffer[16384];
    bool changed = false;
    bool overflow = false;
    for (;;) {
        const ssize_t n = ::read(m_inotify, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto *ev = reinterpret_cast<const inotify_event *>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + ev->len);
            if (ev->mask & IN_Q_OVERFLOW) {
                overflow = true;
                continue;
            }
            const auto found = m_watches.find(ev->wd);
            if (found == m_watches.end())
                continue;
            const int32_t dir = found->second;
            if (ev->mask & IN_IGNORED) {
                m_entries[size_t(dir)].wd = -1;
                m_watches.erase(found);
                continue;
            }
            if (ev->mask & IN_DELETE_SELF) {
                removeSubtree(dir);
                changed = true;
                continue;
            }
            if (ev->len == 0)
                continue;
            const std::string name = ev->name;
            const int32_t existing = childNamed(dir, name);
            if (ev->mask & (IN_DELETE | IN_MOVED_FROM)) {
                if (existing >= 0)
                    removeSubtree(existing);
                changed = true;
                continue;
            }
            const std::string path = childPath(pathOf(dir), name.c_str());
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0)
                continue;
            if (existing >= 0 && !(ev->mask & (IN_CREATE | IN_MOVED_TO))) {
                m_entries[size_t(existing)].time = usedTime(st);
                m_order.clear();
                changed = true;
                continue;
            }
            if (existing >= 0)
                removeSubtree(existing);
            if (S_ISDIR(st.st_mode) && isSkipped(path))
                continue;
            const int32_t index = addEntry(dir, name, st);
            if (S_ISDIR(st.st_mode)) {
                const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (fd >= 0) {
                    std::string walking = path;
                    walk(index, fd, walking);
                }
            }
            changed = true;
        }
    }
    if (overflow) {
        // Events were lost: only a new walk knows the folders again.
        {
            std::lock_guard lock(m_mutex);
            m_pendingRoots = m_indexedRoots;
            m_indexedRoots.clear();
            m_rootsPending = true;
        }
        rebuild();
        return;
    }
    if (changed && m_built)
        answerCurrent(true);
}

bool FileIndex::contentHas(const std::string &path, const std::vector<std::string> &needles, std::vector<bool> &found,
                           qint64 &bytesLeft, std::chrono::steady_clock::time_point deadline) const
{
    if (bytesLeft <= 0 || std::chrono::steady_clock::now() > deadline)
        return false;
    static thread_local QMimeDatabase mimes;
    const QString name = QFile::decodeName(QByteArray::fromStdString(path));
    const QMimeType type = mimes.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    const bool knownText = type.inherits(QStringLiteral("text/plain"));
    if (!knownText && !type.isDefault())
        return false;
    // O_NOFOLLOW: a file replaced by a link since it was indexed is not read through it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    QByteArray bytes;
    qint64 perFile = 0;
    {
        std::lock_guard lock(m_mutex);
        perFile = m_budget.bytesPerFile;
    }
    const qint64 want = std::min<qint64>({qint64(st.st_size), perFile, bytesLeft});
    bytes.resize(want);
    qint64 got = 0;
    while (got < want) {
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(want - got));
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    bytes.truncate(got);
    bytesLeft -= got;
    // An unknown type is text only when it has no NUL byte near its start.
    if (!knownText && bytes.left(8192).contains('\0'))
        return false;
    const std::string content = foldName(QString::fromUtf8(bytes));
    bool all = true;
    for (size_t i = 0; i < needles.size(); ++i) {
        if (!found[i] && content.find(needles[i]) != std::string::npos)
            found[i] = true;
        all = all && found[i];
    }
    return all;
}

void FileIndex::answerCurrent(bool complete)
{
    std::optional<IndexQuery> query;
    ContentBudget budget;
    {
        std::lock_guard lock(m_mutex);
        query = m_query;
        budget = m_budget;
    }
    if (!query)
        return;
    const quint64 generation = query->generation;
    std::vector<std::string> needles;
    if (query->fuzzy) {
        for (const QString &w : words(query->text))
            needles.push_back(foldName(w));
    } else {
        needles.push_back(foldName(query->text));
    }
    const int limit = std::max(0, query->limit);

    if (m_order.empty()) {
        m_order.reserve(m_entries.size());
        for (size_t i = 0; i < m_entries.size(); ++i)
            if (m_entries[i].alive && m_entries[i].parent >= 0)
                m_order.push_back(int32_t(i));
        std::stable_sort(m_order.begin(), m_order.end(),
                         [this](int32_t a, int32_t b) { return m_entries[size_t(a)].time > m_entries[size_t(b)].time; });
    }

    QStringList paths;
    qint64 bytesLeft = budget.bytes;
    const auto deadline = std::chrono::steady_clock::now() + budget.time;
    std::vector<bool> found(needles.size());
    for (size_t k = 0; k < m_order.size() && paths.size() < limit; ++k) {
        if ((k & 1023) == 0 && m_generation != generation)
            return; // replaced: the newer query is answered next
        const Entry &e = m_entries[size_t(m_order[k])];
        bool all = true;
        for (size_t i = 0; i < needles.size(); ++i) {
            found[i] = e.folded.find(needles[i]) != std::string::npos;
            all = all && found[i];
        }
        if (!all && query->fuzzy && e.regular)
            all = contentHas(pathOf(m_order[k]), needles, found, bytesLeft, deadline);
        if (all)
            paths.append(QFile::decodeName(QByteArray::fromStdString(pathOf(m_order[k]))));
    }
    if (m_generation != generation)
        return;
    emit answered(generation, paths, complete && m_built);
}

} // namespace hub
