#include "core/TextStyle.h"

#include "platform/FontFamilies.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QHash>
#include <QLocale>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <mutex>
#include <optional>

namespace {

// The weight of the face the toolkit picked, not the one asked for.
int faceWeight(const QRawFont &raw)
{
    return QFontDatabase::weight(raw.familyName(), raw.styleName());
}

// The lightest face of `family` at `wanted` or heavier; none when it has no such face.
// Asked while painting, and for every face of the desktop's order that a text's characters
// send it to: each family's answer is kept, as the font list is (see firstInstalledFamily).
std::optional<int> heavierFace(const QString &family, int wanted)
{
    static std::mutex lock;
    static QHash<std::pair<QString, int>, std::optional<int>> answers;
    const std::pair<QString, int> key{family, wanted};
    {
        const std::lock_guard held(lock);
        if (const auto found = answers.constFind(key); found != answers.cend())
            return *found;
    }
    std::optional<int> best;
    for (const QString &style : QFontDatabase::styles(family)) {
        if (QFontDatabase::italic(family, style))
            continue;
        const int weight = QFontDatabase::weight(family, style);
        if (weight >= wanted && (!best || weight < *best))
            best = weight;
    }
    const std::lock_guard held(lock);
    answers.insert(key, best);
    return best;
}

// The language fontconfig orders fonts by for text a regular-only face draws: the desktop's
// when it writes Han characters its own way, else Simplified Chinese, the program's own.
QByteArray fontconfigLanguage()
{
    const QLocale locale;
    switch (locale.language()) {
    case QLocale::Chinese:
        if (locale.script() == QLocale::TraditionalHanScript || locale.territory() == QLocale::Taiwan)
            return "zh-tw";
        if (locale.territory() == QLocale::HongKong || locale.territory() == QLocale::Macao)
            return "zh-hk";
        return "zh-cn";
    case QLocale::Japanese: return "ja";
    case QLocale::Korean: return "ko";
    default: return "zh-cn";
    }
}

// The first family in the desktop's order that draws every one of `characters` with a face
// of its own at `wanted` or heavier, so that a regular-only family fontconfig prefers does
// not decide the weight.
std::optional<QString> familyWithHeavierFace(const QList<uint> &characters, int wanted)
{
    return pelmora::firstInstalledFamily(fontconfigLanguage(), characters,
                                         [wanted](const QString &family) { return heavierFace(family, wanted).has_value(); });
}

// The characters of `text` that `face` draws: those the primary face lacks, or all it has
// when it is the primary face. Spaces and marks go with any face.
QList<uint> drawnBy(const QRawFont &face, const QRawFont &primary, QStringView text)
{
    const bool isPrimary = face.familyName() == primary.familyName();
    QList<uint> drawn;
    for (const uint c : text.toUcs4()) {
        if (QChar::script(c) <= QChar::Script_Common || !face.supportsCharacter(c))
            continue;
        if ((isPrimary || !primary.supportsCharacter(c)) && !drawn.contains(c))
            drawn.append(c);
    }
    return drawn;
}

} // namespace

QFont islandFont(double size, QFont::Weight weight)
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(std::max(1, qRound(size)));
    font.setWeight(weight);
    return font;
}

QFont islandFont(TextStyle style, QFont::Weight weight)
{
    return islandFont(textStylePointSize(style), weight);
}

namespace {

// What the lookup below decides for a font: the families to draw with (none: as they are)
// and the weight.
struct HeavierChoice {
    QStringList families;
    int weight = 0;
};

HeavierChoice lookUpHeavierFace(const QFont &font, QStringView text);

} // namespace

QFont withHeavierFaceWhereMissing(QFont font, QStringView text)
{
    const int wanted = font.weight();
    if (wanted < QFont::DemiBold || text.isEmpty())
        return font;
    // Which faces draw a text follows from the font and the scripts the text is written in:
    // the answer is kept by those, so that a view's many labels lay out no text to find it.
    QString key = font.key();
    key += u'|' + font.families().join(u',') + u'|';
    QList<int> scripts;
    for (const uint c : text.toUcs4())
        if (const int script = QChar::script(c); script > QChar::Script_Common && !scripts.contains(script))
            scripts.append(script);
    std::sort(scripts.begin(), scripts.end());
    for (const int script : std::as_const(scripts))
        key += QString::number(script) + u',';
    // A page can have its answers worked out on another thread before it is built.
    static std::mutex lock;
    static QHash<QString, HeavierChoice> choices;
    std::optional<HeavierChoice> choice;
    {
        const std::lock_guard held(lock);
        if (const auto found = choices.constFind(key); found != choices.cend())
            choice = *found;
    }
    if (!choice) {
        choice = lookUpHeavierFace(font, text);
        const std::lock_guard held(lock);
        if (choices.size() >= 512)
            choices.clear();
        choices.insert(key, *choice);
    }
    if (!choice->families.isEmpty())
        font.setFamilies(choice->families);
    font.setWeight(QFont::Weight(choice->weight));
    return font;
}

namespace {

HeavierChoice lookUpHeavierFace(const QFont &font, QStringView text)
{
    const int wanted = font.weight();
    QTextLayout layout(text.toString(), font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int chosen = wanted;
    QStringList substitutes;
    const QRawFont primary = QRawFont::fromFont(font);
    bool primaryIsLight = false;
    for (const QGlyphRun &run : layout.glyphRuns()) {
        const QRawFont raw = run.rawFont();
        if (faceWeight(raw) >= wanted)
            continue;
        if (const auto face = heavierFace(raw.familyName(), wanted)) {
            chosen = std::max(chosen, *face);
            continue;
        }
        // A family with a real heavier face draws these characters where one is installed:
        // the toolkit's emboldening of a regular face is too faint at higher scales.
        const std::optional<QString> family =
            familyWithHeavierFace(drawnBy(raw, primary, text), wanted);
        if (family && *family != raw.familyName()) {
            if (!substitutes.contains(*family))
                substitutes.append(*family);
            primaryIsLight = primaryIsLight || raw.familyName() == primary.familyName();
        } else {
            chosen = std::max(chosen, int(QFont::Bold));
        }
    }
    HeavierChoice choice;
    if (!substitutes.isEmpty()) {
        // The face that draws the rest stays first, by its own name: a generic one such as
        // "Sans Serif" is no family, and would leave the substitute drawing everything. A
        // primary face that is itself too light goes after them.
        const QString rest = QFontInfo(font).family();
        choice.families = primaryIsLight ? substitutes + QStringList{rest} : QStringList{rest} + substitutes;
    }
    choice.weight = chosen;
    return choice;
}

} // namespace
