// Every symbol the island's header and rows use has a theme name (but the sparkle, which
// themes do not draw) and a drawing of our own.
#include "core/Symbols.h"

#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <gtest/gtest.h>

namespace IslandSymbolsTests {

TEST(IslandSymbols, EachHasAThemeNameAndOurOwnDrawing)
{
    QFile table(QStringLiteral(":/pelmora/symbols/symbols.json"));
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    const QJsonObject names = QJsonDocument::fromJson(table.readAll()).object();
    for (const char *name : {"house.fill", "tray.fill", "music.note", "web.camera", "pin", "pin.fill",
                             "laptopcomputer", "gear", "exclamationmark.triangle", "sparkle"}) {
        const QString symbol = QString::fromLatin1(name);
        // The sparkle has no counterpart in the icon themes (their star is another shape):
        // only our own drawing stands for it.
        if (symbol == QLatin1String("sparkle"))
            EXPECT_FALSE(names.contains(symbol));
        else
            EXPECT_TRUE(names.value(symbol).toString().endsWith(QStringLiteral("-symbolic"))) << name;
        const QIcon own(QStringLiteral(":/pelmora/symbols/%1.svg").arg(symbol));
        QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        own.paint(&p, image.rect());
        p.end();
        int covered = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                covered += qAlpha(image.pixel(x, y)) > 128;
        EXPECT_GT(covered, 32 * 32 / 10) << name << ": our own drawing is missing or empty";
        EXPECT_FALSE(symbolIcon(symbol).isNull()) << name;
    }
}

} // namespace IslandSymbolsTests
