// The fade of the island's views: what a blur of a given reach draws.
#include "island/ScaleFadeEffect.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

namespace ScaleFadeEffectTests {

// White letters and a bar on nothing: a blur of any radius softens their edges.
class Sharp : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QFont font;
        font.setPixelSize(14);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRect(10, 8, 160, 20), Qt::AlignLeft, QStringLiteral("Island"));
        p.fillRect(QRect(10, 32, 90, 3), Qt::white);
    }
};

// A spring coming to rest takes the blur's reach down to nothing through ever smaller reaches:
// those too small for a box of one screen pixel draw the view sharp, not blurred by a pixel.
TEST(ScaleFadeEffect, AReachTooSmallForAPixelsBoxDrawsSharp)
{
    QWidget root;
    root.resize(200, 60);
    auto *view = new Sharp;
    view->setParent(&root);
    view->setGeometry(0, 0, 200, 60);
    auto *effect = new ScaleFadeEffect(view);
    view->setGraphicsEffect(effect);
    effect->setOpacity(0.9);
    const auto drawn = [&](qreal scale, double reach) {
        effect->setBlurRadius(reach);
        QImage image(root.size() * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::transparent);
        root.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    for (const qreal scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        const QImage sharp = drawn(scale, 0);
        EXPECT_NE(drawn(scale, 8), sharp) << "a blur shows";
        EXPECT_NE(drawn(scale, 2.2 / scale), sharp) << "a box of one pixel";
        for (const double reach : {1.6 / scale, 0.4, 0.01})
            EXPECT_EQ(drawn(scale, reach), sharp) << reach;
    }
}

} // namespace ScaleFadeEffectTests
