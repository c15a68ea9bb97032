#include "media/NowPlayingPayload.h"

#include "platform/Utf8Json.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace {

// The line is read in one pass straight into the update: no document is built, and every
// value is converted once, into its field. The grammar is JSON's (RFC 8259) to the letter;
// a key given twice counts with its last value, as in a document.

enum class Kind { text, number, integer, boolean, own, ownBoolean };

struct Field {
    std::string_view name;
    Kind kind;
    std::optional<QString> NowPlayingPayload::*text = nullptr;
    std::optional<double> NowPlayingPayload::*number = nullptr;
    std::optional<qint64> NowPlayingPayload::*integer = nullptr;
    std::optional<bool> NowPlayingPayload::*boolean = nullptr;
};

// Our adapter's own keys (Kind::own, Kind::ownBoolean) never cost the line: a wrong type reads as absent.
constexpr Field fields[] = {
    {.name = "title", .kind = Kind::text, .text = &NowPlayingPayload::title},
    {.name = "artist", .kind = Kind::text, .text = &NowPlayingPayload::artist},
    {.name = "album", .kind = Kind::text, .text = &NowPlayingPayload::album},
    {.name = "duration", .kind = Kind::number, .number = &NowPlayingPayload::duration},
    {.name = "elapsedTime", .kind = Kind::number, .number = &NowPlayingPayload::elapsedTime},
    {.name = "shuffleMode", .kind = Kind::integer, .integer = &NowPlayingPayload::shuffleMode},
    {.name = "repeatMode", .kind = Kind::integer, .integer = &NowPlayingPayload::repeatMode},
    {.name = "artworkData", .kind = Kind::text, .text = &NowPlayingPayload::artworkData},
    {.name = "timestamp", .kind = Kind::text, .text = &NowPlayingPayload::timestamp},
    {.name = "playbackRate", .kind = Kind::number, .number = &NowPlayingPayload::playbackRate},
    {.name = "playing", .kind = Kind::boolean, .boolean = &NowPlayingPayload::playing},
    {.name = "parentApplicationBundleIdentifier", .kind = Kind::text,
     .text = &NowPlayingPayload::parentApplicationBundleIdentifier},
    {.name = "bundleIdentifier", .kind = Kind::text, .text = &NowPlayingPayload::bundleIdentifier},
    {.name = "volume", .kind = Kind::number, .number = &NowPlayingPayload::volume},
    {.name = "busName", .kind = Kind::own, .text = &NowPlayingPayload::busName},
    {.name = "trackId", .kind = Kind::own, .text = &NowPlayingPayload::trackId},
    {.name = "canSeek", .kind = Kind::ownBoolean, .boolean = &NowPlayingPayload::canSeek},
};
static_assert(std::size(fields) <= 32, "one error bit per field");

const Field *fieldNamed(std::string_view name)
{
    for (const Field &f : fields)
        if (f.name.size() == name.size() && std::memcmp(f.name.data(), name.data(), name.size()) == 0)
            return &f;
    return nullptr;
}

// The length of the well-formed UTF-8 sequence at `p` (before `end`); 0 when it is ill-formed
// (overlong, a surrogate, beyond U+10FFFF or cut short).
size_t utf8Sequence(const uchar *p, const uchar *end)
{
    return pelmora::utf8SequenceLength(std::string_view(reinterpret_cast<const char *>(p), end - p));
}

// Well-formed UTF-8 as text, every character kept: QString::fromUtf8 drops a byte-order
// mark at the start, which in a JSON text is a character like any other.
QString fromUtf8(const uchar *begin, const uchar *end)
{
    QString text;
    while (end - begin >= 3 && begin[0] == 0xEF && begin[1] == 0xBB && begin[2] == 0xBF) {
        text.append(QChar(0xFEFF));
        begin += 3;
    }
    text.append(QString::fromUtf8(reinterpret_cast<const char *>(begin), end - begin));
    return text;
}

// Whether any of the eight bytes in `word` is a quote, a backslash, a control character or
// not ASCII: the bytes a string scan must stop at.
constexpr bool needsLook(quint64 word)
{
    constexpr quint64 ones = 0x0101010101010101, highs = 0x8080808080808080;
    const auto hasZero = [](quint64 v) { return (v - ones) & ~v & highs; };
    const quint64 control = (word - ones * 0x20) & ~word & highs; // a byte below 0x20
    return ((word & highs) | control | hasZero(word ^ (ones * '"')) | hasZero(word ^ (ones * '\\'))) != 0;
}

class LineParser {
public:
    explicit LineParser(QByteArrayView line)
        : m_p(reinterpret_cast<const uchar *>(line.data())), m_end(m_p + line.size())
    {
    }

