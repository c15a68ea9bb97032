#pragma once

#include "core/Spring.h"
#include "core/TextStyle.h"

#include <QAbstractButton>
#include <QColor>

// The scale a symbol button is drawn at.
enum class ImageScale { small, medium, large };

// The numbers of a hover button of a scale: its square side S and its symbol's text style.
struct HoverButtonMetrics {
    double side = 30;
    TextStyle symbolStyle = TextStyle::body;
    double symbolSide = 13;
};
HoverButtonMetrics hoverButtonMetrics(ImageScale scale);

// The round symbol button of the player's controls: an S by S square that takes clicks
// anywhere, a faint capsule under the symbol while the pointer is over it.
class HoverButton : public QAbstractButton {
    Q_OBJECT
public:
    HoverButton(const QString &icon, const QColor &iconColor, ImageScale scale, pelmora::Clock &clock,
                QWidget *parent = nullptr);

    QString icon() const { return m_icon; }
    void setIcon(const QString &icon);
    QColor iconColor() const { return m_iconColor; }
    void setIconColor(const QColor &color);
    ImageScale scale() const { return m_scale; }

    bool isHovering() const { return m_hovering; }
    // The highlight's opacity as drawn now: 0.2 when fully shown.
    double highlightOpacity() const { return 0.2 * m_highlight.value(0); }

    QSize sizeHint() const override;

    static constexpr Spring::Parameters hoverSpring{0.3, 1.0};

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    void setHovering(bool hovering);

    QString m_icon;
    QColor m_iconColor;
    ImageScale m_scale;
    bool m_hovering = false;
    Spring m_highlight;
};
