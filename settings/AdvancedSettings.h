#pragma once

#include "platform/RawEnum.h"
#include "settings/SettingsCollaborators.h"
#include "settings/SettingsControls.h"

#include <QAbstractButton>
#include <QColor>
#include <QPointer>

#include <optional>

class QColorDialog;
class QPushButton;

// The eight custom accent colours offered as swatches, in the order they are shown.
enum class PresetAccentColor { blue, purple, pink, red, orange, yellow, green, graphite };

template<>
struct pelmora::RawEnumTraits<PresetAccentColor> {
    static constexpr std::array table{
        std::pair{PresetAccentColor::blue, "蓝色"},   std::pair{PresetAccentColor::purple, "紫色"},
        std::pair{PresetAccentColor::pink, "粉色"},   std::pair{PresetAccentColor::red, "红色"},
        std::pair{PresetAccentColor::orange, "橙色"}, std::pair{PresetAccentColor::yellow, "黄色"},
        std::pair{PresetAccentColor::green, "绿色"},  std::pair{PresetAccentColor::graphite, "石墨色"},
    };
};

// The preset's colour (sRGB, opaque).
QColor presetColor(PresetAccentColor preset);

// Two colours are the same accent when, in sRGB, red, green and blue each differ by less
// than 0.01. Opacity does not count.
bool colorsMatch(const QColor &a, const QColor &b);

// Stores `color` as the custom accent colour, which its observers hear from the store. A
// colour that cannot be stored (an invalid one) leaves the stored colour as it was.
void saveAccentColor(pelmora::PreferenceStore &preferences, const QColor &color);

// A round swatch: the colour in a 32-point circle with a faint rim, and a white ring while
// selected.
class AccentCircleButton : public QAbstractButton {
    Q_OBJECT
public:
    AccentCircleButton(bool isSelected, const QColor &color, bool isSystemDefault, QWidget *parent = nullptr);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    // The colour picker's swatch draws its rim strong while no preset is chosen.
    void setStrongRim(bool strong);

    QSize sizeHint() const override { return {32, 32}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    bool m_selected;
    QColor m_color;
    bool m_strongRim = false;
};

// The pane "高级": the accent colour (the system's, or a custom preset or picked colour),
// the island's window appearance, the program's icon and the window behaviour.
class AdvancedSettings : public SettingsPane {
    Q_OBJECT
public:
    explicit AdvancedSettings(const SettingsCollaborators &c, QWidget *parent = nullptr);

    QColor customAccentColor() const { return m_customAccentColor; }
    std::optional<PresetAccentColor> selectedPresetColor() const { return m_selectedPresetColor; }
    AccentCircleButton *presetButton(PresetAccentColor preset) const;

    // Reads the stored custom colour back and selects the preset it matches, if any.
    void loadAccentColor();
    void refreshAccentSelection();
    void selectPreset(PresetAccentColor preset);
    // What the colour picker does with a chosen colour.
    void setCustomColor(const QColor &color);

private:
    void showSelection();

    SettingsCollaborators m_c;
    QColor m_customAccentColor;
    std::optional<PresetAccentColor> m_selectedPresetColor;
    QList<AccentCircleButton *> m_presets;
    AccentCircleButton *m_pickerSwatch = nullptr;
    QPointer<QColorDialog> m_dialog;
};
