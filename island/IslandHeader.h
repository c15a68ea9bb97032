#pragma once

#include "island/IslandHeaderLayout.h"
#include "island/ViewSlot.h"

#include <QWidget>

#include <memory>

class IslandCoordinator;
class IslandViewModel;
class SettingsPresenter;
class ShelfContents;
class Spring;

namespace pelmora {
class ScreenUUIDCache;
class Clock;
class PreferenceStore;
} // namespace pelmora

// One of the header's round buttons: a 30 x 30 capsule with a symbol over it.
class HeaderButton : public QWidget {
    Q_OBJECT
public:
    HeaderButton(pelmora::Clock &clock, QWidget *parent = nullptr);

    void setLook(const IslandHeaderLayout::Button &look);
    const IslandHeaderLayout::Button &look() const { return m_look; }
    double rotation() const;
    // The capsule's fill and the icon's colour as drawn now: pinning and unpinning move them
    // to the new look on the pin's spring.
    QColor drawnFill() const;
    QColor drawnIconColor() const;

    static constexpr int side = 30;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    IslandHeaderLayout::Button m_look;
    Spring *m_rotation;
    Spring *m_toggle; // 0 at the colours left, 1 at the look's
    QColor m_fromFill;
    QColor m_fromIconColor;
    bool m_pressed = false;
};

// The row across the top of the open island: the tab bar on the leading side, a filler as
// wide as the closed island in the middle (the two halves lie either side of the notch),
// and on the trailing side either the open island's HUD of a level change or the round
// buttons (mirror, pin, System Hub, settings) and the battery glyph.
class IslandHeader : public QWidget {
    Q_OBJECT
public:
    struct Services {
        pelmora::PreferenceStore *preferences = nullptr;
        IslandCoordinator *coordinator = nullptr;
        pelmora::Clock *clock = nullptr;
        const ShelfContents *shelf = nullptr;      // may be null: an empty shelf
        SettingsPresenter *settings = nullptr;     // may be null: no settings window
        const pelmora::ScreenUUIDCache *screens = nullptr;  // may be null: no notch anywhere
    };

    IslandHeader(IslandViewModel *vm, Services services, QWidget *parent = nullptr);
    ~IslandHeader() override;

    // Views the shell builds and hands in; this row adopts and places them.
    void setTabBar(QWidget *tabBar);
    void setHud(QWidget *hud);
    // The HUD's coming and going; null until a HUD is handed in.
    PresenceTransition *hudTransition() const { return m_hud.transition(); }
    void setBatteryGlyph(QWidget *glyph);
    // Whether the machine has a battery; without one the header shows no battery glyph,
    // whatever the preference says.
    void setBatteryPresent(bool present);
    // While the island closes the header fades out over it: it keeps what it showed open
    // until it has gone.
    void setHoldsOpenContent(bool hold);

    IslandHeaderInputs inputs() const;
    const IslandHeaderLayout &currentLayout() const { return m_layout; }
    QList<HeaderButton *> buttons() const;

public slots:
    // Reads everything again (the shelf's contents changed, say).
    void refresh();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();
    void buttonClicked(IslandHeaderLayout::Item item);

    IslandViewModel *m_vm;
    Services m_s;
    IslandHeaderLayout m_layout;
    std::vector<HeaderButton *> m_buttons; // one per kind of button, reused
    ViewSlot m_tabBar;
    ViewSlot m_hud;
    ViewSlot m_battery;
    bool m_batteryPresent = true;
    bool m_holdsOpenContent = false;
};
