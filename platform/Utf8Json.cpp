#include "platform/Utf8Json.h"

namespace pelmora {

namespace {
constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD
} // namespace

size_t utf8SequenceLength(std::string_view s, size_t *bad)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const auto illFormed = [bad](size_t length) -> size_t {
        if (bad)
            *bad = length;
        return 0;
    };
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
        return illFormed(1);
    }
    for (size_t i = 1; i < length; ++i) {
        const bool inRange = i < s.size() && byte(i) >= (i == 1 ? low : 0x80) && byte(i) <= (i == 1 ? high : 0xBF);
        if (!inRange)
            return illFormed(i);
    }
    return length;
}

char32_t utf8CodePoint(std::string_view s, size_t length)
{
    const auto lead = static_cast<unsigned char>(s[0]);
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i)
        c = c << 6 | (static_cast<unsigned char>(s[i]) & 0x3F);
    return c;
}

void appendJsonString(std::string &out, std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    size_t run = 0; // start of the bytes not yet copied
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            size_t bad = 0;
            if (const size_t n = utf8SequenceLength(text.substr(i), &bad)) {
                i += n;
                continue;
            }
            out.append(text.substr(run, i - run));
            out += kReplacement;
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
    out += '"';
}

} // namespace pelmora
