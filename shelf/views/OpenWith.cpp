/*
 * Offers applications for a shelf item, in a submenu and in a chooser dialog, and launches the one
 * picked. Filling the submenu tags its entries with application ids and connects one handler,
 * which either launches the picked application on the current selection or opens the chooser for
 * the clicked item. The chooser only reports an id and the state of its check box by a signal; the
 * launch, and the change of default before it, happen in the object that opened it. Application
 * ids, not names, tie the menu entries, the dialog rows and the launches together.
 */
#include "shelf/views/OpenWith.h"

#include "core/MenuSecondaryText.h"
#include "platform/Diagnostics.h"
#include "platform/NativePath.h"
#include "platform/RegularFile.h"
#include "shelf/files/BookmarkHelpers.h"
#include "shelf/items/ShelfItemPresentation.h"
#include "shelf/items/ShelfSelectionModel.h"
#include "shelf/model/ShelfStateViewModel.h"
#include "shelf/views/ShelfItemMenu.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// An icon file larger than this is no icon; the file is read on the GUI thread.
constexpr qint64 kLargestIconFile = 4 << 20;
// The submenu lists this many applications besides the default; "Other…" has them all.
constexpr int kMostApplicationsListed = 20;
// How wide an application's name may be in the submenu, in logical pixels.
constexpr int kWidestName = 320;

// The picture of an icon an entry names by its path. Only a regular file is read, and only
// so much of it: a FIFO's open would wait for a writer, and the menu with it, for ever.
QIcon iconFile(const QString &path)
{
    const auto fd = pelmora::openRegularFile(path);
    if (!fd)
        return {};
    QFile file;
    // Closing the descriptor is left to `fd`, which is declared before the QFile and so outlives
    // it. A file of exactly 4 MiB is still accepted.
    if (!file.open(fd->get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle) || file.size() > kLargestIconFile)
        return {};
    // The read has its own limit, so a file that grows after the size check still brings no more
    // than 4 MiB into memory.
    QByteArray bytes = file.read(kLargestIconFile);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // A drawing (SVG) comes out at the size it asks for; a menu needs 16 pixels.
    if (const QSize size = reader.size(); size.width() > 256 || size.height() > 256)
        reader.setScaledSize(size.scaled(256, 256, Qt::KeepAspectRatio));
    // A picture of 1024 by 512 comes out here at 256 by 128. A reader that cannot tell the size
    // beforehand reports -1 by -1, and the picture is read unscaled.
    const QImage image = reader.read();
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

// An absolute path is read as a file; another non-empty name is looked up in the icon theme. When
// either gives nothing, the generic executable icon stands in, and the result is null if the theme
// lacks that too.
QIcon applicationIcon(const pelmora::DesktopApplication &app)
{
    QIcon icon;
    if (QFileInfo(app.icon).isAbsolute())
        icon = iconFile(app.icon);
    else if (!app.icon.isEmpty())
        icon = QIcon::fromTheme(app.icon);
    if (icon.isNull())
        icon = QIcon::fromTheme(QStringLiteral("application-x-executable"));
    // Menus show 16 by 16; one small pixmap keeps a large theme icon from being scaled per paint.
    return icon.isNull() ? icon : QIcon(icon.pixmap(QSize(16, 16)));
}

// An application's name as the submenu shows it: one line at most kWidestName wide.
QString shownName(const QString &name, const QFont &font)
{
    // Only the beginning can be shown: a name of megabytes is never laid out whole.
    QString start = name.left(256).simplified();
    // The cut at 256 counts UTF-16 units and can fall inside a surrogate pair; the half left at
    // the end would be drawn as a broken character.
    if (!start.isEmpty() && start.back().isHighSurrogate())
        start.chop(1);
    return QFontMetrics(font).elidedText(start, Qt::ElideRight, kWidestName);
}

} // namespace

