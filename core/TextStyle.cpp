#include "core/TextStyle.h"

#include <QFontDatabase>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QRawFont>
#include <QTextLayout>

#include <optional>

namespace {

// The weight of the face the toolkit picked, not the one asked for.
int faceWeight(const QRawFont &raw)
{
    return QFontDatabase::weight(raw.familyName(), raw.styleName());
}

// The lightest face of `family` at `wanted` or heavier; none when it has no such face.
std::optional<int> heavierFace(const QString &family, int wanted)
{
    std::optional<int> best;
    for (const QString &style : QFontDatabase::styles(family)) {
        if (QFontDatabase::italic(family, style))
            continue;
        const int weight = QFontDatabase::weight(family, style);
        if (weight >= wanted && (!best || weight < *best))
            best = weight;
    }
    return best;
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

QFont withHeavierFaceWhereMissing(QFont font, QStringView text)
{
    const int wanted = font.weight();
    if (wanted < QFont::DemiBold || text.isEmpty())
        return font;
    QTextLayout layout(text.toString(), font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int chosen = wanted;
    for (const QGlyphRun &run : layout.glyphRuns()) {
        const QRawFont raw = run.rawFont();
        if (faceWeight(raw) >= wanted)
            continue;
        chosen = std::max(chosen, heavierFace(raw.familyName(), wanted).value_or(int(QFont::Bold)));
    }
    font.setWeight(QFont::Weight(chosen));
    return font;
}
