// The installed fonts in the desktop's order, and letting go of the fonts and of the lists
// of them once a window that alone drew with them has gone: text drawn afterwards, in
// English and in Chinese, is drawn as before.
#include "platform/FontFamilies.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace FontFamiliesTests {

// `text` drawn in `font`, black on clear.
QImage drawn(const QFont &font, const QString &text)
{
    const QFontMetricsF metrics(font);
    QImage image(int(metrics.horizontalAdvance(text)) + 8, int(metrics.height()) + 4, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QPointF(4, 2 + metrics.ascent()), text);
    return image;
}

// Whether this process maps any of fontconfig's caches.
bool fontconfigCachesMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : maps.readAll().split('\n'))
        if (line.contains("fontconfig/") && line.contains(".cache-"))
            return true;
    return false;
}

TEST(ReleaseUnusedFonts, TextIsDrawnAsBeforeAndTheListsAreReadAgain)
{
    const QString texts[] = {QStringLiteral("Pelmora Island"), QStringLiteral("欢迎使用 Pelmora Island"),
                             QStringLiteral("启用摄像头访问")};
    QFont regular;
    regular.setPixelSize(15);
    QFont semibold = regular;
    semibold.setWeight(QFont::DemiBold);
    const QFont fonts[] = {regular, semibold};
    QList<QImage> before;
    for (const QFont &font : fonts)
        for (const QString &text : texts)
            before.append(drawn(font, text));
    const QStringList families = QFontDatabase::families();
    const QList<uint> han{0x542F, 0x7528};
    const auto anyFamily = [](const QString &) { return true; };
    const std::optional<QString> drawsHan = pelmora::firstInstalledFamily("zh-cn", han, anyFamily);
    const bool mapped = fontconfigCachesMapped();

    pelmora::releaseUnusedFonts();
    // Fontconfig's caches went with its lists (where it maps them at all).
    if (mapped) {
        EXPECT_FALSE(fontconfigCachesMapped());
    }

    // Drawn by the fonts made before and by new ones alike, the texts look as they did.
    int i = 0;
    for (const QFont &font : fonts)
        for (const QString &text : texts) {
            SCOPED_TRACE(text.toStdString() + " " + font.toString().toStdString());
            EXPECT_EQ(drawn(font, text), before[i]);
            EXPECT_EQ(drawn(QFont(font), text), before[i]);
            ++i;
        }
    EXPECT_EQ(QFontDatabase::families(), families);
    EXPECT_EQ(pelmora::firstInstalledFamily("zh-cn", han, anyFamily), drawsHan);

    // Let go of twice in a row, the lists are read again as often.
    pelmora::releaseUnusedFonts();
    pelmora::releaseUnusedFonts();
    EXPECT_EQ(pelmora::firstInstalledFamily("zh-cn", han, anyFamily), drawsHan);
    EXPECT_EQ(drawn(semibold, texts[1]), before[4]);
}

} // namespace FontFamiliesTests
