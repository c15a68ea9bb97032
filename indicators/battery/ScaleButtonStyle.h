#pragma once

#include "platform/Clock.h"

#include <QObject>

#include <memory>

// A button's press feedback: its label shrinks to 95 % while it is held and grows back
// when let go, each change eased in and out over 0.2 s on the program's clock.
class ScaleButtonStyle : public QObject {
    Q_OBJECT
public:
    explicit ScaleButtonStyle(pelmora::Clock &clock, QObject *parent = nullptr);

    void setPressed(bool pressed);
    bool isPressed() const { return m_pressed; }
    // The label's scale about its centre as drawn now.
    double scale() const { return m_scale; }

    static constexpr double pressedScale = 0.95;
    static constexpr std::chrono::milliseconds duration{200};

signals:
    void scaleChanged();

private:
    void step();

    pelmora::Clock &m_clock;
    std::unique_ptr<pelmora::Timer> m_frame;
    bool m_pressed = false;
    double m_scale = 1;
    double m_from = 1;
    std::chrono::milliseconds m_startedAt{0};
};
