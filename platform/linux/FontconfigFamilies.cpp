#include "platform/FontFamilies.h"

#include <QtGui/private/qfont_p.h>
#include <QtGui/private/qfontdatabase_p.h>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

namespace pelmora {
namespace {

using SortedFonts = std::shared_ptr<const FcFontSet>;

// The installed fonts in fontconfig's order for the desktop's sans-serif font in each
// language, each kept until the fonts are let go (a sort is a few milliseconds). A list
// is never changed once made: a caller reads its own share of it without the lock. Made
// once and kept to the end of the run, as fontconfig's own lists are.
struct SortedByLanguage {
    std::mutex lock;
    std::map<QByteArray, SortedFonts> lists;
};

SortedByLanguage &sorted()
{
    static auto *kept = new SortedByLanguage;
    return *kept;
}

SortedFonts sortedFonts(const QByteArray &language)
{
    SortedByLanguage &all = sorted();
    const std::lock_guard held(all.lock);
    if (const auto found = all.lists.find(language); found != all.lists.end())
        return found->second;
    FcPattern *pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>("sans-serif"));
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8 *>(language.constData()));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcFontSet *set = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
    SortedFonts list(set, [](const FcFontSet *s) {
        if (s)
            FcFontSetDestroy(const_cast<FcFontSet *>(s));
    });
    all.lists.emplace(language, list);
    return list;
}

} // namespace

std::optional<QString> firstInstalledFamily(const QByteArray &language, const QList<uint> &characters,
                                            const std::function<bool(const QString &family)> &accept)
{
    const SortedFonts fonts = sortedFonts(language);
    if (!fonts || characters.isEmpty())
        return std::nullopt;
    for (int i = 0; i < fonts->nfont; ++i) {
        FcChar8 *family = nullptr;
        FcCharSet *charset = nullptr;
        if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch
            || FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &charset) != FcResultMatch)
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
    // The engines nothing draws with, with their font files and glyphs.
    QFontCache::instance()->clear();
    // The toolkit's list of the installed fonts, read again when a font is next looked for.
    QFontDatabasePrivate::instance()->invalidate();
    // Our own orders of them, and fontconfig's configuration with the caches it maps: the
    // next fontconfig call (the toolkit's reading of the list, say) loads them again.
    {
        SortedByLanguage &all = sorted();
        const std::lock_guard held(all.lock);
        all.lists.clear();
    }
    FcConfigDestroy(FcConfigGetCurrent());
}

} // namespace pelmora
