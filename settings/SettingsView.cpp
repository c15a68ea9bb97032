#include "settings/SettingsView.h"

#include "core/ColorHelpers.h"
#include "core/PreferenceKeys.h"
#include "core/Symbols.h"
#include "settings/AboutSettings.h"
#include "settings/AdvancedSettings.h"
#include "settings/AppearanceSettings.h"
#include "settings/GeneralSettings.h"
#include "settings/MediaSettings.h"
#include "settings/ShelfSettings.h"
#include "settings/SystemHubSettings.h"
#include "settings/UpdateSettings.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QVBoxLayout>

const QList<SettingsView::PaneEntry> &SettingsView::panes()
{
    static const QList<PaneEntry> entries{
        {QStringLiteral("General"), QStringLiteral(QT_TR_NOOP("通用")), QStringLiteral("gear")},
        {QStringLiteral("Appearance"), QStringLiteral(QT_TR_NOOP("外观")), QStringLiteral("eye")},
        {QStringLiteral("Media"), QStringLiteral(QT_TR_NOOP("媒体")), QStringLiteral("play.laptopcomputer")},
        {QStringLiteral("Shelf"), QStringLiteral(QT_TR_NOOP("文件架")), QStringLiteral("books.vertical")},
        {QStringLiteral("SystemHub"), QStringLiteral(QT_TR_NOOP("本机")), QStringLiteral("laptopcomputer")},
        {QStringLiteral("Advanced"), QStringLiteral(QT_TR_NOOP("高级")), QStringLiteral("gearshape.2")},
        {QStringLiteral("About"), QStringLiteral(QT_TR_NOOP("关于")), QStringLiteral("info.circle")},
    };
    return entries;
}

SettingsView::SettingsView(const SettingsCollaborators &c, const QString &selectedTab,
                           pelmora::SoftwareUpdater *updater, QWidget *parent)
    : QWidget(parent), m_c(c), m_selectedTab(selectedTab), m_trigger(QUuid::createUuid()), m_updater(updater),
      m_checkBoxStyle(std::make_unique<CheckBoxStyle>())
{
    setObjectName(QStringLiteral("settingsView"));
    if (!m_updater) {
        m_idleUpdater = std::make_unique<IdleSoftwareUpdater>();
        m_updater = m_idleUpdater.get();
    }
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_sidebar = new QListWidget;
    m_sidebar->setObjectName(QStringLiteral("sidebar"));
    m_sidebar->setFixedWidth(200);
    m_sidebar->setIconSize(QSize(18, 18));
    m_sidebar->setFrameShape(QFrame::NoFrame);
    m_sidebar->setSpacing(2);
    for (const PaneEntry &entry : panes()) {
        // Drawn in the text's colour, so that every row has its symbol and the labels line up.
        const QImage symbol = symbolImage(entry.symbol, 36, palette().color(QPalette::WindowText), 2);
        auto *item = new QListWidgetItem(QIcon(QPixmap::fromImage(symbol)), tr(entry.label.toUtf8().constData()));
        item->setData(Qt::UserRole, entry.tag);
        m_sidebar->addItem(item);
    }
    connect(m_sidebar, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row < panes().size())
            setSelectedTab(panes()[row].tag);
    });
    layout->addWidget(m_sidebar);
    m_detail = new QVBoxLayout;
    m_detail->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_detail, 1);

    // A new accent, stored by a pane or anyone else, rebuilds on the next turn: the pane that
    // stored it may be in the middle of its own handler.
    c.preferences->observe(
        PreferenceKeys::customAccentColorData, this,
        [this](auto &&) { QMetaObject::invokeMethod(this, &SettingsView::rebuild, Qt::QueuedConnection); }, false);
    // Switching between the system's accent and the custom one announces nothing: the window
    // takes the accent up again as the choice is stored.
    c.preferences->observe(PreferenceKeys::useCustomAccentColor, this, [this](bool) { tint(); }, false);
    rebuild();
}

SettingsView::~SettingsView()
{
    // The panes (and one still waiting to be deleted) before the style their check boxes use.
    qDeleteAll(findChildren<SettingsPane *>(Qt::FindDirectChildrenOnly));
}

void SettingsView::setSelectedTab(const QString &tag)
{
    if (tag == m_selectedTab && m_pane)
        return;
    m_selectedTab = tag;
    showPane();
}

void SettingsView::rebuild()
{
    // A new identity: the sidebar's tint and the pane are made again with the accent as it is now.
    m_trigger = QUuid::createUuid();
    tint();
    showPane();
}

void SettingsView::tint()
{
    const QColor accent = Color::effectiveAccent(*m_c.preferences, QWidget::palette());
    QPalette p = m_sidebar->palette();
    p.setColor(QPalette::Highlight, accent);
    m_sidebar->setPalette(p);
    if (m_pane && m_selectedTab != QLatin1String("About"))
        m_pane->tint(accent);
}

void SettingsView::showPane()
{
    int row = 0;
    for (int i = 0; i < panes().size(); ++i)
        if (panes()[i].tag == m_selectedTab)
            row = i;
    {
        const QSignalBlocker quiet(m_sidebar);
        m_sidebar->setCurrentRow(row);
    }
    if (m_pane) {
        m_pane->hide();
        // Later: the old pane may be the one whose control caused this.
        m_pane->deleteLater();
    }
    // Each pane is made new: it keeps nothing but what it stores.
    const QString &tag = m_selectedTab;
    SettingsPane *pane = nullptr;
    if (tag == QLatin1String("Appearance"))
        pane = new AppearanceSettings(m_c);
    else if (tag == QLatin1String("Media"))
        pane = new MediaSettings(m_c);
    else if (tag == QLatin1String("Shelf"))
        pane = new ShelfSettings(m_c);
    else if (tag == QLatin1String("SystemHub"))
        pane = new SystemHubSettings(m_c);
    else if (tag == QLatin1String("Advanced"))
        pane = new AdvancedSettings(m_c);
    else if (tag == QLatin1String("About"))
        pane = new AboutSettings(m_updater);
    else
        pane = new GeneralSettings(m_c);
    // The About pane shows the window's tint; the others tint themselves with the accent.
    if (tag != QLatin1String("About"))
        pane->tint(Color::effectiveAccent(*m_c.preferences, QWidget::palette()));
    adoptPaneControls(pane, m_checkBoxStyle.get());
    m_pane = pane;
    m_detail->addWidget(pane);
}
