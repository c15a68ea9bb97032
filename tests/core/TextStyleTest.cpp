// The island's fonts: sizes in the layout's pixels, and headings that keep their weight in
// every language.
#include "core/TextStyle.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>

namespace TextStyleTests {

// How much ink `text` leaves in `font`, drawn at `scale` device pixels to the pixel: the sum
// of its coverage.
double ink(const QFont &font, const QString &text, int scale = 1)
{
    const QFontMetricsF metrics(font);
    QImage image(scale * (int(metrics.horizontalAdvance(text)) + 8), scale * (int(metrics.height()) + 4),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QPointF(4, 2 + metrics.ascent()), text);
    p.end();
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += qAlpha(image.pixel(x, y));
    return sum / 255;
}

// A font of N points is N pixels whatever the screen's DPI, as the layout around it is.
TEST(IslandFont, SizesAreTheLayoutsPixels)
{
    for (const double size : {9.0, 11.0, 12.0, 13.0}) {
        const QFont font = islandFont(size, QFont::Medium);
        EXPECT_EQ(font.pixelSize(), int(size));
        EXPECT_EQ(font.weight(), QFont::Medium);
        EXPECT_EQ(QFontInfo(font).pixelSize(), int(size));
    }
    EXPECT_EQ(islandFont(TextStyle::headline).pixelSize(), 13);
    EXPECT_EQ(islandFont(TextStyle::subheadline).pixelSize(), 11);
}

// A semibold heading whose text is drawn by a font without a semibold face (the CJK font,
// WenQuanYi Micro Hei, has a regular face alone) takes bold, which the toolkit draws
// heavier, or a family with a real heavier face where one is installed; a face that has the
// weight, and a weight below semibold, are left as they are.
TEST(HeavierFace, ASemiboldHeadingKeepsItsWeightInChinese)
{
    const QString cjkFamily = QStringLiteral("WenQuanYi Micro Hei");
    if (!QFontDatabase::families().contains(cjkFamily))
        GTEST_SKIP() << "the CJK font of scripts/setup is not installed";
    ASSERT_LT(QFontDatabase::weight(cjkFamily, QStringLiteral("Regular")), int(QFont::DemiBold));

    const QString headings[] = {QStringLiteral("启用摄像头访问"), QStringLiteral("启用辅助功能访问")};
    for (const QString &heading : headings) {
        SCOPED_TRACE(heading.toStdString());
        const QFont asked = islandFont(TextStyle::title1, QFont::DemiBold);
        const QFont shown = withHeavierFaceWhereMissing(asked, heading);
        // Bold, or a family with a real heavier face where one is installed.
        EXPECT_TRUE(shown.weight() >= QFont::Bold || shown.families().size() > 1) << shown.toString().toStdString();
        EXPECT_EQ(shown.pixelSize(), asked.pixelSize());
        // Drawn, the heading is heavier than the regular weight, which it was before.
        EXPECT_GT(ink(shown, heading), 1.15 * ink(islandFont(TextStyle::title1), heading));
    }
    // Medium stays medium: only semibold and heavier headings need a heavier face.
    const QFont medium = islandFont(TextStyle::headline, QFont::Medium);
    EXPECT_EQ(withHeavierFaceWhereMissing(medium, headings[0]).weight(), QFont::Medium);
    EXPECT_EQ(withHeavierFaceWhereMissing(islandFont(13, QFont::DemiBold), QString()).weight(), QFont::DemiBold);
}

// Where a family with a real bold face draws Chinese too (Noto Sans CJK), a semibold Chinese
// heading takes it over a regular-only family, whether that family is the fallback for Chinese
// or the font asked for: the toolkit's emboldening of a regular face is as wide as at scale 1
// when the glyphs are drawn twice as large, so at scale 2 the heading looked regular.
TEST(HeavierFace, ChineseHeadingsKeepTheirWeightAtScale2)
{
    const QString cjkFamily = QStringLiteral("WenQuanYi Micro Hei");
    const QStringList withBold = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    if (!QFontDatabase::families().contains(cjkFamily)
        || std::none_of(withBold.begin(), withBold.end(), [](const QString &family) {
               return QFontDatabase::styles(family).contains(QStringLiteral("Bold"));
           }))
        GTEST_SKIP() << "the CJK fonts of scripts/setup are not installed";

    const QString heading = QStringLiteral("启用摄像头访问 2");
    QFont regularOnly = islandFont(TextStyle::title1);
    regularOnly.setFamilies({cjkFamily});
    const struct {
        const char *name;
        QFont font;
    } cases[] = {{"the desktop's font", islandFont(TextStyle::title1)}, {"a regular-only font", regularOnly}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFont asked = c.font;
        asked.setWeight(QFont::DemiBold);
        const QFont shown = withHeavierFaceWhereMissing(asked, heading);
        EXPECT_EQ(shown.pixelSize(), asked.pixelSize());
        for (const int scale : {1, 2}) {
            SCOPED_TRACE(scale);
            // The real bold face leaves 1.45 times the regular one's ink at both scales; the
            // emboldened regular face 1.55 at scale 1 but 1.28 at scale 2.
            EXPECT_GT(ink(shown, heading, scale), 1.37 * ink(c.font, heading, scale));
        }
    }
}

// The same heading in Latin letters, in a family whose heavier face the toolkit finds for
// semibold, keeps the weight asked for.
TEST(HeavierFace, AFaceAtTheWeightOrHeavierIsKept)
{
    QFont font = islandFont(TextStyle::title1, QFont::DemiBold);
    font.setFamily(QStringLiteral("DejaVu Sans"));
    if (QFontInfo(font).family() != QStringLiteral("DejaVu Sans"))
        GTEST_SKIP() << "DejaVu Sans is not installed";
    EXPECT_EQ(withHeavierFaceWhereMissing(font, QStringLiteral("Pelmora Island")).weight(), QFont::DemiBold);
}

} // namespace TextStyleTests
