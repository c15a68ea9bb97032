#pragma once

#include "core/SneakPeek.h"
#include "indicators/hud/HudLevelTargets.h"
#include "indicators/hud/HudMetrics.h"

#include <QList>
#include <QWidget>

#include <functional>

class Crossfade;
class DraggableProgressBar;
class QPainter;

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

    // The symbols as this frame draws them, each with its opacity and scale: the one the
    // level calls for, and while a change is under way the one it replaces, fading out.
    QList<HudSymbol> drawnSymbols() const;
    // Whether a symbol change is still under way.
    bool isSymbolMoving() const;

protected:
    // Each dragged level goes to `sendLevel`, when given.
    LevelHud(pelmora::PreferenceStore &preferences, pelmora::Clock &clock, std::function<void(double)> sendLevel,
             const pelmora::StoredPreference<bool> &percentage, QWidget *parent);
    // Each dragged level sets the output volume or the screen brightness, by the peek's kind.
    LevelHud(pelmora::PreferenceStore &preferences, pelmora::Clock &clock, HudLevelTargets targets,
             const pelmora::StoredPreference<bool> &percentage, QWidget *parent);

    // Shows `peek`, its level on the bar too. A hidden peek changes nothing: the HUD on its
    // way out keeps showing the level it came with.
    void showSneakPeek(const SneakPeek &peek);
    // The symbol this HUD shows for its peek.
    virtual HudSymbol symbolFor(const SneakPeek &peek) const = 0;
    // Draws drawnSymbols() in `frame`, as paintHudSymbol() does.
    void paintSymbols(QPainter &p, const QRectF &frame, double side, bool filled) const;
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
    pelmora::Clock &m_clock;
    SneakPeek m_peek;
    DraggableProgressBar *m_bar;

private:
    // Starts the symbol's change when the shown peek calls for another one.
    void followSymbol();

    HudSymbol m_symbol;
    HudSymbol m_previousSymbol;
    Crossfade *m_symbolFade;
};
