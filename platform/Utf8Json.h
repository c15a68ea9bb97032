#pragma once

// UTF-8 sequences and JSON strings in plain C++ (no toolkit): shared by the platform floor and
// by the now-playing adapter, which links no floor.

#include <cstddef>
#include <string>
#include <string_view>

namespace pelmora {

// The length (1 to 4) of the well-formed UTF-8 sequence at the start of the non-empty `s`, or 0
// when it is ill-formed (overlong forms, surrogates, values above U+10FFFF, a sequence cut
// short); then `*bad`, when given, is the length of its maximal ill-formed subpart (at least 1).
size_t utf8SequenceLength(std::string_view s, size_t *bad = nullptr);
// The code point of the well-formed UTF-8 sequence of `length` bytes (utf8SequenceLength's
// answer) at the start of `s`.
char32_t utf8CodePoint(std::string_view s, size_t length);

// A JSON string (quotes included) for `text`, appended to `out`. It is always valid JSON:
// quotes, backslashes and control characters are escaped and every ill-formed UTF-8 sequence
// becomes U+FFFD (one per maximal ill-formed subpart, as Unicode recommends).
void appendJsonString(std::string &out, std::string_view text);

} // namespace pelmora
