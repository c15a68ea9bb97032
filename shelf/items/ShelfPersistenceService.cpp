#include "shelf/items/ShelfPersistenceService.h"

#include "platform/Diagnostics.h"
#include "platform/ErrnoText.h"
#include "platform/RegularFile.h"
#include "platform/SingleInstance.h"
#include "platform/Utf8Json.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Makes `path` and its missing parents; new folders are the user's alone.
bool makeFolder(const QString &path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return false;
    const QStringList parts = QDir::cleanPath(path).split(u'/', Qt::SkipEmptyParts);
    QString current;
    for (const QString &part : parts) {
        current += u'/' + part;
        const QByteArray native = QFile::encodeName(current);
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// For an array that breaks off (a file cut short, or damaged part way): the whole elements
// before the break, closed into an array of their own, and whether anything was cut after
// them. Nothing when not one element before the break is whole.
std::optional<std::pair<QByteArray, bool>> wholeElementsBefore(const QByteArray &bytes, qsizetype breakAt)
{
    qsizetype start = 0;
    while (start < bytes.size() && std::isspace(uchar(bytes[start])))
        ++start;
    if (start >= bytes.size() || bytes[start] != '[')
        return std::nullopt;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    qsizetype wholeUpTo = -1; // just past the last element known to be whole
    for (qsizetype i = start; i < std::min(breakAt, bytes.size()); ++i) {
        const char c = bytes[i];
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            if (--depth == 1)
                wholeUpTo = i + 1;
        } else if (c == ',' && depth == 1) {
            wholeUpTo = i;
        }
    }
    if (wholeUpTo < 0)
        return std::nullopt;
    const QByteArray rest = bytes.mid(wholeUpTo).trimmed();
    const bool cut = !(rest.isEmpty() || rest == ",");
    return std::pair{bytes.left(wholeUpTo) + "]", cut};
}

// One item as the file holds it, members in the item's documented order ("id", "kind" with
// "type" and "value", "isTemporary"; QJsonObject would sort them by name), pretty printed and
// indented as an element of the array, without the separator before it.
void appendItem(std::string &out, const ShelfItem &item)
{
    out += "    {\n        \"id\": \"";
    out += canonicalUuidString(item.id).toStdString();
    out += "\",\n        \"kind\": {\n            \"type\": \"";
    out += toRaw(item.kind.tag()).toStdString();
    out += "\",\n            \"value\": ";
    if (const QByteArray *bookmark = item.kind.bookmark())
        pelmora::appendJsonString(out, bookmark->toBase64().toStdString());
    else if (const QString *text = item.kind.text())
        pelmora::appendJsonString(out, text->toUtf8().toStdString());
    else if (const QUrl *url = item.kind.link())
        pelmora::appendJsonString(out, url->toString(QUrl::FullyEncoded).toUtf8().toStdString());
    out += "\n        },\n        \"isTemporary\": ";
    out += item.isTemporary ? "true" : "false";
    out += "\n    }";
}

// True when `a` is written with the very bytes of `b`. Stricter than ShelfItem's equality,
// which takes a text composed another way for the same text.
bool encodesAlike(const ShelfItem &a, const ShelfItem &b)
{
    if (a.id != b.id || a.isTemporary != b.isTemporary || a.kind.tag() != b.kind.tag())
        return false;
    if (const QByteArray *bookmark = a.kind.bookmark())
        return *bookmark == *b.kind.bookmark();
    if (const QString *text = a.kind.text())
        return *text == *b.kind.text();
    // Links are never file URLs, whose host may be absent or empty and still compare equal.
    return *a.kind.link() == *b.kind.link();
}

// The file for `items`, pretty printed; `append` writes one item at the end of the text.
template <typename Append>
std::string encodeItems(const QList<ShelfItem> &items, size_t expectedSize, Append append)
{
    std::string out;
    out.reserve(expectedSize);
    out += "[";
    for (qsizetype i = 0; i < items.size(); ++i) {
        out += i == 0 ? "\n" : ",\n";
        append(out, items[i]);
    }
    out += items.isEmpty() ? "]\n" : "\n]\n";
    return out;
}

} // namespace

QByteArray ShelfPersistenceService::encode(const QList<ShelfItem> &items)
{
    const std::string out = encodeItems(items, size_t(items.size()) * 200 + 4, appendItem);
    return QByteArray(out.data(), qsizetype(out.size()));
}

