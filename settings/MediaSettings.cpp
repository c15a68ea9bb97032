/*
 * Builds the pane that chooses the music source and sets the live activity, the preview of track
 * changes and the idle timeout. The answer of the now-playing probe, asked once during
 * construction, decides both the sources listed and the footer's text. Pickers, toggles and the
 * stepper work directly on the preference store, whereas the live activity box shows the store's
 * value but sends changes to the coordinator.
 */
#include "settings/MediaSettings.h"

#include "settings/OnboardingPages.h"

#include "core/PreferenceKeys.h"
#include "island/IslandCoordinator.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>

#include <cmath>

// The macro must expand to a string literal, as QStringLiteral accepts nothing else.
const QString MediaSettings::youtubeMusicClientPage = QStringLiteral(PELMORA_YOUTUBE_MUSIC_CLIENT_PAGE);

// Goes through allCases in its own order, so a source added there is offered without a change
// here. Only nowPlaying can be left out, and only when the flag is set.
QList<MediaControllerType> MediaSettings::mediaSourceOptions(bool nowPlayingDeprecated)
{
    QList<MediaControllerType> options;
    for (MediaControllerType type : pelmora::allCases<MediaControllerType>())
        if (!(nowPlayingDeprecated && type == MediaControllerType::nowPlaying))
            options.append(type);
    return options;
}

MediaSettings::MediaSettings(const SettingsCollaborators &c, QWidget *parent) : SettingsPane(tr("媒体"), parent)
{
    auto *prefs = c.preferences;
    // An unset probe callback counts as "not deprecated", so nowPlaying stays on offer.
    const bool deprecated = c.isNowPlayingDeprecated && c.isNowPlayingDeprecated();

    QLabel *footer = nullptr;
    // The footer is made with a single space and handed back through the last argument, because
    // its real text depends on the probe.
    QFormLayout *source = addSection(tr("媒体来源"), QStringLiteral(" "), nullptr, &footer);
    QList<std::pair<MediaControllerType, QString>> sources;
    for (MediaControllerType type : mediaSourceOptions(deprecated))
        sources.append({type, ControllerOptionView::nameOf(type)});
    // A stored source that is not offered shows as no choice.
    QComboBox *picker = enumPicker(prefs, PreferenceKeys::mediaController, sources);
    // `activated` also comes when the user picks the row already shown, so the same source is then
    // set once more.
    connect(picker, &QComboBox::activated, this, [prefs, picker](int index) {
        prefs->setValue(PreferenceKeys::mediaController, MediaControllerType(picker->itemData(index).toInt()));
    });
    source->addRow(tr("音乐来源"), picker);
    footer->setObjectName(QStringLiteral("sourceFooter"));
    if (deprecated) {
        // The link needs rich text, and the label opens it by itself, without a handler here.
        footer->setTextFormat(Qt::RichText);
        footer->setOpenExternalLinks(true);
        // One argument fills both places of %1, so the address is the link's target and its
        // visible text.
        footer->setText(tr("YouTube Music 需要安装以下第三方应用：") +
                        QStringLiteral(" <a style=\"color:#0a84ff\" href=\"%1\">%1</a>").arg(youtubeMusicClientPage));
    } else {
        footer->setText(tr("「正在播放」是之前版本的唯一选项，适用于所有媒体应用。"));
    }

    QFormLayout *activity = addSection(tr("媒体播放实时活动"));
    auto *liveActivity = new QCheckBox(tr("显示音乐实时活动"));
    liveActivity->setObjectName(QStringLiteral("musicLiveActivityEnabled"));
    if (c.coordinator) {
        prefs->observe(PreferenceKeys::musicLiveActivityEnabled, liveActivity, [liveActivity](bool on) {
            // Only the user's toggles may reach the coordinator, not values arriving from the
            // store.
            const QSignalBlocker quiet(liveActivity);
            liveActivity->setChecked(on);
        });
        connect(liveActivity, &QCheckBox::toggled, this,
                [coordinator = c.coordinator](bool on) { coordinator->setMusicLiveActivityEnabled(on); });
    } else {
        // The store is not observed in this branch, so the box stays unticked whatever is stored.
        liveActivity->setEnabled(false);
    }
    activity->addRow(liveActivity);
    activity->addRow(new PreferenceToggle(prefs, PreferenceKeys::enableSneakPeek, tr("播放变化时显示预览")));

    QList<std::pair<SneakPeekStyle, QString>> styles;
    for (SneakPeekStyle s : pelmora::allCases<SneakPeekStyle>())
        styles.append({s, tr(pelmora::toRaw(s).toUtf8().constData())});
    activity->addRow(tr("预览样式"), storeChoices(enumPicker(prefs, PreferenceKeys::sneakPeekStyles, styles), prefs,
                                                 PreferenceKeys::sneakPeekStyles));

    // The stepper: whole seconds from 0 to 10, the stored value shown beside its label.
    auto *timeout = new QWidget;
    auto *row = new QHBoxLayout(timeout);
    row->setContentsMargins(0, 0, 0, 0);
    auto *value = secondaryLabel({});
    value->setObjectName(QStringLiteral("waitIntervalText"));
    auto *stepper = new QSpinBox;
    stepper->setObjectName(PreferenceKeys::waitInterval.name());
    // The limits come from the preference itself, so stepper and store agree. The key must keep a
    // range, as it is dereferenced here.
    stepper->setRange(int(PreferenceKeys::waitInterval.range()->minimum),
                      int(PreferenceKeys::waitInterval.range()->maximum));
    stepper->setSingleStep(1);
    stepper->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    row->addWidget(new QLabel(tr("媒体无活动超时")));
    row->addStretch();
    row->addWidget(value);
    row->addWidget(stepper);
    prefs->observe(PreferenceKeys::waitInterval, stepper, [stepper, value](double seconds) {
        // Without the block, the stepper would write its whole number back: a stored 3.5 would be
        // cut to 3 just by being shown.
        const QSignalBlocker quiet(stepper);
        stepper->setValue(int(seconds)); // the store reads it within the stepper's range
        value->setText(tr("%1 秒").arg(QString::asprintf("%.0f", seconds)));
    });
    connect(stepper, &QSpinBox::valueChanged, this,
            [prefs](int seconds) { prefs->setValue(PreferenceKeys::waitInterval, double(seconds)); });
    activity->addRow(timeout);
}
