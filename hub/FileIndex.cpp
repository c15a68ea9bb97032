#include "hub/FileIndex.h"

#include "platform/Diagnostics.h"

#include <QFile>
#include <QMimeDatabase>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unordered_map>

#include <dirent.h>
#include <malloc.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace FileIndexing;

namespace {

// The walk's passing allocations (folder lists, paths) and a dropped index leave free heap
// in this thread's arena: hand it back rather than keep it resident.
void giveBackFreedHeap()
{
    ::malloc_trim(0);
}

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

// Whole seconds order recent use well enough, and fit in four bytes until 2106.
int64_t timeNs(const timespec &t)
{
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

int64_t realTimeNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return timeNs(t);
}

// File systems stamp times from a coarse clock that may lag the real one, and some keep
// them in steps of up to two seconds (FAT): a folder changed just after a read began can
// carry a time from before it.
constexpr int64_t kTimeSlackNs = 2'000'000'000;

uint32_t usedTime(const struct stat &st)
{
    const int64_t seconds = std::max<int64_t>(st.st_atim.tv_sec, st.st_mtim.tv_sec);
    return uint32_t(std::clamp<int64_t>(seconds, 0, UINT32_MAX));
}

// The mount table escapes blanks, tabs, newlines and backslashes as three octal digits.
std::string unescapedMountPoint(std::string_view field)
{
    std::string out;
    out.reserve(field.size());
    const auto octal = [&](size_t k) { return k < field.size() && field[k] >= '0' && field[k] <= '7'; };
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            out.push_back(char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            i += 3;
            continue;
        }
        out.push_back(field[i]);
    }
    return out;
}

std::unordered_set<std::string> readNetworkMounts(const QString &mountInfo)
{
    QFile file(mountInfo);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray table = file.readAll();
    // A later mount on the same point hides the earlier one.
    std::unordered_map<std::string, bool> network;
    for (const QByteArray &line : table.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const auto dash = std::find(fields.begin(), fields.end(), QByteArray("-"));
        if (fields.size() < 5 || dash == fields.end() || dash + 1 == fields.end())
            continue;
        network[unescapedMountPoint(std::string_view(fields[4].constData(), size_t(fields[4].size())))] =
            isNetworkFileSystem(std::string_view((dash + 1)->constData(), size_t((dash + 1)->size())));
    }
    std::unordered_set<std::string> out;
    for (const auto &[point, remote] : network)
        if (remote)
            out.insert(point);
    return out;
}

size_t readWatchLimit(const QString &source)
{
    QFile file(source);
    bool ok = false;
    qlonglong limit = 0;
    if (file.open(QIODevice::ReadOnly))
        limit = file.readAll().trimmed().toLongLong(&ok);
    // The kernel's historic default when the figure cannot be read.
    return ok && limit > 0 ? size_t(limit) : 8192;
}

int openFolderAt(int dirFd, const char *name)
{
    return ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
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

// Hands `visit(name, status)` each entry of an open folder but "." and "..", its status read
// without following a link or mounting what an automounter serves (a folder it serves is not
// entered anyway); an entry whose status cannot be read is passed over. `visit` answers
// whether to go on.
template <typename Visit>
void forEachEntry(int fd, Visit &&visit)
{
    alignas(dirent64) char buffer[32768];
    for (;;) {
        const ssize_t n = ::getdents64(fd, buffer, sizeof buffer);
        if (n <= 0)
            return;
        for (ssize_t at = 0; at < n;) {
            const auto *d = reinterpret_cast<const dirent64 *>(buffer + at);
            at += d->d_reclen;
            const char *name = d->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            struct stat st {};
            if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0)
                continue;
            if (!visit(name, st))
                return;
        }
    }
}

// A built index's column grows by a little at a time, not doubled: a whole disk's index
// would otherwise carry as much room again as it uses, and one file made after the walk
// would double it. While it is walked it grows by half (the room is trimmed when the walk
// ends), so that it is not copied over and over.
template <typename Column>
void makeRoomFor(Column &column, size_t more, bool walking)
{
    if (column.size() + more > column.capacity())
        column.reserve(column.size() + more + column.size() / (walking ? 2 : 32) + 1024);
}

// Lowers A-Z: the folded form of a plain ASCII name, made where it is matched.
std::string_view asciiLowered(std::string_view name, char *buffer)
{
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        buffer[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    return std::string_view(buffer, name.size());
}

// Names are at most 255 bytes (NAME_MAX); roots keep their paths apart.
constexpr size_t kMaxName = 255;

} // namespace

template <typename T>
T *FileIndexing::PageAllocator<T>::allocate(size_t n)
{
    void *p = ::mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    return static_cast<T *>(p);
}

template <typename T>
void FileIndexing::PageAllocator<T>::deallocate(T *p, size_t n)
{
    ::munmap(p, n * sizeof(T));
}

bool FileIndexing::isSkippedFolder(const QString &path)
{
    return isSkipped(QFile::encodeName(path).toStdString());
}

std::string FileIndexing::foldName(const QString &name)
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

bool FileIndexing::isNetworkFileSystem(std::string_view type)
{
    static constexpr std::string_view kNetwork[] = {"nfs",   "nfs4",   "cifs",   "smb3",      "smbfs",
                                                    "ncpfs", "afs",    "coda",   "ceph",      "9p",
                                                    "lustre", "davfs", "autofs", "glusterfs", "fuse"};
    if (type.starts_with("fuse."))
        return true;
    return std::find(std::begin(kNetwork), std::end(kNetwork), type) != std::end(kNetwork);
}