// The dialog lists all of `applications`; `recommended` holds ids and only decides which rows can
// be chosen in the recommended mode.
AppChooserDialog::AppChooserDialog(const QList<pelmora::DesktopApplication> &applications,
                                   QSet<QString> recommended, const QString &documentName, QWidget *parent)
    : QDialog(parent)
    , m_recommended(std::move(recommended))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Choose Application"));
    auto *message = new QLabel(tr("Choose an application to open the document \"%1\".").arg(documentName));
    message->setWordWrap(true);
    m_list = new QListWidget;
    for (const pelmora::DesktopApplication &app : applications) {
        // Passing the list as the parent already appends the row, so no addItem call follows.
        auto *row = new QListWidgetItem(applicationIcon(app), app.name, m_list);
        row->setData(Qt::UserRole, app.id);
    }
    auto *label = new QLabel(tr("Enable:"));
    m_popup = new QComboBox;
    m_popup->addItems({tr("Recommended Applications"), tr("All Applications")});
    m_popup->setMinimumWidth(200);
    m_always = new QCheckBox(tr("Always Open With"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
    QPushButton *open = buttons->addButton(tr("Open"), QDialogButtonBox::AcceptRole);

    auto *modeRow = new QHBoxLayout;
    modeRow->setSpacing(8);
    modeRow->addWidget(label);
    modeRow->addWidget(m_popup, 1);
    auto *accessory = new QVBoxLayout;
    accessory->setSpacing(12);
    accessory->setContentsMargins(20, 16, 20, 16);
    accessory->addLayout(modeRow);
    accessory->addWidget(m_always, 0, Qt::AlignHCenter);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(message);
    layout->addWidget(m_list, 1);
    layout->addLayout(accessory);
    layout->addWidget(buttons);

    const auto updateOpen = [this, open] { open->setEnabled(!selectedId().isEmpty()); };
    connect(m_list, &QListWidget::itemSelectionChanged, this, updateOpen);
    connect(m_popup, &QComboBox::currentIndexChanged, this,
            [this](int index) { setMode(index == 1 ? Mode::all : Mode::recommended); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // Activating a row emits accepted() without going through the Open button, so the button's
        // disabled state is no guard here and the id is checked again.
        const QString id = selectedId();
        if (id.isEmpty())
            return;
        emit applicationChosen(id, alwaysOpenWith());
        accept();
    });
    connect(m_list, &QListWidget::itemActivated, this, [buttons] { emit buttons->accepted(); });
    // The popup's first entry became current before its signal was connected, so the rows and the
    // Open button are given their starting state here.
    refreshEnabled();
    updateOpen();
}

void AppChooserDialog::setMode(Mode mode)
{
    m_mode = mode;
    // Without the blocker, a mode set from code would come back through the popup's signal and run
    // this method a second time. The mode is stored first because refreshEnabled() reads it
    // through isEnabled().
    const QSignalBlocker blocker(m_popup);
    m_popup->setCurrentIndex(mode == Mode::all ? 1 : 0);
    refreshEnabled();
}

// With an empty recommended set no row can be chosen until the mode is switched to all
// applications.
bool AppChooserDialog::isEnabled(const QString &id) const
{
    return m_mode == Mode::all || m_recommended.contains(id);
}

void AppChooserDialog::refreshEnabled()
{
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem *item = m_list->item(row);
        const bool enabled = isEnabled(item->data(Qt::UserRole).toString());
        item->setFlags(enabled ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags);
        if (!enabled && item->isSelected())
            item->setSelected(false);
    }
}

// Returns false and leaves the selection alone when the id is not listed or the current mode
// disables it. To pick an application that is not recommended, call setMode(Mode::all) first.
bool AppChooserDialog::select(const QString &id)
{
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem *item = m_list->item(row);
        if (item->data(Qt::UserRole).toString() == id && isEnabled(id)) {
            m_list->setCurrentItem(item);
            return true;
        }
    }
    return false;
}

// An empty string means that nothing is selected; callers test for it before using the id.
QString AppChooserDialog::selectedId() const
{
    const QList<QListWidgetItem *> selected = m_list->selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->data(Qt::UserRole).toString();
}

bool AppChooserDialog::alwaysOpenWith() const
{
    return m_always->isChecked();
}

OpenWithActions::OpenWithActions(ShelfStateViewModel &shelf, ShelfSelectionModel &selection,
                                 pelmora::Applications &applications, QObject *parent)
    : QObject(parent)
    , m_shelf(shelf)
    , m_selection(selection)
    , m_applications(applications)
{
}

OpenWithActions::~OpenWithActions()
{
    // The choosers are created without a parent, so those still open are deleted here. One that
    // was closed has deleted itself and its QPointer is null, which makes the delete do nothing.
    for (const QPointer<AppChooserDialog> &chooser : std::as_const(m_choosers))
        delete chooser.data();
}