void ShelfPersistenceService::encodeKeeping(const QList<ShelfItem> &items)
{
    // A long shelf is saved on every change: the items written last time and unchanged since
    // are copied, not encoded again. A change leaves most of the list in its order, so the
    // last list is followed along, and searched by id only where the order breaks.
    std::vector<EncodedItem> last = std::exchange(m_encodedItems, {});
    std::vector<bool> taken(last.size());
    size_t left = last.size(); // not taken yet
    size_t next = 0;           // where the last list is followed
    std::optional<QHash<QUuid, size_t>> byId;
    const auto find = [&](const QUuid &id) -> std::optional<size_t> {
        if (left == 0)
            return std::nullopt; // a drop at the end
        for (size_t at = next; at < std::min(last.size(), next + 8); ++at) {
            if (!taken[at] && last[at].item.id == id)
                return at;
        }
        if (!byId) {
            byId.emplace();
            byId->reserve(qsizetype(last.size()));
            for (size_t at = 0; at < last.size(); ++at)
                byId->emplace(last[at].item.id, at);
        }
        const auto found = byId->constFind(id);
        if (found == byId->cend() || taken[*found])
            return std::nullopt;
        return *found;
    };

    m_encodedItems.reserve(size_t(items.size()));
    std::string out = encodeItems(items, m_encoded.size() + 1024, [&](std::string &text, const ShelfItem &item) {
        const size_t offset = text.size();
        const std::optional<size_t> at = find(item.id);
        if (at && encodesAlike(last[*at].item, item)) {
            text.append(m_encoded, last[*at].offset, last[*at].length);
            m_encodedItems.push_back({std::move(last[*at].item), offset, text.size() - offset});
            taken[*at] = true;
            --left;
            next = *at + 1;
            return;
        }
        appendItem(text, item);
        m_encodedItems.push_back({item, offset, text.size() - offset});
    });
    m_encoded = std::move(out);
}

ShelfPersistenceService::ShelfPersistenceService(QString folder)
    : m_folder(std::move(folder))
    , m_now([] { return QDateTime::currentDateTimeUtc(); })
{
    m_thread.setMaxThreadCount(1);
    if (m_folder.isEmpty())
        return;
    m_filePath = m_folder + u'/' + QLatin1String(kFileName);
    // A folder that cannot be made shows up as a failed save, which is logged there.
    makeFolder(m_folder);
}

ShelfPersistenceService::~ShelfPersistenceService()
{
    // A change made just before the quit is kept.
    flush();
}

void ShelfPersistenceService::saveLater(QList<ShelfItem> items)
{
    const QMutexLocker locker(&m_waitingLock);
    m_waiting = std::move(items);
    if (std::exchange(m_writerQueued, true))
        return;
    m_thread.start([this] { writeWaiting(); });
}

void ShelfPersistenceService::writeWaiting()
{
    for (;;) {
        QList<ShelfItem> items;
        {
            const QMutexLocker locker(&m_waitingLock);
            if (!m_waiting) {
                m_writerQueued = false;
                return;
            }
            items = *std::exchange(m_waiting, std::nullopt);
        }
        write(items);
    }
}

void ShelfPersistenceService::flush()
{
    m_thread.waitForDone();
}

void ShelfPersistenceService::save(const QList<ShelfItem> &items)
{
    saveLater(items);
    flush();
}

QList<ShelfItem> ShelfPersistenceService::load()
{
    flush();
    return read();
}

QFuture<QList<ShelfItem>> ShelfPersistenceService::loadInBackground()
{
    QFuture<QList<ShelfItem>> items = QtConcurrent::run(&m_thread, [this] { return read(); });
    // Then, once the list is handed over and before any save, the list is encoded, so that the
    // first change after a start is saved as quickly as the later ones.
    m_thread.start([this, items] { encodeKeeping(items.result()); });
    return items;
}

QString ShelfPersistenceService::defaultFolder()
{
    const QString suffix = QStringLiteral("/PelmoraIsland/Shelf");
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (!QDir::isAbsolutePath(base)) {
        const QString home = qEnvironmentVariable("HOME");
        base = QDir::isAbsolutePath(home) ? home + QStringLiteral("/.local/share") : QString();
    }
    if (!base.isEmpty() && makeFolder(QDir::cleanPath(base) + suffix))
        return QDir::cleanPath(base) + suffix;
    // Never a shared, guessable folder: only the user's own private one.
    if (const auto temporary = pelmora::privateTemporaryFolder())
        return QDir::cleanPath(*temporary) + suffix;
    return {};
}

