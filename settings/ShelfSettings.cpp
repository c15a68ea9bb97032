/*
 * Builds the pane for the file shelf: toggles tied to stored preferences, and a section for
 * choosing the service that takes quick shares. The stored provider id governs that second
 * section. A choice in the picker writes only the id, and the observer on the preference then
 * rebuilds the picker and the line beneath it. A change in the list of available providers leads
 * to the same rebuild, so a stored service that turns up late is selected once it is listed.
 */
#include "settings/ShelfSettings.h"

#include "core/ColorHelpers.h"
#include "core/PreferenceKeys.h"
#include "core/Symbols.h"
#include "platform/ShareServices.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>

ShelfSettings::ShelfSettings(const SettingsCollaborators &c, QWidget *parent) : SettingsPane(tr("文件架"), parent), m_c(c)
{
    auto *prefs = c.preferences;
    QFormLayout *general = addSection(tr("通用"));
    general->addRow(new PreferenceToggle(prefs, PreferenceKeys::vantelShelf, tr("启用文件架")));
    general->addRow(new PreferenceToggle(prefs, PreferenceKeys::openShelfByDefault, tr("存在文件时默认打开文件架")));
    general->addRow(new PreferenceToggle(prefs, PreferenceKeys::expandedDragDetection, tr("扩展拖拽检测区域")));
    general->addRow(new PreferenceToggle(prefs, PreferenceKeys::copyOnDrag, tr("拖拽时复制文件")));
    general->addRow(new PreferenceToggle(prefs, PreferenceKeys::autoRemoveShelfItems, tr("拖拽后从文件架移除")));

    QFormLayout *share = addSection(
        tr("快速分享"), tr("选择分享文件时使用的服务。点击文件架按钮选择文件，或将文件拖到文件架上立即分享。"));
    m_picker = new QComboBox;
    m_picker->setObjectName(PreferenceKeys::quickShareProvider.name());
    m_picker->setIconSize(QSize(16, 16));
    // activated reports only a choice made by the user, so the rebuild in showProviders() does not
    // write the preference back. The item's data carries the provider's id, apart from the name on
    // show.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        m_c.preferences->setValue(PreferenceKeys::quickShareProvider, m_picker->itemData(index).toString());
    });
    share->addRow(tr("快速分享服务"), m_picker);

    m_selectedRow = new QWidget;
    m_selectedRow->setObjectName(QStringLiteral("selectedProvider"));
    auto *row = new QHBoxLayout(m_selectedRow);
    row->setContentsMargins(0, 4, 0, 4);
    m_selectedIcon = new QLabel;
    m_selectedIcon->setFixedSize(16, 16);
    row->addWidget(m_selectedIcon);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    m_selectedText = secondaryLabel({});
    lines->addWidget(m_selectedText);
    QLabel *hint = secondaryLabel(tr("拖放到文件架的文件将通过此服务分享"));
    QFont smaller = hint->font();
    smaller.setPointSizeF(smaller.pointSizeF() * 0.9);
    hint->setFont(smaller);
    lines->addWidget(hint);
    row->addLayout(lines);
    row->addStretch();
    share->addRow(m_selectedRow);

    // Observing also delivers the present value at once, which fills the picker for the first
    // time; the picker and the selected row must exist before this line.
    prefs->observe(PreferenceKeys::quickShareProvider, this, [this](const QString &) { showProviders(); });
    if (c.quickShare) {
        connect(c.quickShare, &QuickShareProviders::availableProvidersChanged, this, &ShelfSettings::showProviders);
        // Asked on the next turn: the pane shows at once and follows the list when it comes.
        QTimer::singleShot(0, c.quickShare, [service = c.quickShare] { service->discoverProviders(); });
    }
}

std::optional<QuickShareProvider> ShelfSettings::selectedProvider() const
{
    if (!m_c.quickShare)
        return std::nullopt;
    const QString stored = m_c.preferences->value(PreferenceKeys::quickShareProvider);
    for (const QuickShareProvider &provider : m_c.quickShare->availableProviders())
        if (provider.id == stored)
            return provider;
    // The stored id is left as it is, so the choice comes back when its provider is listed again.
    return std::nullopt;
}

QIcon ShelfSettings::providerIcon(const QuickShareProvider &provider, const QColor &accent)
{
    // Fitted inside 32 by 32 with its proportions kept: a picture of 64 by 32 becomes 32 by 16.
    if (const QImage image = provider.picture(); !image.isNull())
        return QIcon(QPixmap::fromImage(image.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    return QIcon(QPixmap::fromImage(symbolImage(QStringLiteral("square.and.arrow.up"), 32, accent)));
}

void ShelfSettings::showProviders()
{
    const QColor accent = Color::effectiveAccent(*m_c.preferences, palette());
    const QList<QuickShareProvider> providers = m_c.quickShare ? m_c.quickShare->availableProviders() : QList<QuickShareProvider>{};
    const QString stored = m_c.preferences->value(PreferenceKeys::quickShareProvider);
    const QSignalBlocker quiet(m_picker);
    m_picker->clear();
    for (const QuickShareProvider &provider : providers)
        m_picker->addItem(providerIcon(provider, accent), pelmora::shareServiceDisplayName(provider.id), provider.id);
    // Adding the first item to an empty picker makes it current, so the index has to be set here.
    // An id that is not listed gives -1 from findData(), and the picker then shows no choice.
    m_picker->setCurrentIndex(m_picker->findData(stored));
    const auto selected = selectedProvider();
    m_selectedRow->setVisible(selected.has_value());
    if (selected) {
        m_selectedIcon->setPixmap(providerIcon(*selected, accent).pixmap(16, 16));
        m_selectedText->setText(tr("当前选择：%1").arg(pelmora::shareServiceDisplayName(selected->id)));
    }
}
