#pragma once

#include "core/SneakPeek.h"

#include <QWidget>

#include <functional>

class DraggableProgressBar;

namespace pelmora {
class Clock;
class PreferenceStore;
} // namespace pelmora

// The closed island's level indicator below the notch: the kind's symbol, then the level
// bar with the percentage when `showClosedNotchHUDPercentage` is on, or for the microphone
// a short state text. It shows the sneak peek it was last given; a drag on its bar moves
// the shown level until the next sneak peek replaces it.
class SystemEventIndicatorModifier : public QWidget {
    Q_OBJECT
public:
    // `sendEventBack`, when given, receives each dragged level, so that dragging the
    // indicator changes the level it shows the user, not only the picture of it.
    SystemEventIndicatorModifier(pelmora::PreferenceStore &preferences, pelmora::Clock &clock,
                                 std::function<void(double)> sendEventBack = {}, QWidget *parent = nullptr);

    void setSneakPeek(const SneakPeek &peek);
    // What is shown: the last sneak peek with the level a drag gave it.
    const SneakPeek &sneakPeek() const { return m_peek; }

    DraggableProgressBar *bar() const { return m_bar; }
    // The microphone's text or the percentage as shown; empty when there is none.
    QString shownText() const;

    QSize sizeHint() const override;

    static constexpr double spacing = 14;
    static constexpr QSizeF symbolFrame{20, 15};
    static constexpr double percentWidth = 35;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();
    bool showsPercent() const;
    double symbolRoom() const;

    pelmora::PreferenceStore &m_prefs;
    SneakPeek m_peek;
    DraggableProgressBar *m_bar;
};