QStringList FileIndexing::networkMountPoints(const QString &mountInfo)
{
    QStringList out;
    for (const std::string &point : readNetworkMounts(mountInfo))
        out.append(QFile::decodeName(QByteArray::fromStdString(point)));
    return out;
}

// One folder of a running walk: its subfolders are read in full when it is entered, so
// its descriptor is needed only to open them, and may be closed and opened again.
struct FileIndex::WalkFolder {
    struct Subfolder {
        int32_t index;
        std::string name;
        dev_t dev;
        ino_t ino;
    };
    int32_t index = -1;
    pelmora::UniqueFd fd{-1};
    size_t pathLength = 0;
    std::string name;
    dev_t dev = 0;
    ino_t ino = 0;
    std::vector<Subfolder> subfolders;
    size_t next = 0;
};

int32_t FileIndex::Records::append(int32_t parent, std::string_view name, uint32_t time, uint8_t entryFlags)
{
    const auto index = int32_t(times.size());
    makeRoomFor(times, 1, walking);
    makeRoomFor(flags, 1, walking);
    makeRoomFor(lengths, 1, walking);
    makeRoomFor(shared, 1, walking);
    if (index % markEvery == 0) {
        makeRoomFor(marks, 1, walking);
        marks.push_back(uint32_t(names.size()));
    }
    if (runs.empty() || runs.back().second != parent) {
        makeRoomFor(runs, 1, walking);
        runs.emplace_back(index, parent);
    }
    times.push_back(time);
    if (parent < 0) {
        flags.push_back(uint8_t(entryFlags | rootEntry));
        shared.push_back(0);
        lengths.push_back(0);
        rootPaths.emplace(index, name);
        return index;
    }
    name = name.substr(0, kMaxName);
    // Most names are plain ASCII: their folded form is made where they are matched, without
    // decoding them; others keep theirs only where it differs.
    bool ascii = true, upper = false;
    for (const char c : name) {
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        upper = upper || (c >= 'A' && c <= 'Z');
    }
    if (ascii) {
        if (upper)
            entryFlags |= upperAscii;
    } else if (std::string f = foldName(QFile::decodeName(QByteArray(name.data(), qsizetype(name.size()))));
               f != name) {
        entryFlags |= foldedDiffers;
        folded.emplace(index, std::move(f));
    }
    flags.push_back(entryFlags);
    size_t same = 0;
    if (index % markEvery != 0 && !(flags[size_t(index) - 1] & rootEntry)) {
        const size_t most = std::min(name.size(), lastName.size());
        while (same < most && name[same] == lastName[same])
            ++same;
    }
    shared.push_back(uint8_t(same));
    lengths.push_back(uint8_t(name.size() - same));
    makeRoomFor(names, name.size() - same, walking);
    names.insert(names.end(), name.begin() + ptrdiff_t(same), name.end());
    lastName.assign(name);
    return index;
}

int32_t FileIndex::Records::parentOf(int32_t index) const
{
    const auto run = std::upper_bound(runs.begin(), runs.end(), index,
                                      [](int32_t i, const std::pair<int32_t, int32_t> &r) { return i < r.first; });
    return run == runs.begin() ? -1 : std::prev(run)->second;
}

std::string FileIndex::Records::nameOf(int32_t index) const
{
    if (flags[size_t(index)] & rootEntry)
        return rootPaths.at(index);
    const size_t first = size_t(index) / markEvery * markEvery;
    size_t offset = marks[first / markEvery];
    std::string name;
    for (size_t i = first; i <= size_t(index); ++i) {
        name.resize(shared[i]);
        name.append(names.data() + offset, lengths[i]);
        offset += lengths[i];
    }
    return name;
}

FileIndex::Records::Reader::Reader(const Records &records, size_t from) : m_records(records)
{
    m_index = from / markEvery * markEvery;
    m_offset = m_index < records.size() ? records.marks[m_index / markEvery] : records.names.size();
    while (m_index < from)
        next();
}

std::string_view FileIndex::Records::Reader::next()
{
    const size_t same = m_records.shared[m_index];
    const size_t rest = m_records.lengths[m_index];
    std::memcpy(m_name + same, m_records.names.data() + m_offset, rest);
    m_offset += rest;
    ++m_index;
    return std::string_view(m_name, same + rest);
}

size_t FileIndex::Records::heldBytes() const
{
    // An unordered map's node: the pair, the next pointer and the bucket's share.
    size_t held = times.capacity() * sizeof(uint32_t) + flags.capacity() + shared.capacity() + lengths.capacity() +
                  names.capacity() +
                  marks.capacity() * sizeof(uint32_t) + runs.capacity() * sizeof(runs[0]);
    for (const auto &[index, name] : folded)
        held += sizeof(void *) * 2 + sizeof(std::pair<int32_t, std::string>) + name.capacity();
    return held;
}

void FileIndex::Records::shrink()
{
    times.shrink_to_fit();
    flags.shrink_to_fit();
    shared.shrink_to_fit();
    lengths.shrink_to_fit();
    names.shrink_to_fit();
    marks.shrink_to_fit();
    runs.shrink_to_fit();
}

size_t FileIndex::FolderTable::slotOf(int32_t index) const
{
    // Entry numbers come in runs: spread them before they pick a slot.
    return size_t((uint32_t(index) * 2654435761u) & (m_slots.size() - 1));
}

