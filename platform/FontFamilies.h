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

// Lets go of the font engines nothing draws with any more, with the font files they keep
// mapped and their glyph caches, and of the lists of the installed fonts (the toolkit's,
// fontconfig's configuration with the caches it maps, the orders above), once a window that
// used fonts the rest of the program does not (the walk-through) has gone: the toolkit and
// fontconfig would keep them for the rest of the run. Fonts still in use stay; the next text
// drawn finds its font again, reading the lists again first (as the first text of a run
// does). GUI thread, while no other thread looks for fonts or lays out text.
void releaseUnusedFonts();

} // namespace pelmora
