#include "indicators/hud/LevelHud.h"

#include "indicators/hud/DraggableProgressBar.h"
#include "platform/PreferenceStore.h"

LevelHud::LevelHud(pelmora::PreferenceStore &preferences, pelmora::Clock &clock, std::function<void(double)> sendLevel,
                   const pelmora::StoredPreference<bool> &percentage, QWidget *parent)
    : QWidget(parent), m_prefs(preferences), m_bar(new DraggableProgressBar(preferences, clock, this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_bar->setOnChange(std::move(sendLevel));
    connect(m_bar, &DraggableProgressBar::levelDragged, this, [this](double level) {
        m_peek.value = level;
        levelDragged();
    });
    m_prefs.observe(percentage, this, [this](bool) { percentageSwitched(); }, false);
}

LevelHud::LevelHud(pelmora::PreferenceStore &preferences, pelmora::Clock &clock, HudLevelTargets targets,
                   const pelmora::StoredPreference<bool> &percentage, QWidget *parent)
    : LevelHud(
          preferences, clock,
          [this, targets = std::move(targets)](double level) { applyHudBarLevel(m_peek.type, level, targets); },
          percentage, parent)
{
}

void LevelHud::showSneakPeek(const SneakPeek &peek)
{
    m_peek = peek;
    m_bar->setValue(peek.value);
}

void LevelHud::placeBar(double x, double centreY, double width)
{
    constexpr double h = DraggableProgressBar::widgetHeight;
    m_bar->setGeometry(QRectF(x, centreY - h / 2, width, h).toRect());
}

void LevelHud::resizeEvent(QResizeEvent *)
{
    place();
}
