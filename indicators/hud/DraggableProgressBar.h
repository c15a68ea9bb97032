#pragma once

#include "core/Spring.h"

#include <QWidget>

#include <functional>

namespace pelmora {
class Clock;
class PreferenceStore;
} // namespace pelmora

// The capsule level bar of every HUD: a faint track with a fill as long as the level. A
// press anywhere on it sets the level under the pointer at once, and the level follows the
// pointer until release; the bar is thicker while held. Its look (thickness, gradient,
// accent colour, glow) follows the HUD preferences, read each time it paints.
class DraggableProgressBar : public QWidget {
    Q_OBJECT
public:
    DraggableProgressBar(pelmora::PreferenceStore &preferences, pelmora::Clock &clock, QWidget *parent = nullptr);

    double value() const { return m_value; }
    // The level shown; values outside 0...1 are drawn held in range but kept as given.
    void setValue(double value);

    // Called with the new level after every drag step, after levelDragged.
    void setOnChange(std::function<void(double)> onChange) { m_onChange = std::move(onChange); }

    bool isDragging() const { return m_dragging; }
    // The capsule's thickness as drawn now (it springs between its two sizes).
    double barHeight() const;
    // Where the capsule is drawn, in the widget's coordinates.
    QRectF barRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The widget is as tall as the thickest bar with a little room for the glow; the
    // capsule sits centred in it.
    static constexpr int widgetHeight = 15;
    static constexpr Spring::Parameters spring{0.3, 1.0};

signals:
    // The owner's copy of the level follows the drag.
    void levelDragged(double level);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void dragTo(double x);
    void setDragging(bool dragging);

    pelmora::PreferenceStore &m_prefs;
    double m_value = 0;
    bool m_dragging = false;
    std::function<void(double)> m_onChange;
    // 0 idle, 1 held: the thickness between the two sizes the preferences give now.
    Spring m_held;
};
