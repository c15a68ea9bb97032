#pragma once

#include <QByteArray>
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
