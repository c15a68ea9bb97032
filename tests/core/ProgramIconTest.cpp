#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <gtest/gtest.h>

namespace ProgramIconTests {

// The icons the install puts in the hicolor theme, drawn as a panel or a menu would draw them.

QImage render(const QString &file, int size)
{
    QSvgRenderer renderer(file);
    EXPECT_TRUE(renderer.isValid()) << file.toStdString();
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

TEST(ProgramIcon, IsABlackIslandOnNothing)
{
    const QImage icon = render(QStringLiteral(PELMORA_ICON_DIR "/" PELMORA_APP_ID ".svg"), 128);
    // Between the artwork and the bars the island is black; around it the theme shows through.
    EXPECT_EQ(icon.pixel(66, 64), qRgba(0, 0, 0, 255));
    for (const QPoint corner : {QPoint(1, 1), QPoint(126, 1), QPoint(1, 126), QPoint(126, 126), QPoint(64, 20)})
        EXPECT_EQ(qAlpha(icon.pixel(corner)), 0) << corner.x() << "," << corner.y();
}

TEST(ProgramIcon, SymbolicIsOneColourWithCutOuts)
{
    const QImage icon = render(QStringLiteral(PELMORA_ICON_DIR "/" PELMORA_APP_ID "-symbolic.svg"), 32);
    // Panels recolour a symbolic icon by its one colour: any other colour would stay as drawn.
    int opaque = 0;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x) {
            const QRgb p = icon.pixel(x, y);
            if (qAlpha(p) < 128)
                continue;
            ++opaque;
            EXPECT_NEAR(qRed(p), 0xbe, 2) << x << "," << y;
            EXPECT_NEAR(qGreen(p), 0xbe, 2) << x << "," << y;
            EXPECT_NEAR(qBlue(p), 0xbe, 2) << x << "," << y;
        }
    EXPECT_GT(opaque, 0);
    EXPECT_EQ(qAlpha(icon.pixel(14, 16)), 255); // the island
    EXPECT_EQ(qAlpha(icon.pixel(23, 16)), 0);   // the middle bar, cut out
    EXPECT_EQ(qAlpha(icon.pixel(8, 16)), 0);    // the artwork, cut out
}

} // namespace ProgramIconTests
