/*
 * Builds JSON text by appending to a string the caller owns, and repairs, cuts and encodes the
 * values that go into it. Each member method of the writer calls key() first, which places the
 * comma and the name, and then appends its value. Nested writers share the same buffer, so the
 * order of calls is the order of the output.
 */
#include "media/adapter/JsonLine.h"

#include <charconv>
#include <cmath>

namespace adapter {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD

} // namespace

std::string validUtf8(std::string_view text)
{
    std::string out;
    // Start of the stretch not yet copied to `out`. For "a\xFF" "b", the bad byte at 1 copies "a",
    // adds U+FFFD and moves `run` to 2; "b" follows after the loop.
    size_t run = 0;
    for (size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        size_t bad = 0;
        if (const size_t n = pelmora::utf8SequenceLength(text.substr(i), &bad)) {
            i += n;
            continue;
        }
        if (out.empty())
            out.reserve(text.size() + 2);
        out.append(text.substr(run, i - run));
        out += kReplacement;
        i += bad;
        run = i;
    }
    // No replacement was made, since each one moves `run` past the bad bytes.
    if (run == 0)
        return std::string(text);
    out.append(text.substr(run));
    return out;
}

std::string_view cutUtf8(std::string_view text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    // text[end] is the first byte left out, and in range as the text is longer than maxBytes. "aé"
    // cut to 2 bytes lands on the second byte of "é", steps back to 1 and gives "a".
    size_t end = maxBytes;
    // Back to the first byte of the character that the cut would split.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

void appendBase64(std::string &out, std::string_view bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const size_t start = out.size();
    out.resize(start + base64Size(bytes.size()));
    char *o = out.data() + start;
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.data());
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t v = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
        *o++ = alphabet[v >> 18];
        *o++ = alphabet[(v >> 12) & 63];
        *o++ = alphabet[(v >> 6) & 63];
        *o++ = alphabet[v & 63];
    }
    // One or two bytes are left, padded with zero bits: "Ma" gives v = 0x4D6100 and so "TWE=".
    if (const size_t rest = bytes.size() - i) {
        const uint32_t v = uint32_t(in[i]) << 16 | (rest == 2 ? uint32_t(in[i + 1]) << 8 : 0);
        *o++ = alphabet[v >> 18];
        *o++ = alphabet[(v >> 12) & 63];
        *o++ = rest == 2 ? alphabet[(v >> 6) & 63] : '=';
        *o++ = '=';
    }
}

void JsonObjectWriter::key(std::string_view key)
{
    if (!m_first)
        m_out += ',';
    m_first = false;
    m_out += '"';
    m_out += key;
    m_out += "\":";
}

void JsonObjectWriter::text(std::string_view name, std::string_view value)
{
    key(name);
    appendJsonString(m_out, value);
}

void JsonObjectWriter::number(std::string_view name, double value)
{
    key(name);
    if (!std::isfinite(value))
        value = 0; // JSON has no such numbers; callers never pass them
    // The longest shortest form of a double takes 24 characters, so to_chars cannot run out of
    // room.
    char buffer[32];
    // The shortest text that reads back as the same double.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    m_out.append(buffer, result.ptr);
}

void JsonObjectWriter::integer(std::string_view name, int64_t value)
{
    key(name);
    // The longest value, the lowest int64_t, takes 20 characters.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    m_out.append(buffer, result.ptr);
}

void JsonObjectWriter::boolean(std::string_view name, bool value)
{
    key(name);
    m_out += value ? "true" : "false";
}

void JsonObjectWriter::base64(std::string_view name, std::string_view bytes)
{
    key(name);
    m_out.reserve(m_out.size() + base64Size(bytes.size()) + 64);
    // The Base64 alphabet has no character that JSON escapes, so the value is quoted as it is.
    m_out += '"';
    appendBase64(m_out, bytes);
    m_out += '"';
}

// The returned writer opens the brace and counts its own first member. This writer must stay
// unused until that one's end(), or its members would land inside the nested object.
JsonObjectWriter JsonObjectWriter::object(std::string_view name)
{
    key(name);
    return JsonObjectWriter(m_out);
}

} // namespace adapter
