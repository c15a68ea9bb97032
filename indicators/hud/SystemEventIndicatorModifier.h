#pragma once

#include "indicators/hud/LevelHud.h"

// The closed island's level indicator below the notch: the kind's symbol, then the level
// bar with the percentage when `showClosedNotchHUDPercentage` is on, or for the microphone
// a short state text. It shows the sneak peek it was last given; a drag on its bar moves
// the shown level until the next sneak peek replaces it.
class SystemEventIndicatorModifier : public LevelHud {
    Q_OBJECT
public:
    // `sendEventBack`, when given, receives each dragged level, so that dragging the
    // indicator changes the level it shows the user, not only the picture of it.
    SystemEventIndicatorModifier(pelmora::PreferenceStore &preferences, pelmora::Clock &clock,
                                 std::function<void(double)> sendEventBack = {}, QWidget *parent = nullptr);

    void setSneakPeek(const SneakPeek &peek);

    // The microphone's text or the percentage as shown; empty when there is none.
    QString shownText() const;

    QSize sizeHint() const override;

    static constexpr double spacing = 14;
    static constexpr QSizeF symbolFrame{20, 15};
    static constexpr double percentWidth = 35;

protected:
    void paintEvent(QPaintEvent *event) override;
    void place() override;
    HudSymbol symbolFor(const SneakPeek &peek) const override
    {
        return indicatorSymbol(peek.type, peek.value, peek.icon);
    }

private:
    bool showsPercent() const;
    double symbolRoom() const;
};
