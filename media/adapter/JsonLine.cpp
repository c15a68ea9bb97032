#include "media/adapter/JsonLine.h"

#include <charconv>
#include <cmath>

namespace adapter {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD"; // U+FFFD

// The length of the well-formed UTF-8 sequence at the start of `s`, or 0 when it is ill-formed;
// then `*bad` is the length of its maximal ill-formed subpart (at least 1).
size_t sequenceAt(std::string_view s, size_t *bad)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = byte(0);
    if (c < 0x80)
        return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the second byte's range (Unicode table 3-7)
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0)
            low = 0xA0;
        else if (c == 0xED)
            high = 0x9F; // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0)
            low = 0x90;
        else if (c == 0xF4)
            high = 0x8F; // nothing beyond U+10FFFF
    } else {
        *bad = 1;
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        const bool inRange = i < s.size() && byte(i) >= (i == 1 ? low : 0x80) && byte(i) <= (i == 1 ? high : 0xBF);
        if (!inRange) {
            *bad = i;
            return 0;
        }
    }
    return length;
}

void appendEscaped(std::string &out, std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    size_t run = 0; // start of the bytes not yet copied
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            size_t bad = 0;
            if (const size_t n = sequenceAt(text.substr(i), &bad)) {
                i += n;
                continue;
            }
            out.append(text.substr(run, i - run));
            out += replacement;
            i += bad;
            run = i;
            continue;
        }
        out.append(text.substr(run, i - run));
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
        ++i;
        run = i;
    }
    out.append(text.substr(run));
}

} // namespace

std::string validUtf8(std::string_view text)
{
    std::string out;
    size_t run = 0;
    for (size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        size_t bad = 0;
        if (const size_t n = sequenceAt(text.substr(i), &bad)) {
            i += n;
            continue;
        }
        if (out.empty())
            out.reserve(text.size() + 2);
        out.append(text.substr(run, i - run));
        out += replacement;
        i += bad;
        run = i;
    }
    if (run == 0)
        return std::string(text);
    out.append(text.substr(run));
    return out;
}

std::string_view cutUtf8(std::string_view text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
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
    if (const size_t rest = bytes.size() - i) {
        const uint32_t v = uint32_t(in[i]) << 16 | (rest == 2 ? uint32_t(in[i + 1]) << 8 : 0);
        *o++ = alphabet[v >> 18];
        *o++ = alphabet[(v >> 12) & 63];
        *o++ = rest == 2 ? alphabet[(v >> 6) & 63] : '=';
        *o++ = '=';
    }
}

void appendJsonString(std::string &out, std::string_view text)
{
    out += '"';
    appendEscaped(out, text);
    out += '"';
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
    char buffer[32];
    // The shortest text that reads back as the same double.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    m_out.append(buffer, result.ptr);
}

void JsonObjectWriter::integer(std::string_view name, int64_t value)
{
    key(name);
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
    m_out += '"';
    appendBase64(m_out, bytes);
    m_out += '"';
}

JsonObjectWriter JsonObjectWriter::object(std::string_view name)
{
    key(name);
    return JsonObjectWriter(m_out);
}

} // namespace adapter
