#pragma once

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
