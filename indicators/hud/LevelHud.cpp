#include "indicators/hud/LevelHud.h"

#include "core/Crossfade.h"
#include "indicators/hud/DraggableProgressBar.h"
#include "indicators/hud/HudPainting.h"
#include "platform/PreferenceStore.h"

#include <QPainter>

namespace {

// A level symbol turns into the next on the sneak peek's spring, which brings the change.
constexpr Spring::Parameters kSymbolSpring{0.5, 1.0};

} // namespace

LevelHud::LevelHud(pelmora::PreferenceStore &preferences, pelmora::Clock &clock, std::function<void(double)> sendLevel,
                   const pelmora::StoredPreference<bool> &percentage, QWidget *parent)
    : QWidget(parent), m_prefs(preferences), m_clock(clock), m_bar(new DraggableProgressBar(preferences, clock, this)),
      m_symbolFade(new Crossfade(clock, kSymbolSpring, this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    connect(m_symbolFade, &Crossfade::progressed, this, qOverload<>(&QWidget::update));
    m_bar->setOnChange(std::move(sendLevel));
    connect(m_bar, &DraggableProgressBar::levelDragged, this, [this](double level) {
        m_peek.value = level;
        followSymbol();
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
    if (!peek.show && m_peek.show)
        return;
    m_peek = peek;
    m_bar->setValue(peek.value);
    followSymbol();
}

void LevelHud::followSymbol()
{
    const HudSymbol next = symbolFor(m_peek);
    if (next == m_symbol)
        return;
    // A change that interrupts another starts from what was meant to be shown.
    m_previousSymbol = m_symbol;
    m_symbol = next;
    m_symbolFade->restart(isVisible());
}

bool LevelHud::isSymbolMoving() const
{
    return m_symbolFade->isMoving();
}

QList<HudSymbol> LevelHud::drawnSymbols() const
{
    const double p = m_symbolFade->isMoving() ? m_symbolFade->progress() : 1;
    if (p >= 1)
        return m_symbol.name.isEmpty() ? QList<HudSymbol>{} : QList<HudSymbol>{m_symbol};
    if (m_previousSymbol.name == m_symbol.name) {
        // The same symbol only changes its opacity and size.
        HudSymbol s = m_symbol;
        s.opacity = m_previousSymbol.opacity + (m_symbol.opacity - m_previousSymbol.opacity) * p;
        s.scale = m_previousSymbol.scale + (m_symbol.scale - m_previousSymbol.scale) * p;
        return {s};
    }
    QList<HudSymbol> drawn;
    if (!m_previousSymbol.name.isEmpty()) {
        HudSymbol out = m_previousSymbol;
        out.opacity *= 1 - p;
        drawn.append(out);
    }
    if (!m_symbol.name.isEmpty()) {
        HudSymbol in = m_symbol;
        in.opacity *= p;
        drawn.append(in);
    }
    return drawn;
}

void LevelHud::paintSymbols(QPainter &p, const QRectF &frame, double side, bool filled) const
{
    for (const HudSymbol &symbol : drawnSymbols())
        paintHudSymbol(p, symbol, frame, side, filled, Qt::white, devicePixelRatioF());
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
