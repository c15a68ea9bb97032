/*
 * Pins down the JSON form of one shelf item in both directions, and what makes two kinds equal.
 * Items are encoded through the store's own encoder as a list of one, so the tests see the bytes a
 * save would write, and decoded with ShelfItem::fromJson, which gives an item or an error text.
 * The round trip shows that nothing is lost, the fixed example holds the written form still, and
 * the table of hand-written objects sets the limits of what is accepted.
 */
#include "shelf/items/ShelfItem.h"

#include "shelf/items/ShelfPersistenceService.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace ShelfItemTests {

// The item's JSON object in the bytes the store writes.
QJsonObject encoded(const ShelfItem &item)
{
    // If the encoder's output did not parse, array() would be empty and this would give an empty
    // object, so the failure shows up as missing members and not as a crash.
    return QJsonDocument::fromJson(ShelfPersistenceService::encode({item})).array().at(0).toObject();
}

// A failed decoding is reported here with its error text, and a default item is returned so that
// the caller's comparison can still run.
ShelfItem decodeRoundTrip(const ShelfItem &item)
{
    auto decoded = ShelfItem::fromJson(encoded(item));
    EXPECT_TRUE(decoded.has_value()) << (decoded ? "" : decoded.error().toStdString());
    return decoded.value_or(ShelfItem{});
}

// Broken JSON also yields an empty object, which the decoder would refuse; without the check on
// the parse error, a typing mistake in a table row could pass for a correct refusal.
QJsonObject parse(const char *json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return document.object();
}

TEST(ShelfItemTest, EachKindSurvivesEncodingAndDecoding)
{
    // 78 bytes that include zeros and bytes above 0x7f, so a path that treated the bookmark as a C
    // string or as UTF-8 text would change it.
    const QByteArray bookmark = QByteArray::fromHex("504c424b0001ff00") + QByteArray(70, '\xfe');
    const QList<ShelfItem> items{
        {QUuid::createUuid(), ShelfItemKind::file(bookmark), true},
        {QUuid::createUuid(), ShelfItemKind::text(QStringLiteral("  indented\tline\nsecond line\n")), false},
        {QUuid::createUuid(), ShelfItemKind::link(QUrl(QStringLiteral("https://example.org/a%20b?q=1#top"))), false},
    };
    for (const ShelfItem &item : items) {
        const ShelfItem decoded = decodeRoundTrip(item);
        EXPECT_EQ(decoded, item) << toRaw(item.kind.tag()).toStdString();
    }
    // Leading spaces and the trailing newline are part of the text.
    EXPECT_EQ(*decodeRoundTrip(items[1]).kind.text(), QStringLiteral("  indented\tline\nsecond line\n"));
}

TEST(ShelfItemTest, EncodesTheDocumentedForm)
{
    const QUuid id = QUuid::fromString(QStringLiteral("6f9619ff-8b86-d011-b42d-00cf4fc964ff"));
    // The length is given because the literal starts with a zero byte: without it QByteArray would
    // stop there and be empty.
    const ShelfItem item{id, ShelfItemKind::file(QByteArray("\x00\x01\xfe\xff", 4)), false};
    const QJsonObject json = encoded(item);
    EXPECT_EQ(json.value(u"id").toString(), QStringLiteral("6F9619FF-8B86-D011-B42D-00CF4FC964FF"));
    EXPECT_EQ(json.value(u"kind").toObject().value(u"type").toString(), QStringLiteral("file"));
    // 00 01 fe gives "AAH+" and the lone ff gives "/w==", so this one value covers both special
    // characters of the standard alphabet and the padding.
    EXPECT_EQ(json.value(u"kind").toObject().value(u"value").toString(), QStringLiteral("AAH+/w=="));
    // Compared as a JSON value because toBool() would also give false for a missing member or one
    // of another type.
    EXPECT_EQ(json.value(u"isTemporary"), QJsonValue(false));
}

