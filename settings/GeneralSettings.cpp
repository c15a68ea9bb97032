/*
 * Builds the pane for the island's screens, size and hover behaviour, the tray icon, start at
 * login and quitting. Plain preferences are bound to the store by key, while the preferred screen
 * and the last-tab choice pass through the coordinator and start at login through its own
 * collaborator. Changes from outside reach the controls through observers and signals. The screen
 * list is rebuilt when the provider reports a change, and a rebuild ends by selecting the
 * preferred screen again.
 */
#include "settings/GeneralSettings.h"

#include "core/PreferenceKeys.h"
#include "island/IslandCoordinator.h"
#include "platform/Diagnostics.h"
#include "platform/LaunchAtLogin.h"
#include "platform/ScreenUUIDCache.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>

#include <array>
#include <cmath>

namespace {

// A height-mode picker with its rows in the given order; the rows' texts are the modes'
// stored texts. Named after its key.
QComboBox *heightModePicker(pelmora::PreferenceStore *prefs, const pelmora::StoredPreference<WindowHeightMode> &key,
                            const std::array<WindowHeightMode, 3> &rows)
{
    // The stored text is also the translation key. It is looked up in the pane's context by name,
    // because a free function has no tr() of that class.
    QList<std::pair<WindowHeightMode, QString>> texts;
    for (WindowHeightMode mode : rows)
        texts.append({mode, QCoreApplication::translate("GeneralSettings", pelmora::toRaw(mode).toUtf8().constData())});
    return enumPicker(prefs, key, texts);
}

} // namespace

