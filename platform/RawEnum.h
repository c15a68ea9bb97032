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

template<RawStringEnum E>
QString toRaw(E value)
{
    for (const auto &[e, raw] : RawEnumTraits<E>::table)
        if (e == value)
            return QString::fromUtf8(raw);
    return {};
}

// Exact match: case, spacing and all. Any other text gives no value.
template<RawStringEnum E>
std::optional<E> fromRaw(QStringView raw)
{
    for (const auto &[e, text] : RawEnumTraits<E>::table)
        if (raw == QString::fromUtf8(text))
            return e;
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
