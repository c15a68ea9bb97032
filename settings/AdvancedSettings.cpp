/*
 * Lets the user choose between the system accent and a custom colour, and offers switches for the
 * window's look and behaviour. The accent section rests on two members: m_customAccentColor, the
 * current custom colour, and m_selectedPresetColor, which is empty when no preset is marked. A
 * click on a preset or a colour accepted in the dialog sets both, repaints through showSelection()
 * and then writes the colour to the preferences; loadAccentColor() goes the other way, from the
 * stored data to the members. Whether the custom colour is used at all is a separate preference,
 * and its observer sets the segmented buttons and the visible block.
 */
#include "settings/AdvancedSettings.h"

#include "core/ColorHelpers.h"
#include "core/PreferenceKeys.h"
#include "core/Symbols.h"
#include "core/TextStyle.h"

#include <QApplication>
#include <QButtonGroup>
#include <QColorDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

// The channels are sRGB fractions from 0 to 1. A value outside the enumeration falls through the
// switch and gives an invalid QColor, which saveAccentColor() refuses to store.
QColor presetColor(PresetAccentColor preset)
{
    switch (preset) {
    case PresetAccentColor::blue: return QColor::fromRgbF(0, 0.478f, 1);
    case PresetAccentColor::purple: return QColor::fromRgbF(0.686f, 0.322f, 0.871f);
    case PresetAccentColor::pink: return QColor::fromRgbF(1, 0.176f, 0.333f);
    case PresetAccentColor::red: return QColor::fromRgbF(1, 0.271f, 0.227f);
    case PresetAccentColor::orange: return QColor::fromRgbF(1, 0.584f, 0);
    case PresetAccentColor::yellow: return QColor::fromRgbF(1, 0.8f, 0);
    case PresetAccentColor::green: return QColor::fromRgbF(0.4f, 0.824f, 0.176f);
    case PresetAccentColor::graphite: return QColor::fromRgbF(0.557f, 0.557f, 0.576f);
    }
    return {};
}

// The tolerance absorbs the rounding of a stored colour: 0.478 kept in 8 bits becomes 122/255 =
// 0.4784 and still matches. Two 8-bit steps (0.0078) pass, three (0.0118) do not. Alpha is not
// compared.
bool colorsMatch(const QColor &a, const QColor &b)
{
    // HSV, HSL and CMYK colours are compared by their sRGB values.
    const QColor x = a.toRgb(), y = b.toRgb();
    return std::abs(x.redF() - y.redF()) < 0.01f && std::abs(x.greenF() - y.greenF()) < 0.01f &&
           std::abs(x.blueF() - y.blueF()) < 0.01f;
}

// An invalid colour leaves the stored one as it was.
void saveAccentColor(pelmora::PreferenceStore &preferences, const QColor &color)
{
    if (!color.isValid())
        return;
    preferences.setValue(PreferenceKeys::customAccentColorData, Color::accentColorData(color));
}

// The size is fixed because paintEvent() draws with constants for a 32 by 32 circle.
// isSystemDefault is not kept; it only decides whether there is a tooltip.
AccentCircleButton::AccentCircleButton(bool isSelected, const QColor &color, bool isSystemDefault, QWidget *parent)
    : QAbstractButton(parent), m_selected(isSelected), m_color(color)
{
    setFixedSize(32, 32);
    setCursor(Qt::PointingHandCursor);
    setToolTip(isSystemDefault ? tr("使用你的系统强调色") : QString());
}

void AccentCircleButton::setSelected(bool selected)
{
    m_selected = selected;
    update();
}

void AccentCircleButton::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void AccentCircleButton::setStrongRim(bool strong)
{
    m_strongRim = strong;
    update();
}

void AccentCircleButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(0, 0, 32, 32);
    p.setPen(Qt::NoPen);
    p.setBrush(m_color);
    p.drawEllipse(circle);
    // Borders lie inside the outline: inset by half their width.
    QColor rim = palette().color(QPalette::WindowText);
    // The rim takes the text colour at low opacity, so it follows light and dark palettes. A
    // strong rim is both wider and more opaque.
    rim.setAlphaF(m_strongRim ? 0.3f : 0.15f);
    const double rimWidth = m_strongRim ? 2 : 1;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(rim, rimWidth));
    // A pen straddles its path, so the 2 pixel rim is drawn 1 pixel in and covers 0 to 2 from the
    // edge; drawn on the outline itself, half of it would be clipped by the widget.
    p.drawEllipse(circle.adjusted(rimWidth / 2, rimWidth / 2, -rimWidth / 2, -rimWidth / 2));
    if (m_selected) {
        p.setPen(QPen(QColor(255, 255, 255, 128), 2));
        // The ring's path runs 3 pixels from the edge, so its 2 pixel pen covers 2 to 4 and meets
        // a strong rim without overlapping it.
        p.drawEllipse(QRectF(2, 2, 28, 28).adjusted(1, 1, -1, -1));
    }
}

// The custom colour starts as the palette's highlight and keeps that value until loadAccentColor()
// finds a stored colour it can decode.
AdvancedSettings::AdvancedSettings(const SettingsCollaborators &c, QWidget *parent)
    : SettingsPane(tr("高级"), parent), m_c(c), m_customAccentColor(palette().color(QPalette::Active, QPalette::Highlight))
{
    auto *prefs = c.preferences;

    // The accent colour: a segmented choice, then the system's row or the custom block.
    QFormLayout *accent = addSection(tr("强调色"), tr("在系统强调色和自定义颜色之间选择"));
    auto *accentBox = new QWidget;
    auto *accentColumn = new QVBoxLayout(accentBox);
    accentColumn->setContentsMargins(0, 4, 0, 4);
    accentColumn->setSpacing(16);
    auto *segments = new QHBoxLayout;
    segments->setSpacing(0);
    segments->addWidget(new QLabel(tr("强调色")));
    segments->addStretch();
    // A button group is exclusive by default: checking one segment unchecks the other, which the
    // single toggled connection further down relies on.
    auto *group = new QButtonGroup(this);
    auto *systemChoice = new QPushButton(tr("系统"));
    auto *customChoice = new QPushButton(tr("自定义"));
    systemChoice->setObjectName(QStringLiteral("useSystemAccent"));
    customChoice->setObjectName(QStringLiteral("useCustomAccent"));
    for (QPushButton *b : {systemChoice, customChoice}) {
        b->setCheckable(true);
        group->addButton(b);
        segments->addWidget(b);
    }
    accentColumn->addLayout(segments);

    auto *systemRow = new QWidget;
    systemRow->setObjectName(QStringLiteral("systemAccentRow"));
    auto *systemLayout = new QHBoxLayout(systemRow);
    systemLayout->setContentsMargins(0, 0, 0, 0);
    systemLayout->setSpacing(12);
    // This circle is for show: it is permanently marked as selected and has no click handler.
    systemLayout->addWidget(new AccentCircleButton(true, palette().color(QPalette::Active, QPalette::Highlight), true));
    auto *systemText = new QVBoxLayout;
    systemText->setSpacing(2);
    systemText->addWidget(new QLabel(tr("使用系统强调色")));
    systemText->addWidget(secondaryLabel(tr("你的系统强调色")));
    systemLayout->addLayout(systemText);
    systemLayout->addStretch();
    accentColumn->addWidget(systemRow);

    auto *customBlock = new QWidget;
    customBlock->setObjectName(QStringLiteral("customAccentBlock"));
    auto *customLayout = new QVBoxLayout(customBlock);
    customLayout->setContentsMargins(0, 0, 0, 0);
    customLayout->setSpacing(12);
    QLabel *presetsTitle = secondaryLabel(tr("颜色预设"));
    QFont semibold = presetsTitle->font();
    semibold.setWeight(QFont::DemiBold);
    presetsTitle->setFont(withHeavierFaceWhereMissing(semibold, presetsTitle->text()));
    customLayout->addWidget(presetsTitle);
    auto *swatches = new QHBoxLayout;
    swatches->setSpacing(12);
    // Buttons are appended in the order of allCases(), while presetButton() and showSelection()
    // index the list by the enumerator's number. The two must agree, so the enumerators have to
    // count up from 0 in that same order.
    for (PresetAccentColor preset : pelmora::allCases<PresetAccentColor>()) {
        auto *button = new AccentCircleButton(false, presetColor(preset), false);
        button->setObjectName(pelmora::toRaw(preset));
        connect(button, &QAbstractButton::clicked, this, [this, preset] { selectPreset(preset); });
        swatches->addWidget(button);
        m_presets.append(button);
    }
    swatches->addStretch();
    customLayout->addLayout(swatches);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    customLayout->addWidget(divider);
    auto *pickRow = new QHBoxLayout;
    pickRow->setSpacing(12);
    auto *pickText = new QVBoxLayout;
    pickText->setSpacing(2);
    pickText->addWidget(new QLabel(tr("选择颜色")));
    pickText->addWidget(secondaryLabel(tr("选择任意颜色")));
    pickRow->addLayout(pickText);
    pickRow->addStretch();
    m_pickerSwatch = new AccentCircleButton(false, m_customAccentColor, false);
    m_pickerSwatch->setObjectName(QStringLiteral("colorPicker"));
    connect(m_pickerSwatch, &QAbstractButton::clicked, this, [this] {
        // The test needs m_dialog to read as null again once WA_DeleteOnClose has deleted a closed
        // dialog; the next click then makes a new one.
        if (!m_dialog) {
            // Opacity is not offered: the accent is always opaque.
            m_dialog = new QColorDialog(m_customAccentColor, this);
            m_dialog->setObjectName(QStringLiteral("accentColorDialog"));
            m_dialog->setAttribute(Qt::WA_DeleteOnClose);
            connect(m_dialog, &QColorDialog::colorSelected, this, &AdvancedSettings::setCustomColor);
        }
        m_dialog->setCurrentColor(m_customAccentColor);
        // open() returns at once. The result arrives through colorSelected, which is emitted only
        // when the dialog is accepted, so cancelling changes nothing.
        m_dialog->open();
    });
    pickRow->addWidget(m_pickerSwatch);
    customLayout->addLayout(pickRow);
    accentColumn->addWidget(customBlock);
    accent->addRow(accentBox);

    prefs->observe(PreferenceKeys::useCustomAccentColor, this, [=](bool custom) {
        // Both buttons are silenced because checking one also unchecks the other. Otherwise a
        // change coming from the store would fire customChoice's toggled signal and be written
        // straight back.
        const QSignalBlocker quietSystem(systemChoice), quietCustom(customChoice);
        (custom ? customChoice : systemChoice)->setChecked(true);
        systemRow->setVisible(!custom);
        customBlock->setVisible(custom);
    });
    // Switching writes the preference only: the stored colour and the shown selection stay.
    connect(customChoice, &QPushButton::toggled, this,
            [prefs](bool custom) { prefs->setValue(PreferenceKeys::useCustomAccentColor, custom); });

    QFormLayout *window = addSection(tr("窗口外观"));
    window->addRow(new PreferenceToggle(prefs, PreferenceKeys::enableShadow, tr("启用窗口阴影")));
    window->addRow(new PreferenceToggle(prefs, PreferenceKeys::cornerRadiusScaling, tr("圆角缩放")));

    QFormLayout *identity = addSection(tr("应用图标"));
    auto *iconColumn = new QVBoxLayout;
    iconColumn->setSpacing(6);
    auto *icon = new QLabel;
    icon->setObjectName(QStringLiteral("applicationIcon"));
    // The theme's icon comes first, then the window icon; the symbol is drawn only if both are
    // missing.
    const QIcon appIcon = QIcon::fromTheme(QStringLiteral("org.pelmora.PelmoraIsland"), QApplication::windowIcon());
    // Before the program's icon is installed, its symbol stands in.
    icon->setPixmap(appIcon.isNull() ? QPixmap::fromImage(symbolImage(QStringLiteral("sparkle"), 80, palette().color(QPalette::WindowText)))
                                     : appIcon.pixmap(80, 80));
    // An icon's pixmap can be smaller than the size asked for, so the fixed size keeps the space
    // and the alignment centres it.
    icon->setFixedSize(80, 80);
    icon->setAlignment(Qt::AlignCenter);
    iconColumn->addWidget(icon, 0, Qt::AlignHCenter);
    QLabel *name = secondaryLabel(QStringLiteral("Pelmora Island"));
    QFont medium = name->font();
    medium.setWeight(QFont::Medium);
    name->setFont(medium);
    iconColumn->addWidget(name, 0, Qt::AlignHCenter);
    auto *iconRow = new QWidget;
    auto *iconRowLayout = new QHBoxLayout(iconRow);
    iconRowLayout->addStretch();
    iconRowLayout->addLayout(iconColumn);
    iconRowLayout->addStretch();
    identity->addRow(iconRow);

    QFormLayout *behaviour = addSection(tr("窗口行为"));
    behaviour->addRow(new PreferenceToggle(prefs, PreferenceKeys::extendHoverArea, tr("扩展悬停区域")));
    behaviour->addRow(new PreferenceToggle(prefs, PreferenceKeys::hideTitleBar, tr("隐藏标题栏")));
    // An X11 screen locker covers every window, and an X11 window cannot keep itself out of
    // screenshots and recordings: both switches show off and say why; what is stored stays.
    behaviour->addRow(new UnavailableToggle(PreferenceKeys::showOnLockScreen.name(), tr("在锁屏上显示灵动岛"),
                                            tr("在 X11 桌面上，锁屏程序会盖住所有窗口，灵动岛无法显示在锁屏上。")));
    behaviour->addRow(new UnavailableToggle(PreferenceKeys::hideFromScreenRecording.name(), tr("录屏时隐藏"),
                                            tr("在 X11 桌面上，窗口无法避开录屏和截图。")));

    // What the pane does as it appears: the form reads the stored colour, then the accent
    // section settles the selection for the current choice.
    loadAccentColor();
    // Must come after the swatches and the picker exist, since showSelection() touches them all.
    // With the system accent in use this clears the preset mark but keeps the colour just loaded.
    refreshAccentSelection();
}