QList<ShelfItem> ShelfPersistenceService::read()
{
    if (m_filePath.isEmpty())
        return {};
    // A save killed midway leaves its temporary file; nothing else writes the store now.
    if (const int stale = pelmora::removeStaleSaveFiles(m_filePath); stale > 0)
        pelmora::diag::persistence(QStringLiteral("Removed %1 unfinished save(s) of the shelf store").arg(stale));
    const pelmora::RegularFileRead read = pelmora::readRegularFile(m_filePath);
    switch (read.status) {
    case pelmora::RegularFileRead::Status::missing:
        return {};
    case pelmora::RegularFileRead::Status::unreadable:
        // Writing the (empty) list back would destroy a shelf that may be perfectly fine.
        m_writeProtected = true;
        pelmora::diag::warning(QStringLiteral("Shelf persistence file cannot be read (%1); it is left untouched until the next launch")
                                   .arg(read.why));
        return {};
    case pelmora::RegularFileRead::Status::ok:
        break;
    }
    const QByteArray &bytes = read.bytes;

    QJsonParseError parseError;
    QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    qsizetype discarded = 0;
    bool salvaged = false;
    if (parseError.error != QJsonParseError::NoError) {
        pelmora::diag::failure(QStringLiteral("Failed to parse shelf persistence file: ") + parseError.errorString());
        if (!bytes.isEmpty())
            m_pendingCorruptCopy = bytes;
        // A file cut short still holds every item written before the cut.
        const auto whole = wholeElementsBefore(bytes, parseError.offset);
        if (!whole)
            return {};
        QJsonParseError salvageError;
        document = QJsonDocument::fromJson(whole->first, &salvageError);
        if (salvageError.error != QJsonParseError::NoError || !document.isArray())
            return {};
        discarded = whole->second ? 1 : 0; // the broken item itself
        salvaged = true;
    }
    if (!document.isArray()) {
        pelmora::diag::warning(QStringLiteral("Shelf persistence file is not a valid JSON array"));
        m_pendingCorruptCopy = bytes;
        return {};
    }

    const QJsonArray array = document.array();
    QList<ShelfItem> items;
    items.reserve(array.size());
    for (qsizetype index = 0; index < array.size(); ++index) {
        const QJsonValue element = array.at(index);
        std::expected<ShelfItem, QString> item = element.isObject()
            ? ShelfItem::fromJson(element.toObject())
            : std::unexpected(QStringLiteral("the element is not an object"));
        if (item) {
            items.append(std::move(*item));
            continue;
        }
        ++discarded;
        // Per item a routine line; the count below says it by default.
        pelmora::diag::line(pelmora::diag::Level::debug, pelmora::diag::Marker::Warning,
                            QStringLiteral("Failed to decode shelf item at index %1: %2").arg(index).arg(item.error()));
    }
    if (discarded > 0 || salvaged) {
        pelmora::diag::line(discarded > 0 ? pelmora::diag::Level::warning : pelmora::diag::Level::debug,
                            pelmora::diag::Marker::Persistence,
                            QStringLiteral("Successfully loaded %1 shelf items, discarded %2 corrupted items")
                                       .arg(items.size())
                                       .arg(discarded));
        m_pendingCorruptCopy = bytes;
    }
    return items;
}

bool ShelfPersistenceService::keepCorruptCopy()
{
    const QString stamp = m_now().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QString base = m_folder + u'/' + QLatin1String(kCorruptPrefix) + stamp;
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const QString path = attempt == 1 ? base : base + u'-' + QString::number(attempt);
        const QByteArray native = QFile::encodeName(path);
        // Exclusive and owner-only from the first moment; an earlier copy is never replaced.
        pelmora::UniqueFd fd(::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.get() < 0) {
            if (errno == EEXIST)
                continue;
            saveFailed(QStringLiteral("the damaged store could not be kept as %1: %2").arg(path, pelmora::errnoText(errno)));
            return false;
        }
        const std::expected<void, int> written = pelmora::writeAllAndSync(fd.get(), *m_pendingCorruptCopy);
        const int closed = fd.close();
        if (!written || closed != 0) {
            const int error = written ? errno : written.error();
            ::unlink(native.constData());
            saveFailed(QStringLiteral("the damaged store could not be kept as %1: %2").arg(path, pelmora::errnoText(error)));
            return false;
        }
        pelmora::diag::line(pelmora::diag::Level::warning, pelmora::diag::Marker::Persistence,
                            QStringLiteral("Kept the damaged shelf file as ") + path);
        m_corruptCopyPath = path;
        m_pendingCorruptCopy.reset();
        return true;
    }
    saveFailed(QStringLiteral("too many kept copies of the damaged store"));
    return false;
}

void ShelfPersistenceService::saveFailed(const QString &why)
{
    pelmora::diag::plain(pelmora::diag::Level::warning, QStringLiteral("Failed to save shelf items: ") + why);
    m_writeFailure = why;
}

void ShelfPersistenceService::setWriteReport(WriteReport report)
{
    const QMutexLocker locker(&m_reportLock);
    m_writeReport = std::move(report);
}

void ShelfPersistenceService::write(const QList<ShelfItem> &items)
{
    m_writeFailure.reset();
    writeNow(items);
    const QMutexLocker locker(&m_reportLock);
    if (m_writeReport)
        m_writeReport(m_writeFailure);
}

void ShelfPersistenceService::writeNow(const QList<ShelfItem> &items)
{
    if (m_writeProtected) {
        saveFailed(QStringLiteral("the stored file could not be read at launch and is left as it was"));
        return;
    }
    if (m_filePath.isEmpty()) {
        saveFailed(QStringLiteral("there is no folder for the shelf store"));
        return;
    }
    if (m_pendingCorruptCopy && !keepCorruptCopy())
        return;

    // Whatever stands in the store's place without being a plain file (a link, a FIFO) is
    // left as it is; the rename would replace it.
    struct stat st {};
    if (::lstat(QFile::encodeName(m_filePath).constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        saveFailed(QStringLiteral("%1 is not a regular file and is left as it was").arg(m_filePath));
        return;
    }

    encodeKeeping(items);
    if (auto saved = pelmora::saveFileAtomically(m_filePath, QByteArrayView(m_encoded.data(), qsizetype(m_encoded.size())));
        !saved)
        saveFailed(saved.error());
}
