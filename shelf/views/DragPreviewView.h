#pragma once

#include <QImage>
#include <QString>

class QFont;
class QPainter;

// The picture under the pointer while shelf items are dragged out: the thumbnail over the
// name on an accent-coloured label, 105 points wide whatever the name. It is only ever drawn
// off screen, into the drag's image.
class DragPreviewView {
public:
    static constexpr double width = 105;
    static constexpr double pictureSide = 56;
    static constexpr double spacing = 4;

    // Drawn off screen at `scale` pixels per point: the primary screen's, or 2 without one.
    static QImage render(const QImage &thumbnail, const QString &displayName, qreal scale = 0);
    // The scale render() uses when it is given none.
    static qreal defaultScale();

private:
    static QFont nameFont();
    static QSizeF labelSize(const QString &displayName);
    static void paint(QPainter &painter, const QImage &thumbnail, const QString &displayName);
};