const FileIndex::Folder *FileIndex::FolderTable::find(int32_t index) const
{
    if (m_slots.empty())
        return nullptr;
    for (size_t s = slotOf(index);; s = (s + 1) & (m_slots.size() - 1)) {
        if (m_slots[s].index == index)
            return &m_slots[s];
        if (m_slots[s].index < 0)
            return nullptr;
    }
}

FileIndex::Folder *FileIndex::FolderTable::find(int32_t index)
{
    return const_cast<Folder *>(std::as_const(*this).find(index));
}

FileIndex::Folder &FileIndex::FolderTable::at(int32_t index)
{
    if (Folder *found = find(index))
        return *found;
    // Kept at most four fifths full, so that a miss ends soon.
    if ((m_used + 1) * 5 > m_slots.size() * 4) {
        PagedVector<Folder> old(std::max<size_t>(64, m_slots.size() * 2));
        old.swap(m_slots);
        for (const Folder &f : old)
            if (f.index >= 0) {
                size_t s = slotOf(f.index);
                while (m_slots[s].index >= 0)
                    s = (s + 1) & (m_slots.size() - 1);
                m_slots[s] = f;
            }
    }
    size_t s = slotOf(index);
    while (m_slots[s].index >= 0)
        s = (s + 1) & (m_slots.size() - 1);
    ++m_used;
    m_slots[s].index = index;
    return m_slots[s];
}

FileIndex::FileIndex(QObject *parent, std::chrono::milliseconds answerEvery, IndexOptions options)
    : QObject(parent), m_answerTimer(new QTimer(this)), m_eventTimer(new QTimer(this)), m_answerEvery(answerEvery),
      m_options(std::move(options))
{
    m_options.openFolders = std::max(2, m_options.openFolders);
    m_answerTimer->setSingleShot(true);
    connect(m_answerTimer, &QTimer::timeout, this, [this] { answerCurrent(m_built); });
    m_eventTimer->setSingleShot(true);
    m_eventTimer->setTimerType(Qt::CoarseTimer);
    connect(m_eventTimer, &QTimer::timeout, this, &FileIndex::readEvents);
}

void FileIndex::setEventWindows(std::chrono::milliseconds answering, std::chrono::milliseconds paused)
{
    QMetaObject::invokeMethod(
        this,
        [this, answering, paused] {
            m_answeringWindow = answering;
            m_pausedWindow = paused;
        },
        Qt::QueuedConnection);
}

void FileIndex::release()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            {
                std::lock_guard lock(m_mutex);
                // The folders are built again from scratch when next asked for.
                m_indexedRoots.clear();
            }
            dropEntries();
        },
        Qt::QueuedConnection);
}

void FileIndex::dropEntries()
{
    m_answerTimer->stop();
    m_eventTimer->stop();
    delete m_notifier;
    m_notifier = nullptr;
    // Closing the descriptor removes every watch at once.
    m_inotify.reset();
    m_records = Records();
    m_folders.clear();
    std::vector<int32_t>().swap(m_roots);
    std::unordered_map<int32_t, std::vector<int32_t>>().swap(m_laterChildren);
    std::vector<int32_t>().swap(m_folderOfWatch);
    m_watches = 0;
    m_dead = 0;
    m_built = false;
    m_walked = 0;
    giveBackFreedHeap();
}

size_t FileIndex::heldBytes() const
{
    // An unordered map's node: the pair, the next pointer and the bucket's share.
    const size_t node = sizeof(void *) * 3 + sizeof(std::pair<int, int32_t>);
    size_t later = 0;
    for (const auto &[folder, children] : m_laterChildren)
        later += node + children.capacity() * sizeof(int32_t);
    return m_records.heldBytes() + m_folders.heldBytes() + m_folderOfWatch.capacity() * sizeof(int32_t) + later;
}

void FileIndex::set(int32_t index, uint8_t flag, bool on)
{
    uint8_t &flags = m_records.flags[size_t(index)];
    flags = on ? uint8_t(flags | flag) : uint8_t(flags & ~flag);
}

std::string FileIndex::nameOf(int32_t index) const
{
    return m_records.nameOf(index);
}

std::string_view FileIndex::foldedOf(int32_t index, std::string_view name, char *buffer) const
{
    const uint8_t flags = m_records.flags[size_t(index)];
    if (flags & foldedDiffers)
        return m_records.folded.at(index);
    if (flags & upperAscii)
        return asciiLowered(name, buffer);
    return name;
}

std::vector<int32_t> FileIndex::childrenOf(int32_t folder) const
{
    // Entries never change parent: a folder's range and its later children are its own.
    std::vector<int32_t> out;
    if (const Folder *f = m_folders.find(folder))
        for (uint32_t i = f->childBegin; i < f->childBegin + f->childCount; ++i)
            if (has(int32_t(i), alive))
                out.push_back(int32_t(i));
    if (const auto later = m_laterChildren.find(folder); later != m_laterChildren.end())
        for (int32_t child : later->second)
            if (has(child, alive))
                out.push_back(child);
    return out;
}

FileIndex::~FileIndex() = default;