    std::optional<NowPlayingUpdate> parse()
    {
        NowPlayingUpdate update;
        bool havePayload = false;
        bool badDiff = false;
        quint32 badFields = 0;
        const bool ok = object(0, [&](std::string_view key) {
            if (key == "payload") {
                // The last "payload" counts, whatever came before it.
                update.payload = {};
                badFields = 0;
                havePayload = peek() == '{';
                return havePayload ? payload(update.payload, badFields) : skipValue(1);
            }
            if (key == "diff") {
                badDiff = false;
                update.diff.reset();
                if (literal("true"))
                    update.diff = true;
                else if (literal("false"))
                    update.diff = false;
                else if (!literal("null"))
                    badDiff = true;
                return badDiff ? skipValue(1) : true;
            }
            return skipValue(1);
        });
        if (!ok || !havePayload || badDiff || badFields != 0)
            return std::nullopt;
        skipSpace();
        if (m_p != m_end)
            return std::nullopt; // only white space may follow the object
        return update;
    }

private:
    // Nesting is bounded, so that a hostile line cannot exhaust the stack.
    static constexpr int maxDepth = 512;

    uchar peek() const { return m_p < m_end ? *m_p : 0; }

    void skipSpace()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    bool literal(std::string_view word)
    {
        if (size_t(m_end - m_p) < word.size() || std::memcmp(m_p, word.data(), word.size()) != 0)
            return false;
        m_p += word.size();
        return true;
    }

    // An object at m_p: `member` is called with each key, m_p at its value, and must consume it.
    template<typename Member>
    bool object(int depth, Member &&member)
    {
        skipSpace();
        if (peek() != '{' || depth > maxDepth)
            return false;
        ++m_p;
        skipSpace();
        if (peek() == '}') {
            ++m_p;
            return true;
        }
        for (;;) {
            skipSpace();
            std::string_view key;
            if (!readKey(&key))
                return false;
            skipSpace();
            if (peek() != ':')
                return false;
            ++m_p;
            skipSpace();
            if (!member(key))
                return false;
            skipSpace();
            if (peek() == ',') {
                ++m_p;
                continue;
            }
            if (peek() == '}') {
                ++m_p;
                return true;
            }
            return false;
        }
    }

    bool payload(NowPlayingPayload &p, quint32 &badFields)
    {
        return object(1, [&](std::string_view key) {
            const Field *field = fieldNamed(key);
            if (!field)
                return skipValue(2);
            const quint32 bit = quint32(1) << (field - fields);
            badFields &= ~bit;
            bool wrongType = false;
            switch (field->kind) {
            case Kind::text:
            case Kind::own:
                (p.*field->text).reset();
                if (peek() == '"')
                    return readString(&(p.*field->text).emplace());
                wrongType = !literal("null");
                break;
            case Kind::number:
            case Kind::integer: {
                if (field->kind == Kind::number)
                    (p.*field->number).reset();
                else
                    (p.*field->integer).reset();
                if (peek() == '-' || (peek() >= '0' && peek() <= '9')) {
                    Number n;
                    if (!readNumber(&n))
                        return false;
                    if (field->kind == Kind::number) {
                        p.*field->number = n.isInteger ? double(n.integer) : n.real;
                    } else if (const auto whole = n.whole()) {
                        p.*field->integer = *whole;
                    } else {
                        badFields |= bit; // a fraction, or beyond 64 bits
                    }
                    return true;
                }
                wrongType = !literal("null");
                break;
            }
            case Kind::boolean:
            case Kind::ownBoolean:
                (p.*field->boolean).reset();
                if (literal("true"))
                    p.*field->boolean = true;
                else if (literal("false"))
                    p.*field->boolean = false;
                else
                    wrongType = !literal("null");
                break;
            }
            if (!wrongType)
                return true;
            if (field->kind != Kind::own && field->kind != Kind::ownBoolean)
                badFields |= bit;
            return skipValue(2);
        });
    }

    struct Number {
        bool isInteger = false;
        qint64 integer = 0;
        double real = 0;
        // The value as a whole 64-bit integer, if it is one.
        std::optional<qint64> whole() const
        {
            if (isInteger)
                return integer;
            if (std::trunc(real) != real || real < -9223372036854775808.0 || real >= 9223372036854775808.0)
                return std::nullopt;
            return qint64(real);
        }
    };

    bool readNumber(Number *n)
    {
        const uchar *start = m_p;
        const auto digits = [&] {
            const uchar *from = m_p;
            while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
            return m_p > from;
        };
        if (peek() == '-')
            ++m_p;
        if (peek() == '0')
            ++m_p; // no leading zeros
        else if (!digits())
            return false;
        bool integral = true;
        if (peek() == '.') {
            ++m_p;
            integral = false;
            if (!digits())
                return false;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++m_p;
            integral = false;
            if (peek() == '+' || peek() == '-')
                ++m_p;
            if (!digits())
                return false;
        }
        const auto *first = reinterpret_cast<const char *>(start);
        const auto *last = reinterpret_cast<const char *>(m_p);
        if (integral) {
            const auto result = std::from_chars(first, last, n->integer);
            if (result.ec == std::errc() && result.ptr == last) {
                n->isInteger = true;
                return true;
            }
            // Beyond 64 bits: a double, as any reader of JSON numbers takes it.
        }
        const auto result = std::from_chars(first, last, n->real);
        return result.ec == std::errc() && result.ptr == last && std::isfinite(n->real);
    }

