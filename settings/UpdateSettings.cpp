#include "settings/UpdateSettings.h"

#include "core/Symbols.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

CheckForUpdatesViewModel::CheckForUpdatesViewModel(pelmora::SoftwareUpdater *updater, QObject *parent)
    : QObject(parent), m_canCheck(updater->canCheckForUpdates())
{
    connect(updater, &pelmora::SoftwareUpdater::canCheckForUpdatesChanged, this, [this](bool canCheck) {
        if (canCheck == m_canCheck)
            return;
        m_canCheck = canCheck;
        emit canCheckForUpdatesChanged(canCheck);
    });
}

CheckForUpdatesView::CheckForUpdatesView(pelmora::SoftwareUpdater *updater, QWidget *parent)
    : QPushButton(tr("检查更新"), parent), m_vm(new CheckForUpdatesViewModel(updater, this))
{
    setObjectName(QStringLiteral("checkForUpdates"));
    setEnabled(m_vm->canCheckForUpdates());
    if (!m_vm->canCheckForUpdates())
        setToolTip(updater->unavailableReason());
    connect(m_vm, &CheckForUpdatesViewModel::canCheckForUpdatesChanged, this, &QWidget::setEnabled);
    connect(this, &QPushButton::clicked, updater, &pelmora::SoftwareUpdater::checkForUpdates);
}

UpdaterSettingsView::UpdaterSettingsView(pelmora::SoftwareUpdater *updater, QWidget *parent)
    : QGroupBox(tr("软件更新"), parent), m_updater(updater), m_autoCheck(new QCheckBox(tr("自动检查更新"))),
      m_autoDownload(new QCheckBox(tr("自动下载更新"))),
      m_checkNow(new QPushButton(symbolIcon(QStringLiteral("arrow.triangle.2.circlepath"), palette().color(QPalette::ButtonText)),
                                 tr("立即检查并安装更新")))
{
    setObjectName(QStringLiteral("updaterSettings"));
    m_autoCheck->setObjectName(QStringLiteral("autoCheck"));
    m_autoDownload->setObjectName(QStringLiteral("autoDownload"));
    m_checkNow->setObjectName(QStringLiteral("checkNow"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_autoCheck);
    layout->addWidget(m_autoDownload);
    layout->addWidget(m_checkNow, 0, Qt::AlignLeft);

    // Read once, as drawn: the toolbar's button is the one that follows the flag.
    const bool canCheck = updater->canCheckForUpdates();
    // The switches show the updater's settings as they are: showing the section changes
    // neither of them. An updater that cannot check (the system's packages bring the
    // updates) can do nothing with them either: they show off, disabled, and say why, and
    // the updater keeps what it has stored.
    m_autoCheck->setChecked(canCheck && updater->automaticallyChecksForUpdates());
    m_autoDownload->setChecked(canCheck && updater->automaticallyDownloadsUpdates());
    m_autoDownload->setEnabled(m_autoCheck->isChecked());
    m_checkNow->setEnabled(canCheck);
    if (!canCheck) {
        for (QWidget *control : {static_cast<QWidget *>(m_autoCheck), static_cast<QWidget *>(m_autoDownload),
                                 static_cast<QWidget *>(m_checkNow)}) {
            control->setEnabled(false);
            control->setToolTip(updater->unavailableReason());
        }
    }

    connect(m_autoCheck, &QCheckBox::toggled, this, [this](bool on) {
        m_updater->setAutomaticallyChecksForUpdates(on);
        m_autoDownload->setEnabled(on);
        // No automatic download without automatic checks.
        if (!on)
            m_autoDownload->setChecked(false);
    });
    connect(m_autoDownload, &QCheckBox::toggled, this,
            [this](bool on) { m_updater->setAutomaticallyDownloadsUpdates(on); });
    connect(m_checkNow, &QPushButton::clicked, updater, &pelmora::SoftwareUpdater::checkForUpdates);

    // It names the button above by its label.
    QLabel *footer = new QLabel(tr("开启自动检查更新后，新版本发布时将收到通知。点击「立即检查并安装更新」可手动触发。"));
    footer->setObjectName(QStringLiteral("updaterFooter"));
    footer->setWordWrap(true);
    QFont caption = footer->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    footer->setFont(caption);
    QPalette p = footer->palette();
    p.setColor(QPalette::WindowText, p.color(QPalette::PlaceholderText));
    footer->setPalette(p);
    layout->addWidget(footer);
    if (const QString why = updater->unavailableReason(); !why.isEmpty() && !updater->canCheckForUpdates()) {
        auto *reason = new QLabel(why);
        reason->setObjectName(QStringLiteral("updaterUnavailable"));
        reason->setWordWrap(true);
        reason->setFont(caption);
        reason->setPalette(p);
        layout->addWidget(reason);
    }
}