void FileIndex::stopTimers()
{
    m_answerTimer->stop();
    m_eventTimer->stop();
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

void FileIndex::setPaused(bool paused)
{
    if (m_paused.exchange(paused) == paused || paused)
        return;
    QMetaObject::invokeMethod(this, &FileIndex::resume, Qt::QueuedConnection);
}

size_t FileIndex::liveEntryCount() const
{
    return m_records.size() - m_dead;
}

void FileIndex::readLimits()
{
    const double share = std::clamp(m_options.watchShare, 0.0, 1.0);
    m_watchCap = size_t(std::floor(double(readWatchLimit(m_options.maxUserWatches)) * share));
    m_networkMounts = readNetworkMounts(m_options.mountInfo);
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
    dropEntries();
    m_inotify.reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (m_inotify.get() >= 0) {
        m_notifier = new QSocketNotifier(m_inotify.get(), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &FileIndex::onEventsReady);
    }
    readLimits();
    m_lastAnswer = std::chrono::steady_clock::now();
    // What changes from here on is seen by the watches, or by a later look at the folders
    // that have none.
    m_readSince = realTimeNs() - kTimeSlackNs;

    for (const QString &root : roots) {
        const std::string path = QFile::encodeName(root).toStdString();
        if (isSkipped(path))
            continue;
        // A folder of the user's own choice is walked whatever its file system.
        pelmora::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0)
            continue;
        const int32_t index = addEntry(-1, path, st);
        m_roots.push_back(index);
        walkTree(index, std::move(fd), path);
        if (m_aborted)
            return;
        {
            std::lock_guard lock(m_mutex);
            if (m_rootsPending)
                return; // a newer set of folders waits: the queued rebuild starts over
        }
    }
    m_built = true;
    m_records.shrink();
    m_records.walking = false;
    giveBackFreedHeap();
    answerCurrent(true);
}

int32_t FileIndex::addEntry(int32_t parent, std::string_view name, const struct stat &st)
{
    // Removed entries are not reused: a folder's walk adds its children one after another,
    // which is what keeps them a range. Compaction gives the room back.
    const int32_t index = m_records.append(
        parent, name, usedTime(st),
        uint8_t(alive | (S_ISDIR(st.st_mode) ? dir : 0) | (S_ISREG(st.st_mode) ? regular : 0)));
    // A child the folder's own walk adds joins its range (readFolder() records it); any
    // other is one added later.
    if (parent >= 0 && parent != m_walkingFolder)
        m_laterChildren[parent].push_back(index);
    return index;
}

void FileIndex::watch(int32_t index, int fd, const std::string &path)
{
    set(index, unwatched, true);
    if (m_inotify.get() < 0)
        return;
    if (m_watches >= m_watchCap) {
        if (!m_warnedWatches) {
            m_warnedWatches = true;
            pelmora::diag::notice(QStringLiteral("The index's share of inotify watches (%1) is taken: further folders "
                                                "are looked at again whenever the search is shown")
                                     .arg(m_watchCap),
                                 kTag);
        }
        return;
    }
    // Through the descriptor: no path to resolve again (nor to outgrow PATH_MAX), and it is
    // the folder just opened without following links.
    char self[48];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    int wd = inotify_add_watch(m_inotify.get(), self, kWatchMask & ~uint32_t(IN_DONT_FOLLOW));
    if (wd < 0 && errno == ENOENT)
        wd = inotify_add_watch(m_inotify.get(), path.c_str(), kWatchMask); // no /proc
    if (wd < 0) {
        if (errno == ENOSPC && !m_warnedWatches) {
            m_warnedWatches = true;
            pelmora::diag::warning(QStringLiteral("Out of inotify watches: folders indexed from now on are looked "
                                                  "at again whenever the search is shown"),
                                   kTag);
        }
        return;
    }
    set(index, unwatched, false);
    if (size_t(wd) >= m_folderOfWatch.size())
        m_folderOfWatch.resize(size_t(wd) + 1, -1);
    m_folderOfWatch[size_t(wd)] = index;
    Folder &folder = m_folders.at(index);
    if (folder.watch < 0)
        ++m_watches;
    folder.watch = wd;
}

void FileIndex::unwatch(int32_t index)
{
    Folder *folder = m_folders.find(index);
    if (!folder || folder->watch < 0)
        return;
    inotify_rm_watch(m_inotify.get(), folder->watch);
    m_folderOfWatch[size_t(folder->watch)] = -1;
    folder->watch = -1;
    --m_watches;
}

bool FileIndex::entersFolder(const std::string &path) const
{
    return !isSkipped(path) && !m_networkMounts.contains(path);
}

void FileIndex::readFolder(WalkFolder &folder, const std::string &path)
{
    // Watched before it is read, so that nothing made meanwhile is missed.
    watch(folder.index, folder.fd.get(), path);
    // What it holds now becomes its range of children; any still alive from before (none,
    // as folders are read again only once emptied) count as added later.
    for (int32_t child : childrenOf(folder.index)) {
        auto &later = m_laterChildren[folder.index];
        if (std::find(later.begin(), later.end(), child) == later.end())
            later.push_back(child);
    }
    const auto begin = uint32_t(m_records.size());
    m_walkingFolder = folder.index;
    struct Done {
        FileIndex &index;
        int32_t folder;
        uint32_t begin;
        ~Done()
        {
            index.m_walkingFolder = -1;
            const auto count = uint32_t(index.m_records.size()) - begin;
            if (count > 0 || index.m_folders.find(folder)) {
                Folder &f = index.m_folders.at(folder);
                f.childBegin = begin;
                f.childCount = count;
            }
        }
    } done{*this, folder.index, begin};
    // Added in the order of their names, so that each shares what it can with the one before.
    struct Listed {
        std::string name;
        struct stat st;
    };
    std::vector<Listed> listed;
    forEachEntry(folder.fd.get(), [&](const char *name, const struct stat &st) {
        if (!S_ISDIR(st.st_mode) || !isSkipped(childPath(path, name)))
            listed.push_back({name, st});
        return !m_aborted;
    });
    std::sort(listed.begin(), listed.end(), [](const Listed &a, const Listed &b) { return a.name < b.name; });
    for (const Listed &entry : listed) {
        if (m_aborted)
            return;
        const int32_t index = addEntry(folder.index, entry.name, entry.st);
        if (S_ISDIR(entry.st.st_mode) && entersFolder(childPath(path, entry.name.c_str())))
            folder.subfolders.push_back({index, entry.name, entry.st.st_dev, entry.st.st_ino});
        // Counted across folders: a tree of small folders answers while it is walked too.
        if (++m_walked % 256 == 0)
            maybeAnswerWhileBuilding();
    }
}