TEST(ShelfItemTest, DecodingChecksEveryRequiredMember)
{
    struct Case {
        const char *name;
        const char *json;
        bool decodes;
    };
    // The valid first row is the base, and a refused row departs from it in one respect. An id
    // must be hyphenated and without braces, in either letter case, although QUuid itself also
    // reads braces. A file value must be padded Base64 in the standard alphabet: "AAH+/w=="
    // passes, "AAH+/w" and "AAH-_w==" do not.
    const Case cases[] = {
        {"valid text", R"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","kind":{"type":"text","value":"x"},"isTemporary":false})", true},
        {"members in another order, an extra member",
         R"({"isTemporary":true,"extra":[1,2],"kind":{"value":"https://a.example/","type":"link","more":0},"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF"})",
         true},
        {"unknown type", R"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","kind":{"type":"folder","value":"x"},"isTemporary":false})", false},
        {"no isTemporary", R"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","kind":{"type":"text","value":"x"}})", false},
        {"isTemporary a string", R"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","kind":{"type":"text","value":"x"},"isTemporary":"no"})", false},
        {"id not a UUID", R"({"id":"not-a-uuid","kind":{"type":"text","value":"x"},"isTemporary":false})", false},
        {"id in lower case", R"({"id":"6f9619ff-8b86-d011-b42d-00cf4fc964ff","kind":{"type":"text","value":"x"},"isTemporary":false})", true},
        {"id in braces", R"({"id":"{6F9619FF-8B86-D011-B42D-00CF4FC964FF}","kind":{"type":"text","value":"x"},"isTemporary":false})", false},
        {"id without hyphens", R"({"id":"6F9619FF8B86D011B42D00CF4FC964FF","kind":{"type":"text","value":"x"},"isTemporary":false})", false},
        {"no id", R"({"kind":{"type":"text","value":"x"},"isTemporary":false})", false},
        {"kind not an object", R"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","kind":"text","isTemporary":false})", false},
        {"value a number", R"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","kind":{"type":"text","value":3},"isTemporary":false})", false},
        {"file value not Base64", R"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","kind":{"type":"file","value":"@@@"},"isTemporary":false})", false},
        {"file value padded", R"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","kind":{"type":"file","value":"AAH+/w=="},"isTemporary":false})", true},
        {"file value without its padding", R"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","kind":{"type":"file","value":"AAH+/w"},"isTemporary":false})", false},
        {"file value in the URL alphabet", R"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","kind":{"type":"file","value":"AAH-_w=="},"isTemporary":false})", false},
        {"link value empty", R"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","kind":{"type":"link","value":""},"isTemporary":false})", false},
    };
    for (const Case &c : cases) {
        const auto decoded = ShelfItem::fromJson(parse(c.json));
        EXPECT_EQ(decoded.has_value(), c.decodes) << c.name;
        // The error is read only when decoding was refused as expected; a row that decodes by
        // mistake has already failed above and has no error to read.
        if (!c.decodes && !decoded) {
            EXPECT_FALSE(decoded.error().isEmpty()) << c.name;
        }
    }
}

// The accented letter is one code unit in the first text and two in the second. QString's own
// comparison tells them apart, so the equality has to come from the kind, and a test that needs
// the exact characters must compare the strings themselves.
TEST(ShelfItemTest, KindsCompareByCaseAndPayload)
{
    // Canonically equivalent texts are equal; a text and a link with the same characters are not.
    EXPECT_EQ(ShelfItemKind::text(QStringLiteral("caf\u00e9")), ShelfItemKind::text(QStringLiteral("cafe\u0301")));
    EXPECT_NE(ShelfItemKind::text(QStringLiteral("https://a.example")), ShelfItemKind::link(QUrl(QStringLiteral("https://a.example"))));
    EXPECT_NE(ShelfItemKind::file(QByteArray("ab")), ShelfItemKind::file(QByteArray("abc")));
}

} // namespace ShelfItemTests
