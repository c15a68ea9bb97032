// The adapter's JSON writer, round trip: whatever texts, bytes and numbers the adapter is
// given, the line it writes is JSON that the island's decoder and QJsonDocument read back as
// what went in (texts with their ill-formed UTF-8 replaced, bytes as their Base64).

#include "media/NowPlayingPayload.h"
#include "media/adapter/JsonLine.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void fail(const char *what, const std::string &line)
{
    std::fprintf(stderr, "%s: %s\n", what, line.c_str());
    std::abort();
}

// Well-formed UTF-8 as text, a leading byte-order mark kept as a character.
QString textOf(const std::string &utf8)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(utf8.data(), qsizetype(utf8.size())));
}

// Takes the next piece of the input: up to the next NUL, or the rest.
std::string_view take(std::string_view &rest)
{
    const size_t end = rest.find('\0');
    const std::string_view piece = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return piece;
}

template<class T>
T takeValue(std::string_view &rest)
{
    T value{};
    const size_t n = std::min(sizeof value, rest.size());
    std::memcpy(&value, rest.data(), n);
    rest.remove_prefix(n);
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view rest(reinterpret_cast<const char *>(data), size);
    const double number = takeValue<double>(rest);
    const int64_t integer = takeValue<int64_t>(rest);
    const uint8_t flags = takeValue<uint8_t>(rest);
    const uint16_t cut = takeValue<uint16_t>(rest);
    const std::string_view title = take(rest);
    const std::string_view artist = take(rest);
    const std::string_view artwork = take(rest);
    const std::string_view trackId = rest;

    // The cut of a well-formed text is its longest start that ends on a character boundary.
    const std::string valid = adapter::validUtf8(title);
    const std::string_view start = adapter::cutUtf8(valid, cut);
    if (start.size() > cut || valid.compare(0, start.size(), start) != 0 || adapter::validUtf8(start) != start)
        fail("cutUtf8 gave no start of the text", valid);
    if (start.size() < valid.size() && start.size() < cut) {
        size_t next = start.size() + 1;
        while (next < valid.size() && (uchar(valid[next]) & 0xC0) == 0x80)
            ++next;
        if (next <= cut)
            fail("cutUtf8 cut short", valid);
    }

    std::string line;
    adapter::JsonObjectWriter top(line);
    top.boolean("diff", flags & 1);
    adapter::JsonObjectWriter payload = top.object("payload");
    payload.text("title", title);
    payload.text("artist", artist);
    payload.number("duration", number);
    payload.integer("repeatMode", integer);
    payload.boolean("playing", flags & 2);
    payload.base64("artworkData", artwork);
    payload.text("trackId", trackId);
    payload.end();
    top.end();

    if (QJsonDocument::fromJson(QByteArray::fromStdString(line)).isNull())
        fail("not JSON", line);
    const std::optional<NowPlayingUpdate> read = decodeNowPlayingLine(QByteArray::fromStdString(line));
    if (!read)
        fail("not read back", line);
    const NowPlayingPayload &p = read->payload;
    if (read->diff != bool(flags & 1) || p.playing != bool(flags & 2))
        fail("booleans differ", line);
    if (p.title != textOf(valid) || p.artist != textOf(adapter::validUtf8(artist))
        || p.trackId != textOf(adapter::validUtf8(trackId)))
        fail("texts differ", line);
    if (p.duration != (std::isfinite(number) ? number : 0.0))
        fail("number differs", line);
    if (p.repeatMode != integer)
        fail("integer differs", line);
    const auto bytes = QByteArray::fromBase64Encoding(p.artworkData.value_or(QString()).toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes || *bytes != QByteArrayView(artwork.data(), qsizetype(artwork.size())))
        fail("bytes differ", line);
    if (p.artworkData->size() != qsizetype(adapter::base64Size(artwork.size())))
        fail("Base64 of the wrong size", line);
    return 0;
}
