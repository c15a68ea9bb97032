#pragma once

#include "core/CapsuleSlider.h"
#include "platform/Clock.h"

#include <QColor>
#include <QDateTime>

#include <optional>

// The player's thin capsule slider: a gray track with a coloured fill, 5 high and 9 while
// dragged, on a 10-point strip. It reports the value at every movement and once at the end.
class CustomSlider : public CapsuleSlider {
    Q_OBJECT
public:
    explicit CustomSlider(pelmora::Clock &clock, QWidget *parent = nullptr);

    void setRange(double lower, double upper);
    double lower() const { return m_lower; }
    double upper() const { return m_upper; }
    void setColor(const QColor &color);
    QColor color() const { return m_color; }

    // When the last drag ended; none before the first.
    std::optional<QDateTime> lastDragged() const { return m_lastDragged; }

    static constexpr Spring::Parameters heightSpring{0.35, 0.7};

signals:
    void dragMoved(double value);
    void dragEnded(double value);

protected:
    double valueAt(double x) const override;
    double thickness(bool held) const override;
    void dragStepped() override;
    void dragFinished() override;
    void paintEvent(QPaintEvent *event) override;

private:
    pelmora::Clock &m_clock;
    double m_lower = 0;
    double m_upper = 1;
    QColor m_color = Qt::white;
    std::optional<QDateTime> m_lastDragged;
};
