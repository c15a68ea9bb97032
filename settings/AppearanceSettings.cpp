/*
 * Fills a settings pane with two sections, one for the island's header and one for the media
 * player. Most rows are given the store and a key and need no further wiring here. The tab
 * checkbox is the exception: it reads its state from the coordinator and sends toggles back to it.
 */
#include "settings/AppearanceSettings.h"

#include "core/PreferenceKeys.h"
#include "core/Symbols.h"
#include "island/IslandCoordinator.h"

#include <QComboBox>
#include <QFormLayout>

AppearanceSettings::AppearanceSettings(const SettingsCollaborators &c, QWidget *parent) : SettingsPane(tr("外观"), parent)
{
    auto *prefs = c.preferences;
    QFormLayout *general = addSection(tr("通用"));
    auto *tabs = new QCheckBox(tr("始终显示标签页"));
    tabs->setObjectName(QStringLiteral("alwaysShowTabs"));
    if (c.coordinator) {
        const auto showTabs = [tabs, coordinator = c.coordinator] {
            // Keeps a state that comes from the coordinator from being sent back to it as if the
            // user had toggled the box.
            const QSignalBlocker quiet(tabs);
            tabs->setChecked(coordinator->alwaysShowTabs());
        };
        showTabs();
        connect(c.coordinator, &IslandCoordinator::alwaysShowTabsChanged, tabs, showTabs);
        // Turning it off also forgets the last tab and sends the island home: the coordinator does that.
        connect(tabs, &QCheckBox::toggled, this, [coordinator = c.coordinator](bool on) { coordinator->setAlwaysShowTabs(on); });
    } else {
        // Without a coordinator there is no state to read or set, so the row stays in place,
        // greyed out and unticked.
        tabs->setEnabled(false);
    }
    general->addRow(tabs);
    general->addRow(new PreferenceToggle(prefs, PreferenceKeys::settingsIconInNotch, tr("在灵动岛上显示设置图标")));
    auto *pin = new PreferenceToggle(prefs, PreferenceKeys::showPinButton, tr("显示固定按钮（图钉）"));
    // In the text's colour: the drawings are white, for the island's black.
    pin->setIcon(symbolIcon(QStringLiteral("pin"), palette().color(QPalette::WindowText)));
    general->addRow(pin);

    QFormLayout *media = addSection(tr("媒体"));
    media->addRow(new PreferenceToggle(prefs, PreferenceKeys::coloredSpectrogram, tr("彩色频谱图")));
    media->addRow(new PreferenceToggle(prefs, PreferenceKeys::playerColorTinting, tr("播放器着色")));
    media->addRow(new PreferenceToggle(prefs, PreferenceKeys::lightingEffect, tr("在专辑封面后启用模糊效果")));
    // The rows follow the order of allCases. A case's stored text is also its translation key, so
    // changing that text loses the translation.
    QList<std::pair<SliderColorEnum, QString>> colours;
    for (SliderColorEnum colour : pelmora::allCases<SliderColorEnum>())
        colours.append({colour, tr(pelmora::toRaw(colour).toUtf8().constData())});
    media->addRow(tr("滑块颜色"),
                  storeChoices(enumPicker(prefs, PreferenceKeys::sliderUseAlbumArtColor, colours), prefs,
                               PreferenceKeys::sliderUseAlbumArtColor));
}
