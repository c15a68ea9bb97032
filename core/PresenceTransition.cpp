#include "core/PresenceTransition.h"

#include <QGraphicsEffect>
#include <QPainter>
#include <QWidget>

// Draws the widget (children included) faded and scaled about its centre.
class PresenceEffect : public QGraphicsEffect {
public:
    using QGraphicsEffect::QGraphicsEffect;

    void set(double opacity, double scale)
    {
        if (opacity == m_opacity && scale == m_scale)
            return;
        m_opacity = opacity;
        m_scale = scale;
        update();
    }

protected:
    void draw(QPainter *painter) override
    {
        if (m_opacity <= 0)
            return;
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset);
        const QRectF area(offset, pixmap.deviceIndependentSize());
        painter->save();
        painter->setOpacity(painter->opacity() * m_opacity);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->translate(area.center());
        painter->scale(m_scale, m_scale);
        painter->translate(-area.center());
        painter->drawPixmap(offset, pixmap);
        painter->restore();
    }

private:
    double m_opacity = 1;
    double m_scale = 1;
};

PresenceTransition::PresenceTransition(pelmora::Clock &clock, QWidget *target, Spring::Parameters parameters,
                                       double fromScale)
    : QObject(target), m_target(target), m_spring(new Spring(clock, 1, this)), m_parameters(parameters),
      m_fromScale(fromScale)
{
    m_present = !target->isHidden();
    m_spring->jumpTo({m_present ? 1.0 : 0.0});
    connect(m_spring, &Spring::valuesChanged, this, &PresenceTransition::step);
}

void PresenceTransition::setPresent(bool present, bool animated)
{
    if (!m_target)
        return;
    const bool changed = present != m_present;
    m_present = present;
    if (!animated) {
        m_spring->jumpTo({present ? 1.0 : 0.0});
        step();
        return;
    }
    if (!changed)
        return;
    if (present)
        m_target->show();
    m_spring->animateTo({present ? 1.0 : 0.0}, m_parameters);
    step();
}

void PresenceTransition::step()
{
    if (!m_target)
        return;
    // The spring lands exactly on its target; its frame timer is not yet restarted while it
    // reports a step, so arrival is read from the value.
    if (progress() == (m_present ? 1.0 : 0.0)) {
        // At rest: no effect to render through, and a widget that has left is hidden.
        m_target->setGraphicsEffect(nullptr);
        m_target->setVisible(m_present);
        return;
    }
    auto *effect = dynamic_cast<PresenceEffect *>(m_target->graphicsEffect());
    if (!effect) {
        effect = new PresenceEffect(m_target);
        m_target->setGraphicsEffect(effect);
    }
    effect->set(opacity(), scale());
}
