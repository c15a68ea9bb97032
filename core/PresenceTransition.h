#pragma once

#include "core/Spring.h"

#include <QObject>
#include <QPointer>

class QWidget;
class PresenceEffect;

// Brings a widget in and takes it out: a fade, and a growth from (or shrink to) `fromScale`
// of its size about its centre, on a spring of the program's clock. The widget stays
// visible while it leaves and is hidden when the leave ends. It carries a graphics effect
// only while it moves, so at rest it draws as cheaply as without one.
class PresenceTransition : public QObject {
    Q_OBJECT
public:
    PresenceTransition(pelmora::Clock &clock, QWidget *target, Spring::Parameters parameters, double fromScale = 1);

    // Without animation the widget is shown or hidden at once.
    void setPresent(bool present, bool animated);
    // 0 gone, 1 fully there.
    double progress() const { return m_spring->value(0); }
    double opacity() const { return progress(); }
    double scale() const { return m_fromScale + (1 - m_fromScale) * progress(); }
    bool isMoving() const { return progress() != (m_present ? 1.0 : 0.0); }

private:
    void step();

    QPointer<QWidget> m_target;
    Spring *m_spring;
    Spring::Parameters m_parameters;
    double m_fromScale;
    bool m_present = false;
};