GeneralSettings::GeneralSettings(const SettingsCollaborators &c, QWidget *parent)
    : SettingsPane(tr("通用"), parent), m_c(c)
{
    auto *prefs = c.preferences;

    auto *quit = new QPushButton(tr("退出应用"));
    quit->setObjectName(QStringLiteral("quit"));
    quit->setMinimumHeight(32);
    // Quitting is left to the collaborators' callback; when none is set, a click does nothing.
    connect(quit, &QPushButton::clicked, this, [this] {
        if (m_c.quit)
            m_c.quit();
    });
    toolbar()->addWidget(quit);

    // Screens and the tray.
    QFormLayout *display = addSection(tr("显示"));
    display->addRow(new PreferenceToggle(prefs, PreferenceKeys::menubarIcon, tr("显示菜单栏图标")));
    auto *login = new QCheckBox(tr("开机启动"));
    login->setObjectName(QStringLiteral("launchAtLogin"));
    // The toggled handler uses the collaborator without asking whether it exists, so the box must
    // stay disabled when there is none.
    login->setEnabled(c.launchAtLogin != nullptr);
    // Set before the handler is connected, so showing the current state does not write it back.
    login->setChecked(c.launchAtLogin && c.launchAtLogin->isEnabled());
    connect(login, &QCheckBox::toggled, this, [this, login](bool on) {
        if (auto done = m_c.launchAtLogin->setEnabled(on); !done) {
            pelmora::diag::warning(done.error(), QStringLiteral("Settings"));
        }
        // The entry itself says whether the program starts at login.
        const QSignalBlocker quiet(login);
        // If the change was refused, the user's tick is undone here: ticked, refused, isEnabled()
        // still false, so the box ends unticked. The blocker keeps this correction from running
        // the handler a second time.
        login->setChecked(m_c.launchAtLogin->isEnabled());
    });
    display->addRow(login);
    display->addRow(new PreferenceToggle(prefs, PreferenceKeys::showOnAllDisplays, tr("在所有显示器上显示")));
    m_screenPicker = new QComboBox;
    m_screenPicker->setObjectName(QStringLiteral("preferredScreen"));
    // `activated` is sent for the user's picks and not when code moves the index, so filling the
    // list stores nothing.
    connect(m_screenPicker, &QComboBox::activated, this, [this](int index) {
        // The coordinator stores the choice, and takes the screen up as the store tells it.
        m_c.coordinator->setPreferredScreenUUID(m_screenPicker->itemData(index).toString());
    });
    display->addRow(tr("首选显示器"), m_screenPicker);
    auto *autoSwitch =
        new PreferenceToggle(prefs, PreferenceKeys::automaticallySwitchDisplay, tr("自动切换显示器"));
    display->addRow(autoSwitch);
    // A preferred screen and automatic switching mean nothing while the island is on all displays,
    // so both controls are disabled then. Their stored values are left as they are.
    prefs->observe(PreferenceKeys::showOnAllDisplays, this, [this, autoSwitch](bool all) {
        m_screenPicker->setEnabled(!all);
        autoSwitch->setEnabled(!all);
    });
    // The first fill is done by hand, since screensChanged tells only of later changes.
    rebuildScreenList();
    if (c.screens)
        connect(c.screens, &pelmora::ScreenProvider::screensChanged, this, &GeneralSettings::rebuildScreenList);
    // The value handed to the observer is ignored: showPreferredScreen() asks the coordinator for
    // it.
    if (c.coordinator)
        prefs->observe(PreferenceKeys::preferredScreenUUID, this, [this](auto) { showPreferredScreen(); }, false);

    // The closed island's height. Choosing a mode starts its custom height afresh: 44 with
    // the menu bar's height on notched screens, else 38; 24 and 32 on the others.
    QFormLayout *size = addSection(tr("灵动岛尺寸"));
    // The title carries the value: 38 gives "自定义高度 - 38". A value that is not finite shows a dash
    // instead of "nan" or "inf".
    const auto customTitle = [](double value) {
        return tr("自定义高度 - ") + (std::isfinite(value) ? QString::asprintf("%.0f", value) : QStringLiteral("–"));
    };
    // What differs between notched and other screens, so that one loop can build both pairs of
    // rows. The preferences are held by reference and the handler below keeps their addresses, so
    // they must outlive this constructor.
    struct Height {
        const pelmora::StoredPreference<WindowHeightMode> &mode;
        const pelmora::StoredPreference<double> &height;
        QString label;
        std::array<WindowHeightMode, 3> rows;
        double matchMenuBar, otherwise;
    };
    const Height heights[] = {
        {PreferenceKeys::notchHeightMode, PreferenceKeys::notchHeight, tr("刘海屏上的灵动岛高度"),
         {{WindowHeightMode::matchRealNotchSize, WindowHeightMode::matchMenuBar, WindowHeightMode::custom}}, 44, 38},
        {PreferenceKeys::nonNotchHeightMode, PreferenceKeys::nonNotchHeight, tr("非刘海屏上的灵动岛高度"),
         {{WindowHeightMode::matchMenuBar, WindowHeightMode::matchRealNotchSize, WindowHeightMode::custom}}, 24, 32},
    };
    for (const Height &h : heights) {
        QComboBox *picker = heightModePicker(prefs, h.mode, h.rows);
        size->addRow(h.label, picker);
        auto *slider = new PreferenceSlider(prefs, h.height, 1, customTitle, {});
        size->addRow(slider);
        prefs->observe(h.mode, slider, [slider](WindowHeightMode mode) {
            slider->setVisible(mode == WindowHeightMode::custom);
        });
        // Copies the two numbers and takes the addresses of the preferences rather than capturing
        // `h`, because the table is gone once the constructor returns.
        connect(picker, &QComboBox::activated, this,
                [prefs, picker, mode = &h.mode, height = &h.height, matchMenuBar = h.matchMenuBar,
                 otherwise = h.otherwise](int index) {
                    const auto chosen = WindowHeightMode(picker->itemData(index).toInt());
                    // Picking the mode that is already stored must not touch the height: choosing
                    // custom again would otherwise throw away the height set with the slider.
                    if (chosen == prefs->value(*mode))
                        return;
                    prefs->setValue(*mode, chosen);
                    // Custom and the real notch size share one starting height. Going from the
                    // menu bar's height to custom on a notched screen writes 38, from which the
                    // slider then starts.
                    prefs->setValue(*height, chosen == WindowHeightMode::matchMenuBar ? matchMenuBar : otherwise);
                });
    }

    // The open island's size.
    QFormLayout *open = addSection(tr("展开尺寸"), tr("调整鼠标悬停后灵动岛展开时的宽度和高度。默认 510×180"));
    auto *width = new PreferenceSlider(prefs, PreferenceKeys::openNotchWidth, 10,
                                       [](double) { return tr("展开宽度"); }, wholeNumberText);
    auto *height = new PreferenceSlider(prefs, PreferenceKeys::openNotchHeight, 10,
                                        [](double) { return tr("展开高度"); }, wholeNumberText);
    open->addRow(width);
    open->addRow(height);

    // Hovering and tabs.
    QFormLayout *behaviour = addSection(tr("灵动岛行为"));
    behaviour->addRow(new PreferenceToggle(prefs, PreferenceKeys::openNotchOnHover, tr("悬停时展开灵动岛")));
    // Linux offers programs no haptic feedback on touchpads: shown off, with the reason; what
    // is stored stays.
    behaviour->addRow(new UnavailableToggle(PreferenceKeys::enableHaptics.name(), tr("启用触觉反馈"),
                                            tr("Linux 不为应用提供触控板的触觉反馈。")));
    auto *lastTab = new QCheckBox(tr("记住上次标签页"));
    lastTab->setObjectName(QStringLiteral("openLastTabByDefault"));
    if (c.coordinator) {
        const auto showLastTab = [this, lastTab] {
            // Without the block, a change reported by the coordinator would come back to it
            // through the toggled handler.
            const QSignalBlocker quiet(lastTab);
            lastTab->setChecked(m_c.coordinator->openLastTabByDefault());
        };
        showLastTab();
        connect(c.coordinator, &IslandCoordinator::openLastTabByDefaultChanged, lastTab, showLastTab);
        // Turning it on turns the tab bar on too: the coordinator does that.
        connect(lastTab, &QCheckBox::toggled, this, [this](bool on) { m_c.coordinator->setOpenLastTabByDefault(on); });
    } else {
        lastTab->setEnabled(false);
    }
    behaviour->addRow(lastTab);
    // The island reads the delay when a hover begins: nothing to announce.
    auto *delay = new PreferenceSlider(prefs, PreferenceKeys::minimumHoverDuration, 0.1,
                                       [](double) { return tr("悬停延迟"); },
                                       [](double value) { return tr("%1 秒").arg(QString::asprintf("%.1f", value)); });
    behaviour->addRow(delay);
    prefs->observe(PreferenceKeys::openNotchOnHover, delay, [delay](bool on) { delay->setVisible(on); });
}

