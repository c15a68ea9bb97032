#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <utility>

namespace pelmora {

// Enums whose stored and shown form is a text: a specialisation of RawEnumTraits lists
// every case with its raw value (UTF-8) in declaration order.
//
//   template<> struct RawEnumTraits<Foo> {
//       static constexpr std::array table{std::pair{Foo::a, "a"}, std::pair{Foo::b, "b"}};
//   };
template<class E>
struct RawEnumTraits;

template<class E>
concept RawStringEnum = requires { RawEnumTraits<E>::table; };

// The raw values as strings, made once.
template<RawStringEnum E>
const auto &rawTexts()
{
    static const auto texts = [] {
        std::array<QString, RawEnumTraits<E>::table.size()> t;
        for (size_t i = 0; i < t.size(); ++i)
            t[i] = QString::fromUtf8(RawEnumTraits<E>::table[i].second);
        return t;
    }();
    return texts;
}

template<RawStringEnum E>
QString toRaw(E value)
{
    const auto &table = RawEnumTraits<E>::table;
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].first == value)
            return rawTexts<E>()[i];
    return {};
}

// Exact match: case, spacing and all. Any other text gives no value.
template<RawStringEnum E>
std::optional<E> fromRaw(QStringView raw)
{
    const auto &texts = rawTexts<E>();
    for (size_t i = 0; i < texts.size(); ++i)
        if (raw == texts[i])
            return RawEnumTraits<E>::table[i].first;
    return std::nullopt;
}

// All cases in declaration order.
template<RawStringEnum E>
constexpr auto allCases()
{
    std::array<E, RawEnumTraits<E>::table.size()> cases{};
    for (size_t i = 0; i < cases.size(); ++i)
        cases[i] = RawEnumTraits<E>::table[i].first;
    return cases;
}

// Hashing by the raw value, as the stored choices are hashed.
template<RawStringEnum E>
size_t qHash(E value, size_t seed = 0)
{
    return ::qHash(toRaw(value), seed);
}

} // namespace pelmora