bool FileIndex::reopen(std::vector<WalkFolder> &stack, size_t at, const std::string &path)
{
    size_t from = at;
    while (from > 0 && stack[from].fd.get() < 0)
        --from;
    // The nearest open folder above is borrowed; what the steps below it open is ours.
    pelmora::UniqueFd fd(-1);
    int current = stack[from].fd.get();
    if (current < 0) {
        fd.reset(::open(path.substr(0, stack[0].pathLength).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        current = fd.get();
    }
    // One level at a time, none of them through a link.
    for (size_t k = from + 1; k <= at && current >= 0; ++k) {
        fd.reset(openFolderAt(current, stack[k].name.c_str()));
        current = fd.get();
    }
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || st.st_dev != stack[at].dev || st.st_ino != stack[at].ino)
        return false; // moved or replaced since: its events tell the rest
    stack[at].fd = std::move(fd);
    return true;
}

void FileIndex::limitOpenFolders(std::vector<WalkFolder> &stack)
{
    std::vector<size_t> open;
    for (size_t k = 0; k < stack.size(); ++k)
        if (stack[k].fd.get() >= 0)
            open.push_back(k);
    while (open.size() > size_t(m_options.openFolders)) {
        // The one whose open neighbours lie nearest each other closes: those that stay are
        // spread over the depth, so that opening one again takes a few steps, not thousands.
        size_t best = 0;
        size_t bestSpan = SIZE_MAX;
        for (size_t i = 0; i + 1 < open.size(); ++i) {
            const size_t span = open[i + 1] - (i > 0 ? open[i - 1] : 0);
            if (span < bestSpan) {
                bestSpan = span;
                best = i;
            }
        }
        stack[open[best]].fd.reset();
        open.erase(open.begin() + ptrdiff_t(best));
    }
}

void FileIndex::walkTree(int32_t top, pelmora::UniqueFd topFd, const std::string &topPath)
{
    // Depth first with an explicit stack and a bounded number of open folders: a tree
    // thousands of levels deep is walked in full and leaves the process its descriptors.
    std::vector<WalkFolder> stack;
    std::string path = topPath;
    struct stat st {};
    if (::fstat(topFd.get(), &st) != 0)
        return;
    stack.push_back({top, std::move(topFd), path.size(), {}, st.st_dev, st.st_ino, {}, 0});
    readFolder(stack.back(), path);
    while (!stack.empty() && !m_aborted) {
        WalkFolder &folder = stack.back();
        if (folder.next == folder.subfolders.size()) {
            stack.pop_back();
            continue;
        }
        WalkFolder::Subfolder sub = std::move(folder.subfolders[folder.next++]);
        path.resize(folder.pathLength);
        if (folder.fd.get() < 0 && !reopen(stack, stack.size() - 1, path)) {
            stack.back().next = stack.back().subfolders.size();
            continue;
        }
        pelmora::UniqueFd fd(openFolderAt(folder.fd.get(), sub.name.c_str()));
        if (fd.get() < 0 && (errno == EMFILE || errno == ENFILE)) {
            // The process is short of descriptors: give back what the walk holds, once.
            for (size_t k = 0; k + 1 < stack.size(); ++k)
                stack[k].fd.reset();
            fd.reset(openFolderAt(folder.fd.get(), sub.name.c_str()));
            // Still none: the folder is read again when the search is next shown.
            if (fd.get() < 0 && (errno == EMFILE || errno == ENFILE))
                set(sub.index, unwatched, true);
        }
        if (fd.get() < 0)
            continue;
        struct stat now {};
        if (::fstat(fd.get(), &now) != 0 || now.st_dev != sub.dev || now.st_ino != sub.ino)
            continue;
        // Its last subfolder: nothing more to open in it.
        if (folder.next == folder.subfolders.size()) {
            folder.fd.reset();
            folder.subfolders = {};
            folder.next = 0;
        }
        path = childPath(path, sub.name.c_str());
        stack.push_back({sub.index, std::move(fd), path.size(), std::move(sub.name), sub.dev, sub.ino, {}, 0});
        limitOpenFolders(stack);
        readFolder(stack.back(), path);
    }
}

pelmora::UniqueFd FileIndex::openEntry(int32_t index) const
{
    std::vector<std::string> parts;
    int32_t i = index;
    for (int32_t parent = parentOf(i); parent >= 0; parent = parentOf(i)) {
        parts.emplace_back(nameOf(i));
        i = parent;
    }
    pelmora::UniqueFd fd(::open(std::string(nameOf(i)).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    for (auto it = parts.rbegin(); it != parts.rend() && fd.get() >= 0; ++it)
        fd.reset(openFolderAt(fd.get(), it->c_str()));
    return fd;
}

void FileIndex::maybeAnswerWhileBuilding()
{
    if (m_built)
        return; // a folder that appears later is walked too: its answer follows the events
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastAnswer < m_answerEvery)
        return;
    answerCurrent(false);
}

int32_t FileIndex::childNamed(int32_t folder, std::string_view name) const
{
    // The folder's range is read in order, each name made from the one before.
    if (const Folder *f = m_folders.find(folder); f && f->childCount > 0) {
        Records::Reader names(m_records, f->childBegin);
        for (uint32_t i = f->childBegin; i < f->childBegin + f->childCount; ++i)
            if (names.next() == name && has(int32_t(i), alive))
                return int32_t(i);
    }
    if (const auto later = m_laterChildren.find(folder); later != m_laterChildren.end())
        for (int32_t child : later->second)
            if (has(child, alive) && nameOf(child) == name)
                return child;
    return -1;
}

void FileIndex::removeSubtree(int32_t index)
{
    if (!has(index, alive))
        return;
    set(index, alive, false);
    ++m_dead;
    unwatch(index);
    if (has(index, dir)) {
        for (int32_t child : childrenOf(index))
            removeSubtree(child);
        m_laterChildren.erase(index);
        if (Folder *f = m_folders.find(index))
            f->childCount = 0;
    }
    const int32_t parent = parentOf(index);
    if (parent >= 0) {
        if (const auto later = m_laterChildren.find(parent); later != m_laterChildren.end()) {
            auto &siblings = later->second;
            siblings.erase(std::remove(siblings.begin(), siblings.end(), index), siblings.end());
            if (siblings.empty())
                m_laterChildren.erase(later);
        }
    }
}

void FileIndex::compactIfSparse()
{
    // Removed entries keep their records and names until they are as many as half the live
    // ones: then all that lives is laid out again, each folder's children one range.
    const size_t live = m_records.size() - m_dead;
    if (m_dead < 4096 || m_dead < live / 2)
        return;
    Records records;
    FolderTable folders;
    std::vector<int32_t> moved(m_records.size(), -1);
    const auto copy = [&](int32_t from, int32_t parent) {
        const auto kept = uint8_t(m_records.flags[size_t(from)] & (alive | dir | regular | unwatched));
        const int32_t now = records.append(parent, nameOf(from), m_records.times[size_t(from)], kept);
        moved[size_t(from)] = now;
        return now;
    };
    // Breadth first: a folder's children are copied one after another.
    std::vector<int32_t> queue; // old numbers, in their new order
    std::vector<int32_t> roots;
    for (int32_t r : m_roots) {
        if (!has(r, alive))
            continue;
        roots.push_back(copy(r, -1));
        queue.push_back(r);
    }
    for (size_t k = 0; k < queue.size(); ++k) {
        const int32_t old = queue[k];
        if (!has(old, dir))
            continue;
        const int32_t now = moved[size_t(old)];
        const std::vector<int32_t> children = childrenOf(old);
        if (children.empty())
            continue;
        Folder &f = folders.at(now);
        f.childBegin = uint32_t(records.size());
        f.childCount = uint32_t(children.size());
        for (int32_t child : children) {
            copy(child, now);
            queue.push_back(child);
        }
    }
    std::vector<int32_t>().swap(queue);
    m_watches = 0;
    for (size_t wd = 0; wd < m_folderOfWatch.size(); ++wd) {
        const int32_t folder = m_folderOfWatch[wd];
        if (folder < 0)
            continue;
        const int32_t now = moved[size_t(folder)];
        if (now < 0) {
            inotify_rm_watch(m_inotify.get(), int(wd));
            m_folderOfWatch[wd] = -1;
            continue;
        }
        m_folderOfWatch[wd] = now;
        folders.at(now).watch = int32_t(wd);
        ++m_watches;
    }
    records.shrink();
    records.walking = false;
    m_records = std::move(records);
    m_folders = std::move(folders);
    m_roots = std::move(roots);
    std::unordered_map<int32_t, std::vector<int32_t>>().swap(m_laterChildren);
    m_dead = 0;
    giveBackFreedHeap();
}

std::string FileIndex::pathOf(int32_t index) const
{
    // Each name is made where it is joined, without a string of its own.
    std::vector<int32_t> chain;
    int32_t i = index;
    for (int32_t parent = parentOf(i); parent >= 0; parent = parentOf(i)) {
        chain.push_back(i);
        i = parent;
    }
    std::string path(nameOf(i));
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (path != "/")
            path += '/';
        path += Records::Reader(m_records, size_t(*it)).next();
    }
    return path;
}

void FileIndex::onEventsReady()
{
    // The first event of a burst opens a window; the rest gather in the kernel's queue
    // until it ends, and are read together then.
    m_notifier->setEnabled(false);
    m_eventTimer->start(m_paused ? m_pausedWindow : m_answeringWindow);
}

void FileIndex::readEvents()
{
    if (m_inotify.get() < 0)
        return;
    ++m_eventReads;
    alignas(inotify_event) char buffer[16384];
    bool changed = false;
    bool overflow = false;
    for (;;) {
        const ssize_t n = ::read(m_inotify.get(), buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto *ev = reinterpret_cast<const inotify_event *>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + ev->len);
            if (ev->mask & IN_Q_OVERFLOW) {
                overflow = true;
                continue;
            }
            if (ev->wd < 0 || size_t(ev->wd) >= m_folderOfWatch.size() || m_folderOfWatch[size_t(ev->wd)] < 0)
                continue;
            const int32_t folder = m_folderOfWatch[size_t(ev->wd)];
            if (ev->mask & IN_IGNORED) {
                // Its file system went away under it, say: walked again when shown.
                set(folder, unwatched, true);
                if (Folder *f = m_folders.find(folder); f && f->watch >= 0) {
                    f->watch = -1;
                    --m_watches;
                }
                m_folderOfWatch[size_t(ev->wd)] = -1;
                continue;
            }
            if (ev->mask & IN_DELETE_SELF) {
                removeSubtree(folder);
                changed = true;
                continue;
            }
            if (ev->len == 0)
                continue;
            const std::string name = ev->name;
            const int32_t existing = childNamed(folder, name);
            if (ev->mask & (IN_DELETE | IN_MOVED_FROM)) {
                if (existing >= 0)
                    removeSubtree(existing);
                changed = true;
                continue;
            }
            const std::string path = childPath(pathOf(folder), name.c_str());
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0)
                continue;
            if (existing >= 0 && !(ev->mask & (IN_CREATE | IN_MOVED_TO))) {
                m_records.times[size_t(existing)] = usedTime(st);
                changed = true;
                continue;
            }
            if (existing >= 0)
                removeSubtree(existing);
            if (S_ISDIR(st.st_mode) && isSkipped(path))
                continue;
            const int32_t index = addEntry(folder, name, st);
            if (S_ISDIR(st.st_mode) && entersFolder(path)) {
                pelmora::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (fd.get() >= 0)
                    walkTree(index, std::move(fd), path);
            }
            changed = true;
        }
    }
    if (overflow) {
        // Events were lost: only a new walk knows the folders again; while nobody looks,
        // not before it is shown again.
        {
            std::lock_guard lock(m_mutex);
            m_pendingRoots = m_indexedRoots;
            m_indexedRoots.clear();
            m_rootsPending = true;
        }
        if (m_paused)
            dropEntries();
        else
            rebuild();
        return;
    }
    compactIfSparse();
    if (m_notifier)
        m_notifier->setEnabled(true);
    if (changed && m_built)
        answerSoon();
}