    // A string at m_p into `out` (or only checked, when `out` is null).
    bool readString(QString *out)
    {
        if (peek() != '"')
            return false;
        const uchar *start = ++m_p;
        bool ascii = true;
        // The usual string, artwork included: no escapes; scanned once and converted once.
        // Eight bytes at a time while none of them needs a look of its own.
        while (m_end - m_p >= 8) {
            quint64 word;
            std::memcpy(&word, m_p, 8);
            if (needsLook(word))
                break;
            m_p += 8;
        }
        while (m_p < m_end) {
            const uchar c = *m_p;
            if (c == '"' || c == '\\' || c < 0x20)
                break;
            if (c >= 0x80) {
                const size_t n = utf8Sequence(m_p, m_end);
                if (n == 0)
                    return false;
                ascii = false;
                m_p += n;
                continue;
            }
            ++m_p;
        }
        if (m_p == m_end || *m_p < 0x20)
            return false;
        if (*m_p == '"') {
            if (out)
                *out = ascii ? QString::fromLatin1(reinterpret_cast<const char *>(start), m_p - start)
                             : fromUtf8(start, m_p);
            ++m_p;
            return true;
        }
        // With escapes: decoded character by character.
        QString text;
        if (out)
            text = fromUtf8(start, m_p);
        while (m_p < m_end) {
            const uchar c = *m_p;
            if (c == '"') {
                ++m_p;
                if (out)
                    *out = std::move(text);
                return true;
            }
            if (c < 0x20)
                return false;
            if (c >= 0x80) {
                const size_t n = utf8Sequence(m_p, m_end);
                if (n == 0)
                    return false;
                if (out)
                    text.append(fromUtf8(m_p, m_p + n));
                m_p += n;
                continue;
            }
            if (c != '\\') {
                if (out)
                    text.append(QLatin1Char(char(c)));
                ++m_p;
                continue;
            }
            if (m_end - m_p < 2)
                return false;
            const uchar e = m_p[1];
            m_p += 2;
            char16_t unit;
            switch (e) {
            case '"': unit = u'"'; break;
            case '\\': unit = u'\\'; break;
            case '/': unit = u'/'; break;
            case 'b': unit = u'\b'; break;
            case 'f': unit = u'\f'; break;
            case 'n': unit = u'\n'; break;
            case 'r': unit = u'\r'; break;
            case 't': unit = u'\t'; break;
            case 'u': {
                if (m_end - m_p < 4)
                    return false;
                unsigned value = 0;
                const auto result = std::from_chars(reinterpret_cast<const char *>(m_p),
                                                    reinterpret_cast<const char *>(m_p) + 4, value, 16);
                if (result.ptr != reinterpret_cast<const char *>(m_p) + 4)
                    return false;
                m_p += 4;
                // Surrogates, paired or not, are taken as written: UTF-16 holds them.
                unit = char16_t(value);
                break;
            }
            default:
                return false;
            }
            if (out)
                text.append(QChar(unit));
        }
        return false;
    }

    // A key at m_p. The usual one, without escapes, is the bytes of the line as they are.
    bool readKey(std::string_view *key)
    {
        if (peek() != '"')
            return false;
        const uchar *start = m_p + 1;
        const uchar *q = start;
        while (q < m_end && *q != '"' && *q != '\\' && *q >= 0x20 && *q < 0x80)
            ++q;
        if (q < m_end && *q == '"') {
            *key = std::string_view(reinterpret_cast<const char *>(start), size_t(q - start));
            m_p = q + 1;
            return true;
        }
        QString decoded;
        if (!readString(&decoded))
            return false;
        m_keyScratch = decoded.toStdString();
        *key = m_keyScratch;
        return true;
    }

    // Any value at m_p, checked and passed over.
    bool skipValue(int depth)
    {
        if (depth > maxDepth)
            return false;
        switch (peek()) {
        case '"':
            return readString(nullptr);
        case '{':
            return object(depth, [&](std::string_view) { return skipValue(depth + 1); });
        case '[': {
            ++m_p;
            skipSpace();
            if (peek() == ']') {
                ++m_p;
                return true;
            }
            for (;;) {
                skipSpace();
                if (!skipValue(depth + 1))
                    return false;
                skipSpace();
                if (peek() == ',') {
                    ++m_p;
                    continue;
                }
                if (peek() == ']') {
                    ++m_p;
                    return true;
                }
                return false;
            }
        }
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default: {
            Number n;
            return readNumber(&n);
        }
        }
    }

    const uchar *m_p;
    const uchar *m_end;
    std::string m_keyScratch;
};

} // namespace

std::optional<NowPlayingUpdate> decodeNowPlayingLine(QByteArrayView line)
{
    return LineParser(line).parse();
}

void NowPlayingArtwork::carry(NowPlayingUpdate &update)
{
    std::optional<QString> &artwork = update.payload.artworkData;
    if (!update.diff.value_or(false))
        m_current = artwork; // a whole state: what it has, or none
    else if (artwork)
        m_current = artwork; // a new one
    else
        artwork = m_current; // unchanged: the one in force (shared, not copied)
}
