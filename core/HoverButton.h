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

// How a replaced symbol gives way to the new one at `progress` (0 when the change starts,
// 1 when it is done): the old one shrinks away while it fades, the new one grows in from
// half its size as it appears, the two overlapping in the middle.
struct SymbolReplaceFrame {
    double outgoingScale = 1;
    double outgoingOpacity = 0;
    double incomingScale = 1;
    double incomingOpacity = 1;
};
SymbolReplaceFrame symbolReplaceFrame(double progress);

// The round symbol button of the player's controls: an S by S square that takes clicks
// anywhere, a faint capsule under the symbol while the pointer is over it.
class HoverButton : public QAbstractButton {
    Q_OBJECT
public:
    HoverButton(const QString &icon, const QColor &iconColor, ImageScale scale, pelmora::Clock &clock,
                QWidget *parent = nullptr);

    QString icon() const { return m_icon; }
    // A shown button replaces its symbol with a short transition; a hidden one at once.
    void setIcon(const QString &icon);
    // How far the last symbol change is: 1 when nothing is being replaced.
    double replaceProgress() const { return m_replace.value(0); }
    QColor iconColor() const { return m_iconColor; }
    void setIconColor(const QColor &color);
    ImageScale scale() const { return m_scale; }

    bool isHovering() const { return m_hovering; }
    // The highlight's opacity as drawn now: 0.2 when fully shown.
    double highlightOpacity() const { return 0.2 * m_highlight.value(0); }

    QSize sizeHint() const override;

    static constexpr Spring::Parameters hoverSpring{0.3, 1.0};
    static constexpr Spring::Parameters replaceSpring{0.3, 1.0};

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
    // The symbol being replaced and its colour, drawn while m_replace runs from 0 to 1.
    QString m_outgoingIcon;
    QColor m_outgoingColor;
    Spring m_replace;
};