void FileIndex::rescanUnwatched()
{
    if (!m_built)
        return;
    readLimits();
    // A folder without a watch is read again only when what it holds has changed since it
    // was last read: its modification time moves with every name made, removed or renamed
    // in it. (The times of the files in it are then as of the last read.) A
    // whole disk has many such folders; reading them all again at every showing cost
    // seconds, and their entries were dropped and added anew each time.
    const int64_t since = m_readSince;
    m_readSince = realTimeNs() - kTimeSlackNs;
    std::vector<int32_t> folders;
    for (size_t i = 0; i < m_records.size(); ++i)
        if (has(int32_t(i), alive) && has(int32_t(i), dir) && has(int32_t(i), unwatched))
            folders.push_back(int32_t(i));
    for (int32_t folder : folders) {
        if (m_aborted)
            return;
        if (!has(folder, alive))
            continue; // gone with a folder read again before it
        // Its times by its path, one call; a path past the system's length is looked at
        // through the folders above it.
        struct stat st {};
        const std::string path = pathOf(folder);
        if (::lstat(path.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                continue; // replaced: its parent has changed, and says so when it is read
            if (timeNs(st.st_mtim) < since)
                continue;
        } else if (errno != ENAMETOOLONG) {
            continue; // gone: its parent says so when it is read
        }
        pelmora::UniqueFd fd = openEntry(folder);
        if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0)
            continue;
        if (timeNs(st.st_mtim) < since)
            continue;
        rereadFolder(folder, std::move(fd));
    }
    compactIfSparse();
}

