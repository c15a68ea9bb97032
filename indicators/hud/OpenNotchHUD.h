#pragma once

#include "indicators/hud/HudMetrics.h"
#include "indicators/hud/LevelHud.h"

// The level change inside the open island's header: a small black capsule with a faint
// rim holding the kind's symbol, the level bar and the percentage when
// `showOpenNotchHUDPercentage` is on, or for the microphone "Muted" or "Unmuted". The
// capsule keeps one width with and without the percentage. Dragging the bar sets the
// output volume or the screen brightness.
class OpenNotchHUD : public LevelHud {
    Q_OBJECT
public:
    OpenNotchHUD(pelmora::PreferenceStore &preferences, pelmora::Clock &clock, HudLevelTargets targets,
                 QWidget *parent = nullptr);

    void setSneakPeek(const SneakPeek &peek);

    // The layout the capsule asks for, and the one it is drawn with in its present width.
    OpenHudLayout currentLayout() const;
    OpenHudLayout fittedLayout() const;
    // The microphone's word or the percentage as shown; empty when there is none.
    QString shownText() const;

    QSize sizeHint() const override;

    static constexpr double symbolPointSize = 14;
    static constexpr double wordPointSize = 13;
    static constexpr double percentPointSize = 12;

protected:
    void paintEvent(QPaintEvent *event) override;
    void place() override;
    HudSymbol symbolFor(const SneakPeek &peek) const override { return openHudSymbol(peek.type, peek.value, peek.icon); }
    // The percentage sets the capsule's width.
    void percentageSwitched() override { relayout(); }

private:
    void relayout();
    double rowHeight() const;
    double symbolSide() const;
};
