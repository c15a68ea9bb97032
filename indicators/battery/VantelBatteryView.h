// The battery button (level and glyph, with its popover) of the header and the closed row.
#pragma once

#include "core/Spring.h"
#include "indicators/battery/BatteryView.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class BatteryMenuView;
class BatteryPopover;
class BatteryStatusViewModel;
class ScaleButtonStyle;

namespace pelmora {
class Clock;
class PreferenceStore;
class Timer;
} // namespace pelmora

// The battery button: the level as text (while `showBatteryPercentage` is on) and the
// glyph, drawn from the battery model. A click opens the battery popover below it; the
// popover closes on a second click, a click elsewhere, its settings button, or 0.35 s after
// the pointer left it without coming back. The island is told while the popover is open,
// so that it stays open meanwhile.
class VantelBatteryView : public QWidget {
    Q_OBJECT
public:
    struct Services {
        pelmora::PreferenceStore *preferences = nullptr;
        pelmora::Clock *clock = nullptr;
        // The island window's flag that its battery popover is shown.
        std::function<void(bool)> setBatteryPopoverActive;
        // Opens the desktop's power settings; false when it cannot.
        std::function<bool()> openPowerSettings;
    };

    // In the live activity (`isForNotification`), the popover gets no maximum capacity and
    // no time to full, as the live activity hands it none.
    VantelBatteryView(BatteryStatusViewModel *model, bool isForNotification, Services services,
                      QWidget *parent = nullptr);
    ~VantelBatteryView() override;

    bool showPopupMenu() const { return m_showPopupMenu; }
    void setShowPopupMenu(bool show);
    bool isHoveringPopover() const { return m_isHoveringPopover; }
    BatteryPopover *popover() const { return m_popover.get(); }

    BatteryGlyphInputs glyphInputs() const;
    BatteryGlyphLook drawnLook() const;
    // The level as the button writes it; empty while the percentage is off.
    QString percentageText() const;
    // Where the glyph sits in the button.
    QRectF glyphRect() const;
    double labelScale() const;
    // The fill as drawn now: a level change moves it with the default animation.
    double drawnFillWidth() const;

    QSize sizeHint() const override;

    static constexpr std::chrono::milliseconds popoverHideDelay{350};
    static constexpr double spacing = 8;
    static constexpr double batteryWidth = 30;
    static constexpr Spring::Parameters levelAnimation{0.55, 1.0};

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void modelChanged();
    void popoverHoverChanged(bool hovering);
    void scheduleHide();
    void updateMenu();

    BatteryStatusViewModel *m_model;
    bool m_isForNotification;
    Services m_s;
    ScaleButtonStyle *m_style;
    Spring *m_level;
    std::unique_ptr<pelmora::Timer> m_hideTask;
    std::unique_ptr<BatteryPopover> m_popover;
    BatteryMenuView *m_menu = nullptr;
    bool m_showPopupMenu = false;
    bool m_isHoveringPopover = false;
};