void FileIndex::rereadFolder(int32_t folder, pelmora::UniqueFd fd)
{
    const std::string path = pathOf(folder);
    // A watch may be had now (another program gave some back).
    watch(folder, fd.get(), path);
    // Copies: adding entries may move the names.
    std::unordered_map<std::string, int32_t> known;
    for (int32_t child : childrenOf(folder))
        known.emplace(std::string(nameOf(child)), child);
    std::vector<int32_t> seen;
    std::vector<std::pair<int32_t, std::string>> newFolders;
    forEachEntry(fd.get(), [&](const char *name, const struct stat &st) {
        const auto found = known.find(std::string(name));
        const int32_t existing = found == known.end() ? -1 : found->second;
        // The same name of the same kind stays as it is, with its time brought up to date.
        if (existing >= 0 && has(existing, dir) == S_ISDIR(st.st_mode)) {
            m_records.times[size_t(existing)] = usedTime(st);
            seen.push_back(existing);
            return true;
        }
        if (existing >= 0)
            removeSubtree(existing);
        const bool isDir = S_ISDIR(st.st_mode);
        if (isDir && isSkipped(childPath(path, name)))
            return true;
        const int32_t index = addEntry(folder, name, st);
        seen.push_back(index);
        if (isDir && entersFolder(childPath(path, name)))
            newFolders.emplace_back(index, name);
        return true;
    });
    // What is no longer there goes, with all it held.
    std::sort(seen.begin(), seen.end());
    for (const auto &[name, child] : known)
        if (!std::binary_search(seen.begin(), seen.end(), child))
            removeSubtree(child);
    for (const auto &[index, name] : newFolders) {
        pelmora::UniqueFd sub(openFolderAt(fd.get(), name.c_str()));
        if (sub.get() >= 0)
            walkTree(index, std::move(sub), childPath(path, name.c_str()));
    }
}

void FileIndex::resume()
{
    if (m_paused)
        return;
    bool rootsPending = false;
    {
        std::lock_guard lock(m_mutex);
        rootsPending = m_rootsPending;
    }
    // Events were lost while paused: walk again now that it is looked at.
    if (rootsPending) {
        rebuild();
        return;
    }
    // Events gathered for the paused window are read now, so the answer is current.
    if (m_eventTimer->isActive())
        readEvents();
    rescanUnwatched();
    answerCurrent(m_built);
}

