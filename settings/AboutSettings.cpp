/*
 * Builds the whole pane in one constructor, top to bottom: toolbar button, version row, update
 * settings, foot. The button and the update settings share the one updater passed in, and the
 * version label is filled once from versionText() and not refreshed here.
 */
#include "settings/AboutSettings.h"

#include "settings/UpdateSettings.h"

#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

QString AboutSettings::versionText()
{
    // The application version has to be set before the pane is built, since the label keeps the
    // text it gets then.
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("1.0") : version;
}

AboutSettings::AboutSettings(pelmora::SoftwareUpdater *updater, QWidget *parent) : SettingsPane(tr("关于"), parent)
{
    toolbar()->addWidget(new CheckForUpdatesView(updater));

    QFormLayout *version = addSection(tr("版本信息"));
    auto *row = new QWidget;
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->addWidget(new QLabel(tr("当前版本")));
    rowLayout->addStretch();
    QLabel *text = secondaryLabel(versionText());
    text->setObjectName(QStringLiteral("version"));
    // Keeps the secondary label's font but gives it a plain label's point size, so both texts of
    // the row are equally large.
    QFont font = text->font();
    font.setPointSizeF(QLabel().font().pointSizeF());
    text->setFont(font);
    rowLayout->addWidget(text);
    version->addRow(row);

    // Goes in just before the column's last item, which therefore stays last.
    m_updaterSettings = new UpdaterSettingsView(updater);
    column()->insertWidget(column()->count() - 1, m_updaterSettings);

    // The product name at the foot, below a divider, across the whole width. It sits below
    // the scrolling column so it stays at the bottom whatever the sections' height.
    auto *foot = new QWidget;
    foot->setObjectName(QStringLiteral("aboutFoot"));
    auto *footLayout = new QVBoxLayout(foot);
    footLayout->setContentsMargins(0, 0, 0, 0);
    footLayout->setSpacing(0);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    footLayout->addWidget(divider);
    QLabel *name = secondaryLabel(QStringLiteral("Pelmora Island"));
    QFont medium = QLabel().font();
    medium.setWeight(QFont::Medium);
    name->setFont(medium);
    name->setAlignment(Qt::AlignCenter);
    name->setContentsMargins(0, 8, 0, 8);
    footLayout->addWidget(name);
    this->foot()->addWidget(foot);
}
