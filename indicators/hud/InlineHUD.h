#pragma once

#include "indicators/hud/HudMetrics.h"
#include "indicators/hud/LevelHud.h"

class Crossfade;

// The closed island's level change level with the notch: on the left wing the kind's
// symbol and name, a black block as wide as the closed notch, and on the right wing the
// level bar with "muted" or the percentage, or the microphone's state word. The wings grow
// while the pointer is over the island and while the user pulls it open. Dragging the bar
// sets the output volume or the screen brightness.
class InlineHUD : public LevelHud {
    Q_OBJECT
public:
    InlineHUD(pelmora::PreferenceStore &preferences, pelmora::Clock &clock, HudLevelTargets targets,
              QWidget *parent = nullptr);

    void setSneakPeek(const SneakPeek &peek);
    // The island's sizes (the closed notch's, the notch's) and its hover and pull state.
    void setIslandInputs(QSizeF closedNotchSize, QSizeF notchSize, bool hovering, double gestureProgress);

    const InlineHudLayout &currentLayout() const { return m_layout; }
    // The word on the right wing as shown; empty when there is none.
    QString shownWord() const;
    // The kind's name on the left wing as shown; empty when there is none.
    QString shownName() const;
    // The kind's names as this frame draws them: when the kind changes, the old name rises
    // out fading while the new one rises into its place, as counting digits do.
    struct DrawnName {
        QString text;
        double opacity = 1;
        double offsetY = 0; // from its resting line, downwards
    };
    QList<DrawnName> drawnNames() const;
    // The wings and the middle block, in the widget's coordinates.
    QRectF leftWingRect() const;
    QRectF middleRect() const;
    QRectF rightWingRect() const;

    QSize sizeHint() const override;

    static constexpr double trailingPadding = 4;
    static constexpr double symbolNameSpacing = 5;
    static constexpr double wordSpacing = 8;
    static constexpr QSizeF symbolFrame{20, 15};

protected:
    void paintEvent(QPaintEvent *event) override;
    void place() override;
    HudSymbol symbolFor(const SneakPeek &peek) const override
    {
        return inlineHudSymbol(peek.type, peek.value, peek.icon);
    }
    void levelDragged() override;

private:
    void relayout();
    QFont wordFont() const;
    QFont nameFont() const;
    QRectF nameRect() const;

    QSizeF m_closedNotchSize{200, 32};
    QSizeF m_notchSize{200, 32};
    bool m_hovering = false;
    double m_gestureProgress = 0;
    InlineHudLayout m_layout;
    QString m_previousName;
    Crossfade *m_nameFade;
};