// Reads the attached screens again and refills the picker, with the name as the row's text and the
// UUID as its data, which the activated handler and findData() rely on. A screen without a UUID is
// left out, since there would be nothing to store for it. Without a provider the list is empty.
void GeneralSettings::rebuildScreenList()
{
    m_screens.clear();
    if (m_c.screens)
        for (const pelmora::ScreenInfo &screen : m_c.screens->screens())
            if (const auto uuid = displayUUID(screen))
                m_screens.append({*uuid, screen.displayName()});
    // The first addItem() into an empty box selects that row by itself. The block hides such
    // passing changes; showPreferredScreen() sets the row that counts.
    const QSignalBlocker quiet(m_screenPicker);
    m_screenPicker->clear();
    for (const auto &[uuid, name] : m_screens)
        m_screenPicker->addItem(name, uuid);
    showPreferredScreen();
}

// Selects the row that carries the stored UUID. findData() gives -1 for a UUID that is not listed,
// the same index used when nothing is stored or there is no coordinator, and -1 leaves the box
// blank.
void GeneralSettings::showPreferredScreen()
{
    const QSignalBlocker quiet(m_screenPicker);
    const auto stored = m_c.coordinator ? m_c.coordinator->preferredScreenUUID() : std::nullopt;
    // No empty row: a UUID of no attached screen shows as no choice.
    m_screenPicker->setCurrentIndex(stored ? m_screenPicker->findData(*stored) : -1);
}
