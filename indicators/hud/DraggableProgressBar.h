#pragma once

#include "core/CapsuleSlider.h"

#include <functional>

namespace pelmora {
class Clock;
class PreferenceStore;
} // namespace pelmora

// The capsule level bar of every HUD: a faint track with a fill as long as the level. A
// press anywhere on it sets the level under the pointer at once, and the level follows the
// pointer until release; the bar is thicker while held. Its look (thickness, gradient,
// accent colour, glow) follows the HUD preferences, read each time it paints. Values
// outside 0...1 are drawn held in range but kept as given.
class DraggableProgressBar : public CapsuleSlider {
    Q_OBJECT
public:
    DraggableProgressBar(pelmora::PreferenceStore &preferences, pelmora::Clock &clock, QWidget *parent = nullptr);

    // Called with the new level after every drag step, after levelDragged.
    void setOnChange(std::function<void(double)> onChange) { m_onChange = std::move(onChange); }

    QSize minimumSizeHint() const override;

    // The widget is as tall as the thickest bar with a little room for the glow; the
    // capsule sits centred in it.
    static constexpr int widgetHeight = 15;
    static constexpr Spring::Parameters spring{0.3, 1.0};

signals:
    // The owner's copy of the level follows the drag.
    void levelDragged(double level);

protected:
    double valueAt(double x) const override;
    double thickness(bool held) const override;
    void dragStepped() override;
    void paintEvent(QPaintEvent *event) override;

private:
    pelmora::PreferenceStore &m_prefs;
    std::function<void(double)> m_onChange;
};
