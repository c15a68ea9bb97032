// How a shelf item shows itself: its name and its picture where there is no thumbnail.

#include "shelf/items/ShelfItemPresentation.h"

#include "core/Symbols.h"
#include "platform/NativePath.h"
#include "platform/RegularFile.h"
#include "shelf/files/BookmarkHelpers.h"
#include "shelf/items/ShelfFileLocations.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QIcon>
#include <QJsonDocument>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <QXmlStreamReader>

#include <sys/stat.h>

#include <algorithm>

namespace {

// The card of texts and links, in points.
constexpr QSizeF kCardSize(64, 80);
constexpr QRectF kCardRect(2, 2, 60, 76);
constexpr double kCardRadius = 3.84;
// Where the symbol sits on the card, from the card's top left.
constexpr QRectF kCardSymbolRect(13, 80 - 21 - 38, 38, 38);
constexpr int kFileIconSide = 64;

// A text block or a web location is a few hundred bytes: a larger file under such a name is
// not one, and is named by its file name without being read.
constexpr qint64 kSmallFileLimit = 1 << 20;

// At most kSmallFileLimit bytes of a regular file; none for a larger one (or a FIFO, which
// would never end).
std::optional<QByteArray> readSmallFile(const QString &path)
{
    const auto fd = pelmora::openRegularFile(path);
    QFile file;
    if (!fd || !file.open(fd->get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return std::nullopt;
    // One byte past the limit tells a file that grew since it was looked at.
    QByteArray data = file.read(kSmallFileLimit + 1);
    if (data.size() > kSmallFileLimit)
        return std::nullopt;
    return data;
}

std::optional<ShelfItem::TextBlockData> readTextBlock(const QString &path)
{
    const std::optional<QByteArray> data = readSmallFile(path);
    if (!data)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*data);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue content = object.value(u"content");
    const QJsonValue title = object.value(u"title");
    if (!content.isString() || !(title.isUndefined() || title.isNull() || title.isString()))
        return std::nullopt;
    ShelfItem::TextBlockData block{content.toString(), std::nullopt};
    if (title.isString())
        block.title = title.toString();
    return block;
}

// Cuts `text` to `count` characters as a reader counts them (a letter with its accents, an
// emoji with its joiners).
QString firstCharacters(const QString &text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int characters = 0;
    while (characters < count && finder.toNextBoundary() != -1)
        ++characters;
    return text.left(finder.position() < 0 ? text.size() : finder.position());
}

int characterCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int characters = 0;
    while (finder.toNextBoundary() != -1)
        ++characters;
    return characters;
}

QString textBlockTitle(const ShelfItem::TextBlockData &block)
{
    if (block.title && !block.title->isEmpty())
        return *block.title;
    const QString firstLine = block.content.section(QLatin1Char('\n'), 0, 0);
    if (characterCount(firstLine) > 50)
        return firstCharacters(firstLine, 47) + QStringLiteral("...");
    return firstLine;
}

// The "URL" and "Title" entries of a property list's top dictionary, when they are strings.
struct WebLocationEntries {
    std::optional<QString> url;
    std::optional<QString> title;
};

// The binary property-list form ("bplist00"): a table of object offsets and a trailer naming
// the top object. Only the top dictionary and its string entries are read; every offset and
// length is checked against the file, so a damaged file reads as no property list.
std::optional<WebLocationEntries> binaryWebLocation(const QByteArray &data)
{
    constexpr qsizetype kTrailer = 32;
    if (data.size() < 8 + kTrailer || !data.startsWith("bplist00"))
        return std::nullopt;
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
    const qsizetype size = data.size();
    // A big-endian unsigned number of `width` bytes at `at`; none past the end.
    const auto number = [&](qsizetype at, int width) -> std::optional<quint64> {
        if (width < 1 || width > 8 || at < 0 || at + width > size)
            return std::nullopt;
        quint64 value = 0;
        for (int i = 0; i < width; ++i)
            value = value << 8 | bytes[at + i];
        return value;
    };
    const qsizetype trailer = size - kTrailer;
    const int offsetWidth = bytes[trailer + 6];
    const int refWidth = bytes[trailer + 7];
    const auto count = number(trailer + 8, 8);
    const auto top = number(trailer + 16, 8);
    const auto table = number(trailer + 24, 8);
    if (!count || !top || !table || *top >= *count || *table >= quint64(trailer) ||
        *count > quint64(trailer - *table) / quint64(std::max(offsetWidth, 1)))
        return std::nullopt;
    const auto objectAt = [&](quint64 ref) -> std::optional<qsizetype> {
        if (ref >= *count)
            return std::nullopt;
        const auto offset = number(qsizetype(*table + ref * offsetWidth), offsetWidth);
        if (!offset || *offset < 8 || *offset >= *table)
            return std::nullopt;
        return qsizetype(*offset);
    };
    // An object's marker and its length: the low four bits, or a following integer when they are all set.
    const auto header = [&](qsizetype at) -> std::optional<std::pair<qsizetype, quint64>> {
        const quint64 low = bytes[at] & 0x0f;
        if (low != 0x0f)
            return std::pair{at + 1, low};
        if (at + 1 >= size || (bytes[at + 1] & 0xf0) != 0x10)
            return std::nullopt;
        const int width = 1 << (bytes[at + 1] & 0x0f);
        const auto length = number(at + 2, width);
        if (!length)
            return std::nullopt;
        return std::pair{at + 2 + width, *length};
    };
    const auto string = [&](quint64 ref) -> std::optional<QString> {
        const auto at = objectAt(ref);
        if (!at)
            return std::nullopt;
        const int kind = bytes[*at] >> 4;
        const auto body = header(*at);
        if (!body || (kind != 0x5 && kind != 0x6 && kind != 0x7))
            return std::nullopt;
        const auto [start, length] = *body;
        const quint64 byteLength = kind == 0x6 ? length * 2 : length;
        if (length > quint64(size) || byteLength > quint64(size - start))
            return std::nullopt;
        const char *text = data.constData() + start;
        if (kind == 0x5)
            return QString::fromLatin1(text, qsizetype(length));
        if (kind == 0x7)
            return QString::fromUtf8(text, qsizetype(length));
        QString utf16(qsizetype(length), Qt::Uninitialized);
        for (quint64 i = 0; i < length; ++i)
            utf16[qsizetype(i)] = QChar(char16_t(bytes[start + 2 * i] << 8 | bytes[start + 2 * i + 1]));
        return utf16;
    };

    const auto dict = objectAt(*top);
    if (!dict || bytes[*dict] >> 4 != 0xd)
        return std::nullopt;
    const auto body = header(*dict);
    if (!body || refWidth < 1 || body->second > quint64(size) / quint64(2 * refWidth))
        return std::nullopt;
    const auto [start, entries] = *body;
    WebLocationEntries found;
    for (quint64 i = 0; i < entries; ++i) {
        const auto keyRef = number(start + qsizetype(i) * refWidth, refWidth);
        const auto valueRef = number(start + qsizetype(entries + i) * refWidth, refWidth);
        if (!keyRef || !valueRef)
            return std::nullopt;
        const std::optional<QString> key = string(*keyRef);
        if (!key)
            return std::nullopt; // a dictionary whose keys are not all strings
        if (*key == u"URL")
            found.url = string(*valueRef);
        else if (*key == u"Title")
            found.title = string(*valueRef);
    }
    return found;
}

// A stored web location: a property list, XML or binary, of a dictionary with "URL" and maybe
// "Title". The title when it is a string, else the address; none when there is no string "URL".
std::optional<QString> webLocationName(const QString &path)
{
    const std::optional<QByteArray> data = readSmallFile(path);
    if (!data)
        return std::nullopt;
    if (data->startsWith("bplist")) {
        const std::optional<WebLocationEntries> entries = binaryWebLocation(*data);
        if (!entries || !entries->url)
            return std::nullopt;
        return entries->title ? *entries->title : *entries->url;
    }
    QXmlStreamReader xml(*data);
    // Only the top dictionary's own entries count.
    int depth = 0;
    bool inTopDict = false;
    QString key;
    std::optional<QString> url, title;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            const auto name = xml.name();
            if (depth == 2 && name == u"dict") {
                inTopDict = true;
            } else if (depth == 2) {
                return std::nullopt; // the property list is not a dictionary
            } else if (inTopDict && depth == 3 && name == u"key") {
                key = xml.readElementText();
                --depth;
            } else if (inTopDict && depth == 3) {
                const bool isString = name == u"string";
                const QString value = isString ? xml.readElementText() : QString();
                if (isString) {
                    --depth;
                    if (key == u"URL")
                        url = value;
                    else if (key == u"Title")
                        title = value;
                }
                key.clear();
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    if (xml.hasError() || !url)
        return std::nullopt;
    return title ? *title : *url;
}

QString fileDisplayName(const QString &path)
{
    const QFileInfo info(path);
    const QString extension = info.suffix().toLower();
    if (extension == u"json" && path.contains(u"TextBlocks")) {
        if (auto block = readTextBlock(path))
            return textBlockTitle(*block);
        return info.fileName(); // a broken text block is not tried as a web location
    }
    if (extension == u"webloc" && path.contains(u"WebLocs")) {
        if (auto name = webLocationName(path))
            return *name;
    }
    return pelmora::displayablePath(info.fileName());
}

QImage drawSymbolCard(const QString &symbol, qreal dpr)
{
    QImage image((kCardSize * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(kCardRect, kCardRadius, kCardRadius);
    p.fillPath(card, Qt::white);
    if (hasSymbol(symbol)) {
        const QImage glyph = symbolImage(symbol, int(kCardSymbolRect.width()), QColor(60, 60, 67), dpr);
        p.drawImage(kCardSymbolRect, glyph);
    }
    return image;
}

// Every text and link shows the same card: drawn (and its symbol read) once per symbol and
// scale, then shared.
QImage symbolCard(const QString &symbol, qreal dpr)
{
    static QMutex lock;
    static QHash<QPair<QString, qreal>, QImage> cards;
    const QMutexLocker locker(&lock);
    const QPair<QString, qreal> key(symbol, dpr);
    if (const auto it = cards.constFind(key); it != cards.cend())
        return *it;
    const QImage card = drawSymbolCard(symbol, dpr);
    cards.insert(key, card);
    return card;
}

// A type's icon from the icon theme; no file is looked at here.
QImage fileIcon(const QString &iconName, const QString &genericIconName, bool isFolder, qreal dpr)
{
    QIcon icon = QIcon::fromTheme(iconName);
    if (icon.isNull())
        icon = QIcon::fromTheme(genericIconName);
    if (icon.isNull())
        icon = QIcon::fromTheme(isFolder ? QStringLiteral("folder") : QStringLiteral("text-x-generic"));
    // A session without an icon theme of its own has none of these: a plain card still
    // shows that a file is there.
    if (icon.isNull())
        return symbolCard(QString(), dpr);
    QImage image = icon.pixmap(QSize(kFileIconSide, kFileIconSide), dpr).toImage();
    image.setDevicePixelRatio(dpr);
    return image;
}

// What a tile shows for a file the shelf keeps while it cannot find it: its type's icon,
// faded, so that the tile does not pass for a file that opens.
QImage faded(QImage image)
{
    if (image.isNull())
        return image;
    image = std::move(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.fillRect(QRect(QPoint(), image.size()), QColor(0, 0, 0, 90));
    return image;
}

} // namespace

ShelfFileLocation describeShelfFile(const QString &path, ShelfFileLocation::State state)
{
    ShelfFileLocation location;
    location.state = state;
    location.path = path;
    location.name = fileDisplayName(path);
    const QMimeType type = pelmora::mimeTypeOfFile(path);
    location.iconName = type.iconName();
    location.genericIconName = type.genericIconName();
    struct stat st {};
    location.isFolder = ::stat(pelmora::nativePath(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
    return location;
}

ShelfFileLocation locateShelfFile(const QByteArray &bookmark, bool sayFailure, BookmarkSearchLimits limits)
{
    const auto resolved = BookmarkHelpers::resolve(bookmark, sayFailure, limits);
    if (!resolved) {
        ShelfFileLocation location;
        location.state = resolved.error().code == BookmarkErrorCode::notFound ? ShelfFileLocation::State::notFound
                                                                              : ShelfFileLocation::State::unknown;
        location.failure = resolved.error().message;
        return location;
    }
    ShelfFileLocation location =
        describeShelfFile(resolved->path, resolved->isStale ? ShelfFileLocation::State::moved : ShelfFileLocation::State::here);
    location.refreshedBookmark = resolved->refreshedBookmark;
    return location;
}

namespace {

// What the shelf knows of a file item's file: its kept answer (never the disk); without a
// shelf the reference is followed here.
ShelfFileLocation locationOf(const ShelfItem &item, ShelfFileLocations *shelf)
{
    if (shelf)
        return shelf->location(item);
    return locateShelfFile(*item.kind.bookmark(), true);
}

// The path the reference names, as it was last seen; none for bytes that are no reference.
std::optional<QString> lastKnownPath(const ShelfItem &item)
{
    if (const auto reference = FileReference::decode(*item.kind.bookmark()))
        return reference->path;
    return std::nullopt;
}

QString lastKnownName(const ShelfItem &item)
{
    const std::optional<QString> path = lastKnownPath(item);
    return path ? pelmora::displayablePath(QFileInfo(*path).fileName()) : QString();
}

} // namespace

QString ShelfItemPresentation::displayName(const ShelfItem &item, ShelfFileLocations *shelf)
{
    const ShelfItemKind &kind = item.kind;
    switch (kind.tag()) {
    case ShelfItemKind::KindTag::text:
        return kind.text()->trimmed();
    case ShelfItemKind::KindTag::link: {
        const QString address = kind.link()->toString(QUrl::FullyEncoded);
        for (const QLatin1StringView scheme : {QLatin1StringView("https://"), QLatin1StringView("http://")})
            if (address.startsWith(scheme))
                return address.mid(scheme.size());
        return address;
    }
    case ShelfItemKind::KindTag::file: {
        const ShelfFileLocation location = locationOf(item, shelf);
        if (location.found())
            return location.name;
        // Not looked for yet: its name, when it is still where its reference says (a stat, no
        // search, no read).
        if (location.state == ShelfFileLocation::State::unchecked && BookmarkHelpers::resolveInPlace(*kind.bookmark()))
            return lastKnownName(item);
        return QString();
    }
    }
    return {};
}

QString ShelfItemPresentation::shownName(const ShelfItem &item, ShelfFileLocations *shelf)
{
    const ShelfItemKind &kind = item.kind;
    if (kind.tag() != ShelfItemKind::KindTag::file)
        return displayName(item, shelf);
    const ShelfFileLocation location = locationOf(item, shelf);
    if (location.found())
        return location.name;
    // A file the shelf keeps while it cannot be found (its volume away, say) still shows the
    // name it last had; its contents cannot be read for a title.
    return lastKnownName(item);
}

QImage ShelfItemPresentation::icon(const ShelfItem &item, ShelfFileLocations *shelf, qreal devicePixelRatio)
{
    const ShelfItemKind &kind = item.kind;
    switch (kind.tag()) {
    case ShelfItemKind::KindTag::text:
        return symbolCard(QStringLiteral("text.justifyleft"), devicePixelRatio);
    case ShelfItemKind::KindTag::link:
        return symbolCard(QStringLiteral("link"), devicePixelRatio);
    case ShelfItemKind::KindTag::file: {
        const ShelfFileLocation location = locationOf(item, shelf);
        if (location.found())
            return fileIcon(location.iconName, location.genericIconName, location.isFolder, devicePixelRatio);
        const std::optional<QString> path = lastKnownPath(item);
        if (!path)
            return {};
        // By its last known name's type, which asks nothing of the disk: faded while it
        // cannot be found, whole while it is being looked for.
        const QMimeDatabase types;
        const QList<QMimeType> byName = types.mimeTypesForFileName(QFileInfo(*path).fileName());
        const QMimeType type = byName.isEmpty() ? types.mimeTypeForName(QStringLiteral("application/octet-stream")) : byName.first();
        QImage image = fileIcon(type.iconName(), type.genericIconName(), false, devicePixelRatio);
        return location.state == ShelfFileLocation::State::unchecked ? image : faded(std::move(image));
    }
    }
    return {};
}
