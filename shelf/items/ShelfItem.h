#pragma once

#include "shelf/files/BookmarkHelpers.h"

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <expected>
#include <optional>
#include <variant>

// What a shelf entry holds: a file (by its file reference), a dropped text, or a link.
struct ShelfItemKind {
    struct File {
        QByteArray bookmark; // a file reference made by BookmarkHelpers
        friend bool operator==(const File &, const File &) = default;
    };
    struct Text {
        QString text; // exactly as dropped, not trimmed
        friend bool operator==(const Text &a, const Text &b);
    };
    struct Link {
        QUrl url; // never a file URL
        friend bool operator==(const Link &, const Link &) = default;
    };

    // The case's tag, as the JSON form names it.
    enum class KindTag { file, text, link };

    std::variant<File, Text, Link> value;

    static ShelfItemKind file(QByteArray bookmark) { return {File{std::move(bookmark)}}; }
    static ShelfItemKind text(QString text) { return {Text{std::move(text)}}; }
    static ShelfItemKind link(QUrl url) { return {Link{std::move(url)}}; }

    KindTag tag() const { return KindTag(value.index()); }
    const QByteArray *bookmark() const { auto *f = std::get_if<File>(&value); return f ? &f->bookmark : nullptr; }
    const QString *text() const { auto *t = std::get_if<Text>(&value); return t ? &t->text : nullptr; }
    const QUrl *link() const { auto *l = std::get_if<Link>(&value); return l ? &l->url : nullptr; }

    friend bool operator==(const ShelfItemKind &, const ShelfItemKind &) = default;
};

QString toRaw(ShelfItemKind::KindTag tag);
std::optional<ShelfItemKind::KindTag> kindTagFromRaw(const QString &raw);

// Where a file item's file was last found and what its tile shows for it. Worked out off the
// GUI thread (locateShelfFile); the shelf keeps the last answer per item, so that a paint, a
// drag image and a thumbnail request read it without touching the disk.
struct ShelfFileLocation {
    enum class State {
        unchecked, // not looked for yet: the check is on its way
        here,      // where its reference says
        moved,     // found elsewhere (refreshedBookmark names the new place)
        notFound,  // not where it was, nor anywhere the search looked
        unknown,   // out of reach (a volume away, a folder that cannot be read) or the search stopped short
    };
    State state = State::unchecked;
    QString path; // here, moved: where the file is
    QString name; // here, moved: its display name (a text block's or web location's title)
    // here, moved: its type's icons, and whether it is a folder
    QString iconName;
    QString genericIconName;
    bool isFolder = false;
    std::optional<QByteArray> refreshedBookmark;
    QString failure; // notFound, unknown: why, for the line that says it

    bool found() const { return state == State::here || state == State::moved; }
    friend bool operator==(const ShelfFileLocation &, const ShelfFileLocation &) = default;
};

// Follows a file reference (searching within `limits` for a file gone from its place) and
// works out the name and the type of the file it finds: disk work, for a worker thread.
ShelfFileLocation locateShelfFile(const QByteArray &bookmark, bool sayFailure, BookmarkSearchLimits limits = {});
// The name and the type of the file at `path`, found there (`state` here) or elsewhere (moved).
ShelfFileLocation describeShelfFile(const QString &path, ShelfFileLocation::State state);

// One entry of the file shelf. Identified by its id, which never changes.
struct ShelfItem {
    QUuid id = QUuid::createUuid();
    ShelfItemKind kind;
    // The file is one the program wrote into its temporary folder (dropped data, an archive,
    // a converted image): it goes when the item leaves the shelf.
    bool isTemporary = false;

    // Read only to name a text-block file.
    struct TextBlockData {
        QString content;
        std::optional<QString> title;
    };

    friend bool operator==(const ShelfItem &, const ShelfItem &) = default;

    // Reads {"id": "UPPER-CASE-UUID", "kind": {"type": "file|text|link", "value": "..."},
    // "isTemporary": b}, as the shelf store writes it. The first problem, as a text, when the
    // object is not an item; unknown members are ignored.
    static std::expected<ShelfItem, QString> fromJson(const QJsonObject &object);
};

// The UUID's canonical form: 36 characters, upper-case hexadecimal with hyphens.
QString canonicalUuidString(const QUuid &id);
// A UUID from its 36-character form (hexadecimal of either case with hyphens); none for
// anything else, braces included.
std::optional<QUuid> uuidFromCanonicalString(const QString &text);
