#pragma once

#include "core/Spring.h"

#include <QWidget>

class QPainterPath;

// A thin capsule bar set with the pointer: a press anywhere on it sets the value under the
// pointer at once (a click is a drag that ends at once), the value follows the pointer until
// the release, and the bar springs thicker while it is held. Subclasses say what a position
// is worth, how thick the bar is, what a drag step reports, and paint it.
class CapsuleSlider : public QWidget {
    Q_OBJECT
public:
    double value() const { return m_value; }
    // Sets the value shown without reporting it.
    void setValue(double value);

    bool isDragging() const { return m_dragging; }
    // The bar's thickness as drawn now (it springs between its idle and held thickness).
    double barHeight() const;
    // Where the bar is drawn: the full width, centred in the height.
    QRectF barRect() const;

    QSize sizeHint() const override;

    // `rect` with ends as round as its shorter side allows.
    static QPainterPath capsule(const QRectF &rect);

signals:
    void draggingChanged(bool dragging);

protected:
    CapsuleSlider(pelmora::Clock &clock, int widgetHeight, Spring::Parameters thickening, QWidget *parent);

    // The value at `x` on the bar as wide as the widget.
    virtual double valueAt(double x) const = 0;
    // The bar's thickness idle or held, read each time it is drawn.
    virtual double thickness(bool held) const = 0;
    // After each step of a drag, the press included, with value() at the pointer.
    virtual void dragStepped() = 0;
    // At the release, before the bar thins.
    virtual void dragFinished() {}

    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void dragTo(double x);
    void setDragging(bool dragging);

    int m_widgetHeight;
    Spring::Parameters m_thickening;
    double m_value = 0;
    bool m_dragging = false;
    // 0 idle, 1 held: the thickness between the two the subclass gives now.
    Spring m_held;
};
