#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace pelmora {

// The first installed family, in the desktop's order for its sans-serif font in `language`
// (fontconfig's names: "zh-cn", "zh-tw", "ja", ...), that draws every one of `characters` and
// that `accept` takes. The order is read once for each language: fonts installed while the
// program runs are not looked for. From any thread.
std::optional<QString> firstInstalledFamily(const QByteArray &language, const QList<uint> &characters,
                                            const std::function<bool(const QString &family)> &accept);

} // namespace pelmora
