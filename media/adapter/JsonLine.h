#pragma once

#include "platform/Utf8Json.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// What the adapter needs of JSON, written by hand so that the adapter stays a small program:
// one object per line, built in one buffer and written once. Texts always come out as valid
// JSON: control characters are escaped and anything that is not UTF-8 becomes U+FFFD.
namespace adapter {

// `text` with every ill-formed UTF-8 sequence replaced by U+FFFD (one per maximal ill-formed
// subpart, as Unicode recommends); `text` itself when it is well formed.
std::string validUtf8(std::string_view text);

// The longest start of well-formed UTF-8 `text` that has at most `maxBytes` bytes and does not
// end inside a character.
std::string_view cutUtf8(std::string_view text, size_t maxBytes);

// Base64 (RFC 4648, with padding) of `bytes`, appended to `out`.
void appendBase64(std::string &out, std::string_view bytes);
constexpr size_t base64Size(size_t bytes) { return (bytes + 2) / 3 * 4; }

// Appends members to one JSON object: {"a":1,"b":"x"}. Keys are the adapter's own ASCII
// names and are written as given.
class JsonObjectWriter {
public:
    explicit JsonObjectWriter(std::string &out) : m_out(out) { m_out += '{'; }

    void text(std::string_view key, std::string_view value);
    void number(std::string_view key, double value); // finite values only
    void integer(std::string_view key, int64_t value);
    void boolean(std::string_view key, bool value);
    void base64(std::string_view key, std::string_view bytes);
    // A nested object: members go to the returned writer until its end().
    JsonObjectWriter object(std::string_view key);
    void end() { m_out += '}'; }

private:
    void key(std::string_view key);

    std::string &m_out;
    bool m_first = true;
};

// Empties `s` and gives its memory back (assigning an empty string would keep the room).
inline void release(std::string &s)
{
    std::string().swap(s);
}

// A JSON string (quotes included) for `text`, appended to `out`.
using pelmora::appendJsonString;

} // namespace adapter