void FileIndex::answerSoon()
{
    // While paused nothing is owed: resuming answers anyway.
    if (m_paused || m_answerTimer->isActive())
        return;
    const auto since = std::chrono::steady_clock::now() - m_lastAnswer;
    if (since >= m_answerEvery)
        answerCurrent(true);
    else
        m_answerTimer->start(std::chrono::ceil<std::chrono::milliseconds>(m_answerEvery - since));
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
    const pelmora::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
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
        const ssize_t n = ::read(fd.get(), bytes.data() + got, size_t(want - got));
        if (n <= 0)
            break;
        got += n;
    }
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
    m_answerTimer->stop();
    if (m_paused)
        return;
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

    // Most recent first; of the same second, the one indexed first.
    struct Hit {
        uint32_t time;
        int32_t index;
        bool operator<(const Hit &o) const { return time > o.time || (time == o.time && index < o.index); }
    };
    const auto matchesName = [&](std::string_view folded, std::vector<bool> &found) {
        bool all = true;
        for (size_t i = 0; i < needles.size(); ++i) {
            found[i] = folded.find(needles[i]) != std::string_view::npos;
            all = all && found[i];
        }
        return all;
    };
    // One pass in the order the entries are laid out, keeping the `limit` most recent
    // matches (the worst of them on top of the heap).
    std::vector<Hit> hits;
    hits.reserve(size_t(limit) + 1);
    std::vector<bool> found(needles.size());
    char lowered[kMaxName];
    {
        const size_t count = m_records.size();
        Records::Reader names(m_records);
        for (size_t k = 0; k < count; ++k) {
            const uint8_t flags = m_records.flags[k];
            const std::string_view name = names.next();
            if ((k & 4095) == 0 && m_generation != generation)
                return; // replaced: the newer query is answered next
            if (!(flags & alive) || (flags & rootEntry) || limit == 0)
                continue;
            const Hit hit{m_records.times[k], int32_t(k)};
            if (int(hits.size()) == limit && !(hit < hits.front()))
                continue;
            if (!matchesName(foldedOf(int32_t(k), name, lowered), found))
                continue;
            hits.push_back(hit);
            std::push_heap(hits.begin(), hits.end());
            if (int(hits.size()) > limit) {
                std::pop_heap(hits.begin(), hits.end());
                hits.pop_back();
            }
        }
    }
    // A fuzzy search also reads the contents of the files whose names do not match, most
    // recent first within its budget, as long as they are more recent than the results.
    // They are taken in batches: no order of the whole index is kept.
    if (query->fuzzy && limit > 0) {
        // Each batch twice the last: a long read of contents costs a few passes, not one a
        // few hundred files.
        size_t batchSize = 256;
        qint64 bytesLeft = budget.bytes;
        const auto deadline = std::chrono::steady_clock::now() + budget.time;
        std::optional<Hit> after; // the last file looked at
        bool more = true;
        while (more && bytesLeft > 0 && std::chrono::steady_clock::now() <= deadline) {
            std::vector<Hit> batch; // the worst on top
            Records::Reader names(m_records);
            for (size_t k = 0; k < m_records.size(); ++k) {
                const uint8_t flags = m_records.flags[k];
                const std::string_view name = names.next();
                if ((k & 4095) == 0 && m_generation != generation)
                    return;
                if ((flags & (alive | regular | rootEntry)) != (alive | regular))
                    continue;
                const Hit hit{m_records.times[k], int32_t(k)};
                if ((after && !(*after < hit)) || (batch.size() == batchSize && !(hit < batch.front())))
                    continue;
                if (int(hits.size()) == limit && !(hit < hits.front()))
                    continue; // older than every result
                if (matchesName(foldedOf(int32_t(k), name, lowered), found))
                    continue; // a result already
                batch.push_back(hit);
                std::push_heap(batch.begin(), batch.end());
                if (batch.size() > batchSize) {
                    std::pop_heap(batch.begin(), batch.end());
                    batch.pop_back();
                }
            }
            more = batch.size() == batchSize;
            batchSize = std::min<size_t>(batchSize * 2, 1 << 16);
            std::sort_heap(batch.begin(), batch.end());
            for (const Hit &candidate : batch) {
                after = candidate;
                if (int(hits.size()) == limit && !(candidate < hits.front())) {
                    more = false;
                    break;
                }
                matchesName(foldedOf(candidate.index, nameOf(candidate.index), lowered), found);
                if (!contentHas(pathOf(candidate.index), needles, found, bytesLeft, deadline)) {
                    if (bytesLeft <= 0 || std::chrono::steady_clock::now() > deadline) {
                        more = false;
                        break;
                    }
                    continue;
                }
                hits.push_back(candidate);
                std::push_heap(hits.begin(), hits.end());
                if (int(hits.size()) > limit) {
                    std::pop_heap(hits.begin(), hits.end());
                    hits.pop_back();
                }
                if (m_generation != generation)
                    return;
            }
        }
    }
    std::sort_heap(hits.begin(), hits.end());
    QByteArrayList paths;
    paths.reserve(qsizetype(hits.size()));
    for (const Hit &hit : hits)
        paths.append(QByteArray::fromStdString(pathOf(hit.index)));
    if (m_generation != generation)
        return;
    emit answered(generation, paths, complete && m_built);
    m_lastAnswer = std::chrono::steady_clock::now();
}

