#include "platform/FontFamilies.h"

#include <QtGui/private/qfont_p.h>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace pelmora {
namespace {

// The installed fonts in fontconfig's order for the desktop's sans-serif font in `language`.
// Kept for the life of the program (a sort is a few milliseconds), and never changed once
// made, so that a caller reads it without the lock.
const FcFontSet *sortedFonts(const QByteArray &language)
{
    static std::mutex lock;
    static std::map<QByteArray, FcFontSet *> sorted;
    const std::lock_guard held(lock);
    if (const auto found = sorted.find(language); found != sorted.end())
        return found->second;
    FcPattern *pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>("sans-serif"));
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8 *>(language.constData()));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcFontSet *set = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
    sorted.emplace(language, set);
    return set;
}

} // namespace

std::optional<QString> firstInstalledFamily(const QByteArray &language, const QList<uint> &characters,
                                            const std::function<bool(const QString &family)> &accept)
{
    const FcFontSet *sorted = sortedFonts(language);
    if (!sorted || characters.isEmpty())
        return std::nullopt;
    for (int i = 0; i < sorted->nfont; ++i) {
        FcChar8 *family = nullptr;
        FcCharSet *charset = nullptr;
        if (FcPatternGetString(sorted->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch
            || FcPatternGetCharSet(sorted->fonts[i], FC_CHARSET, 0, &charset) != FcResultMatch)
            continue;
        if (!std::all_of(characters.begin(), characters.end(), [&](uint c) { return FcCharSetHasChar(charset, c); }))
            continue;
        const QString name = QString::fromUtf8(reinterpret_cast<const char *>(family));
        if (accept(name))
            return name;
    }
    return std::nullopt;
}

void releaseUnusedFonts()
{
    QFontCache::instance()->clear();
}

} // namespace pelmora
