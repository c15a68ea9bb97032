#pragma once

#include "core/Spring.h"
#include "platform/Clock.h"

#include <QColor>
#include <QDateTime>
#include <QWidget>

#include <optional>

// The player's thin capsule slider: a gray track with a coloured fill that thickens while
// it is dragged. A press anywhere on its 10-point strip sets the value (a click is a drag
// that ends at once); it reports the value at every movement and once at the end.
class CustomSlider : public QWidget {
    Q_OBJECT
public:
    explicit CustomSlider(pelmora::Clock &clock, QWidget *parent = nullptr);

    double value() const { return m_value; }
    // Sets the value shown without reporting it.
    void setValue(double value);
    void setRange(double lower, double upper);
    double lower() const { return m_lower; }
    double upper() const { return m_upper; }
    void setColor(const QColor &color);
    QColor color() const { return m_color; }

    bool isDragging() const { return m_dragging; }
    // When the last drag ended; none before the first.
    std::optional<QDateTime> lastDragged() const { return m_lastDragged; }
    // The bar's height as drawn now (5, 9 while dragged, in between while it springs).
    double barHeight() const { return m_height.value(0); }

    QSize sizeHint() const override;

    static constexpr Spring::Parameters heightSpring{0.35, 0.7};

signals:
    void dragMoved(double value);
    void dragEnded(double value);
    void draggingChanged(bool dragging);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void moveTo(double x);
    void setDragging(bool dragging);

    pelmora::Clock &m_clock;
    double m_value = 0;
    double m_lower = 0;
    double m_upper = 1;
    QColor m_color = Qt::white;
    bool m_dragging = false;
    std::optional<QDateTime> m_lastDragged;
    Spring m_height;
};
