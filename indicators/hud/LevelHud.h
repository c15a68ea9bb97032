#pragma once

#include "core/SneakPeek.h"
#include "indicators/hud/HudLevelTargets.h"

#include <QWidget>

#include <functional>

class DraggableProgressBar;

namespace pelmora {
class Clock;
class PreferenceStore;
template<class T>
class StoredPreference;
} // namespace pelmora

// What every level HUD is made of: the sneak peek it shows, and the level bar whose drags
// move that peek's level and send it on. Each HUD places the bar in its own layout, again
// when it is resized and when the preference that shows its percentage changes.
class LevelHud : public QWidget {
    Q_OBJECT
public:
    // What is shown: the last sneak peek with the level a drag gave it.
    const SneakPeek &sneakPeek() const { return m_peek; }
    DraggableProgressBar *bar() const { return m_bar; }

protected:
    // Each dragged level goes to `sendLevel`, when given.
    LevelHud(pelmora::PreferenceStore &preferences, pelmora::Clock &clock, std::function<void(double)> sendLevel,
             const pelmora::StoredPreference<bool> &percentage, QWidget *parent);
    // Each dragged level sets the output volume or the screen brightness, by the peek's kind.
    LevelHud(pelmora::PreferenceStore &preferences, pelmora::Clock &clock, HudLevelTargets targets,
             const pelmora::StoredPreference<bool> &percentage, QWidget *parent);

    // Shows `peek`, its level on the bar too.
    void showSneakPeek(const SneakPeek &peek);
    // Sets the bar `width` wide from `x`, centred on `centreY`.
    void placeBar(double x, double centreY, double width);

    // Sets the bar where the HUD's layout has it (or hides it).
    virtual void place() = 0;
    // After a drag moved the shown level.
    virtual void levelDragged() { update(); }
    // After the percentage's preference changed.
    virtual void percentageSwitched()
    {
        place();
        update();
    }

    void resizeEvent(QResizeEvent *event) override;

    pelmora::PreferenceStore &m_prefs;
    SneakPeek m_peek;
    DraggableProgressBar *m_bar;
};
