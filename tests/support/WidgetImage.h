#pragma once

#include <QImage>
#include <QWidget>

// A widget drawn into a transparent image of its size, children included.
inline QImage widgetImage(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The largest alpha inside `area` of `image`.
inline int maxAlpha(const QImage &image, QRect area)
{
    int most = 0;
    area &= image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            most = std::max(most, qAlpha(image.pixel(x, y)));
    return most;
}