// Call this once per menu: a second call would add the entries again and connect a second handler,
// so one click would launch twice.
void OpenWithActions::fillMenu(QMenu *menu, const ShelfItem &clicked, const ShelfMenuSelection &selection)
{
    // The applications are those of the clicked item unless it is a folder (or opens
    // nothing): then those of the first thing the selection opens.
    std::optional<QUrl> listURL;
    // Kept apart from `listURL` because the default application is that of the clicked item even
    // when the list is not. With a folder clicked and a PDF first among the open targets, the list
    // is made for the PDF and the default for the folder.
    std::optional<QUrl> clickedURL;
    if (clicked.kind.tag() == ShelfItemKind::KindTag::file) {
        if (const std::optional<QString> path = m_shelf.resolvedURL(clicked)) {
            clickedURL = pelmora::fileUrl(*path);
            if (!BookmarkHelpers::isFolder(*path))
                listURL = clickedURL;
        }
    } else if (const QUrl *link = clicked.kind.link()) {
        clickedURL = *link;
        listURL = *link;
    }
    if (!listURL && !selection.openTargets.isEmpty())
        listURL = selection.openTargets.first();

    QList<pelmora::DesktopApplication> applications;
    if (listURL)
        applications = m_applications.applicationsForType(pelmora::contentTypeOf(*listURL));
    std::optional<pelmora::DesktopApplication> defaultApp;
    if (clickedURL)
        defaultApp = m_applications.defaultForType(pelmora::contentTypeOf(*clickedURL));

    const auto addApplication = [menu](const pelmora::DesktopApplication &app, const QString &suffix = {}) {
        // The name is shortened before the suffix is added, so a long name cannot push "
        // (default)" out of sight.
        QAction *entry = menu->addAction(applicationIcon(app), shownName(app.name, menu->font()) + suffix);
        entry->setProperty(applicationProperty, app.id);
        return entry;
    };
    // This also covers the case where there is no URL to list for. A default found for the clicked
    // item is not shown then.
    if (applications.isEmpty()) {
        menu->addAction(tr("未找到兼容应用"))->setEnabled(false);
    } else {
        if (defaultApp) {
            const QString suffix = tr(" (default)");
            Color::setSecondarySuffix(menu, addApplication(*defaultApp, suffix), suffix);
            // The separator is left out only when the default is the whole list. With default A,
            // the list {A} gets none, while {B} gets one with B below it.
            if (!(applications.size() <= 1 && applications.first().id == defaultApp->id))
                menu->addSeparator();
        }
        // The list stays within a screen; the chooser of "Other…" holds the rest.
        int listed = 0;
        for (const pelmora::DesktopApplication &app : std::as_const(applications)) {
            if (defaultApp && app.id == defaultApp->id)
                continue;
            // The count is compared before it grows, and the default was skipped before counting.
            // Of 25 applications including the default, 20 are listed after it and 4 are left to
            // the chooser.
            if (listed++ == kMostApplicationsListed)
                break;
            addApplication(app);
        }
    }
    menu->addSeparator();
    menu->addAction(tr("Other…"))->setProperty(otherProperty, true);

    // The item is captured by copy, since the handler runs after this method has returned. An
    // action with neither property, such as one added to the menu elsewhere, is ignored.
    connect(menu, &QMenu::triggered, this, [this, clicked](QAction *action) {
        if (action->property(otherProperty).toBool())
            showChooser(clicked);
        else if (const QString id = action->property(applicationProperty).toString(); !id.isEmpty())
            openSelection(id);
    });
}

// Reads the selection when the entry is triggered, not when the menu was filled. Links and files
// go to the application in one launch; files whose path cannot be resolved are left out, and with
// nothing left there is no launch.
void OpenWithActions::openSelection(const QString &applicationId)
{
    QList<QUrl> urls;
    QStringList files;
    for (const ShelfItem &item : m_selection.selectedItems(m_shelf.items())) {
        if (const QUrl *link = item.kind.link()) {
            urls.append(*link);
        } else if (item.kind.tag() == ShelfItemKind::KindTag::file) {
            if (const std::optional<QString> path = m_shelf.resolvedURL(item)) {
                urls.append(pelmora::fileUrl(*path));
                files.append(*path);
            }
        }
    }
    if (urls.isEmpty())
        return;
    if (const auto launched = m_applications.launch(applicationId, urls); !launched)
        pelmora::diag::failure(QStringLiteral("Failed to open with application: ") + launched.error());
}

// Gives nothing for a file whose path cannot be resolved or an item that is neither link nor file;
// showChooser() then opens no dialog and returns null.
std::optional<QUrl> OpenWithActions::documentOf(const ShelfItem &item)
{
    if (const QUrl *link = item.kind.link())
        return *link;
    if (item.kind.tag() == ShelfItemKind::KindTag::file)
        if (const std::optional<QString> path = m_shelf.resolvedURL(item))
            return pelmora::fileUrl(*path);
    return std::nullopt;
}

AppChooserDialog *OpenWithActions::showChooser(const ShelfItem &clicked)
{
    const std::optional<QUrl> document = documentOf(clicked);
    if (!document)
        return nullptr;
    // The recommendations follow the type of the clicked item itself, even for a folder, where
    // fillMenu() would turn to the selection instead.
    const QString type = pelmora::contentTypeOf(*document);
    QSet<QString> recommended;
    for (const pelmora::DesktopApplication &app : m_applications.recommendedForType(type))
        recommended.insert(app.id);
    auto *chooser = new AppChooserDialog(m_applications.allApplications(), recommended, ShelfItemPresentation::displayName(clicked, &m_shelf));
    m_choosers.append(chooser);
    // The dialog does not block, so the document is captured by value to outlast this call. The
    // choice opens that document alone, whatever else is selected.
    connect(chooser, &AppChooserDialog::applicationChosen, this,
            [this, document = *document](const QString &id, bool always) { openChosen(id, document, always); });
    chooser->show();
    return chooser;
}

void OpenWithActions::openChosen(const QString &applicationId, const QUrl &document, bool alwaysOpenWith)
{
    // The default changes first, and stays changed whether or not opening then works.
    if (alwaysOpenWith) {
        const QString type = pelmora::contentTypeOf(document);
        // A failure to set the default is only logged as a warning, and the launch below still
        // goes ahead.
        if (const auto set = m_applications.setDefaultForType(applicationId, type); !set)
            pelmora::diag::warning(QStringLiteral("Failed to set default handler for %1: %2").arg(type, set.error()));
    }
    if (const auto launched = m_applications.launch(applicationId, {document}); !launched)
        pelmora::diag::failure(QStringLiteral("Failed to open with application: ") + launched.error());
}