AccentCircleButton *AdvancedSettings::presetButton(PresetAccentColor preset) const
{
    // A number outside the list gives a null pointer.
    return m_presets.value(int(preset));
}

void AdvancedSettings::loadAccentColor()
{
    const auto stored = m_c.preferences->value(PreferenceKeys::customAccentColorData);
    if (!stored)
        return;
    const auto color = Color::accentColorFromData(*stored);
    if (!color)
        return;
    m_customAccentColor = *color;
    m_selectedPresetColor.reset();
    for (PresetAccentColor preset : pelmora::allCases<PresetAccentColor>())
        if (colorsMatch(*color, presetColor(preset))) {
            m_selectedPresetColor = preset;
            break;
        }
    showSelection();
}

void AdvancedSettings::refreshAccentSelection()
{
    if (m_c.preferences->value(PreferenceKeys::useCustomAccentColor))
        loadAccentColor();
    else
        m_selectedPresetColor.reset();
    // Needed even after loadAccentColor(), which returns before repainting when it finds no usable
    // colour.
    showSelection();
}

void AdvancedSettings::selectPreset(PresetAccentColor preset)
{
    m_selectedPresetColor = preset;
    m_customAccentColor = presetColor(preset);
    showSelection();
    saveAccentColor(*m_c.preferences, m_customAccentColor);
}

// The preset mark is cleared without comparing, so a picked colour equal to a preset still shows
// on the picker; it is matched to the preset the next time loadAccentColor() runs.
void AdvancedSettings::setCustomColor(const QColor &color)
{
    m_customAccentColor = color;
    m_selectedPresetColor.reset();
    showSelection();
    saveAccentColor(*m_c.preferences, color);
}

void AdvancedSettings::showSelection()
{
    // An empty optional equals no preset, so clearing the selection turns every ring off, and
    // otherwise just one is on.
    for (PresetAccentColor preset : pelmora::allCases<PresetAccentColor>())
        m_presets[int(preset)]->setSelected(m_selectedPresetColor == preset);
    m_pickerSwatch->setColor(m_customAccentColor);
    // The strong rim marks the picker as the current choice whenever no preset is.
    m_pickerSwatch->setStrongRim(!m_selectedPresetColor);
}
