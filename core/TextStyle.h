#pragma once

#include <QFont>
#include <QStringView>

// The text styles the island's views size themselves by, with the point sizes of the
// desktop design the island follows. Views use them where a height or a symbol size
// follows a style rather than the font a caller applies.
enum class TextStyle { largeTitle, title1, title2, title3, headline, subheadline, body, callout, footnote, caption1, caption2 };

constexpr double textStylePointSize(TextStyle style)
{
    switch (style) {
    case TextStyle::largeTitle: return 26;
    case TextStyle::title1: return 22;
    case TextStyle::title2: return 17;
    case TextStyle::title3: return 15;
    case TextStyle::headline: return 13;
    case TextStyle::subheadline: return 11;
    case TextStyle::body: return 13;
    case TextStyle::callout: return 12;
    case TextStyle::footnote: return 10;
    case TextStyle::caption1: return 10;
    case TextStyle::caption2: return 10;
    }
    return 13;
}

// The desktop's font at `size` points of the island's layout. The island's lengths are
// logical pixels, so its text is sized in them too: a point size would grow with the
// screen's DPI (4/3 at 96) while the room the layout gives it does not. HiDPI scaling
// still applies to both alike.
QFont islandFont(double size, QFont::Weight weight = QFont::Normal);
QFont islandFont(TextStyle style, QFont::Weight weight = QFont::Normal);

// `font` as `text` shows with it: where a face that draws part of the text is lighter than
// the semibold or heavier weight asked for (a CJK font with a regular face alone), the
// weight becomes that family's next heavier face; else another installed family that has
// such a face draws that part (fontconfig's first for the desktop's sans-serif font), or,
// where none has, the weight becomes bold, which the toolkit emboldens from the regular
// face (faintly at higher scales). Without it such a heading falls back to regular in one
// language while the other shows it heavy. From any thread: the answer is kept for every
// thread by the font and the scripts of the text.
QFont withHeavierFaceWhereMissing(QFont font, QStringView text);
