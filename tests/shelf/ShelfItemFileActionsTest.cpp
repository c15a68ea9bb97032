// A shelf tile's context menu and what its entries do, against the real file system, the
// real clipboard, /usr/bin/zip and a file manager on a private session bus.
#include "shelf/views/ShelfItemFileActions.h"

#include "ShelfStoreTestSupport.h"
#include "platform/DesktopUrlOpener.h"
#include "platform/NativePath.h"
#include "platform/linux/FreedesktopFileViewer.h"
#include "platform/linux/X11Support.h"
#include "shelf/files/BookmarkHelpers.h"
#include "shelf/drop/ItemProvidersFromMimeData.h"
#include "shelf/drop/ShelfDropImporter.h"
#include "shelf/views/ShelfItemView.h"
#include "shelf/views/ShelfItemViewModel.h"
#include "shelf/images/ImageProcessingService.h"
#include "shelf/items/ShelfPersistenceService.h"
#include "shelf/items/ShelfSelectionModel.h"
#include "shelf/model/ShelfStateViewModel.h"
#include "shelf/files/TemporaryFileStorageService.h"
#include "tests/support/DBusDaemon.h"
#include "tests/support/DiagnosticsRecorder.h"
#include "tests/support/ForeignNames.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/PumpEvents.h"
#include "tests/support/RecordingTool.h"
#include "tests/support/RecordingUrlOpener.h"
#include "tests/support/ScopedEnvironmentVariable.h"
#include "tests/support/XvfbServer.h"

#include <QClipboard>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QApplication>
#include <QMimeData>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ShelfItemFileActionsTests {

using namespace shelftest;

// A file manager on the test's bus: records what it was asked to show.
class FileManagerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    explicit FileManagerAdaptor(QObject *owner) : QDBusAbstractAdaptor(owner) {}
    QList<QStringList> shown;

public slots:
    void ShowItems(const QStringList &uris, const QString &) { shown.append(uris); }
};

QStringList entriesOf(const QString &archive)
{
    // unzip -l: a header, a dashed line, one line per entry ending in its name, a dashed line.
    QProcess unzip;
    unzip.start(QStringLiteral("/usr/bin/unzip"), {QStringLiteral("-l"), archive});
    EXPECT_TRUE(unzip.waitForFinished(120'000));
    QStringList entries;
    bool inside = false;
    for (const QString &line : QString::fromUtf8(unzip.readAllStandardOutput()).split(u'\n')) {
        if (line.startsWith(QLatin1String("---------"))) {
            if (inside)
                break;
            inside = true;
        } else if (inside) {
            entries.append(line.section(u' ', 3, -1, QString::SectionSkipEmpty));
        }
    }
    entries.sort();
    return entries;
}

class ShelfItemFileActionsTest : public ::testing::Test {
protected:
    // A file (or folder) under the test's folder, made with its parents.
    QString file(const QString &name, const QByteArray &bytes = "x")
    {
        const QString path = m_dir.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeFile(path, bytes);
        return path;
    }
    QString folder(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        QDir().mkpath(path);
        return path;
    }
    ShelfItem fileItem(const QString &path, bool temporary = false)
    {
        return {QUuid::createUuid(), ShelfItemKind::file(BookmarkHelpers::create(path).value()), temporary};
    }
    static ShelfItem textItem(const QString &text) { return {QUuid::createUuid(), ShelfItemKind::text(text), false}; }
    static ShelfItem linkItem(const char *url) { return {QUuid::createUuid(), ShelfItemKind::link(QUrl(QString::fromLatin1(url))), false}; }

    void select(const QList<ShelfItem> &items)
    {
        m_selection.clear();
        for (const ShelfItem &item : items)
            m_selection.toggle(item.id);
    }
    ShelfItemServices services() { return {&m_shelf, &m_selection}; }

    // The menu of `clicked`'s tile with the shelf's selection as it is.
    std::unique_ptr<ShelfItemMenu> menuFor(const ShelfItem &clicked)
    {
        m_tile = std::make_unique<ShelfItemViewModel>(clicked, services());
        return std::unique_ptr<ShelfItemMenu>(m_actions.buildContextMenu(*m_tile));
    }
    static QAction *entry(QMenu &menu, const QString &title)
    {
        for (QAction *action : menu.actions())
            if (action->isVisible() && action->text() == title)
                return action;
        return nullptr;
    }

    ForeignNamesFolder m_dir;
    ShelfPersistenceService m_store{m_dir.filePath(QStringLiteral("store"))};
    ShelfStateViewModel m_shelf{m_store};
    ShelfSelectionModel m_selection;
    // Stands in for every default application.
    RecordingUrlOpener m_opener;
    // No session bus: revealing opens the folders.
    pelmora::FreedesktopFileViewer m_noFileManager{m_opener, QDBusConnection(QStringLiteral("no bus"))};
    const ImageProcessingService m_images{pelmora::loadImageToolkit(QCoreApplication::applicationDirPath())};
    ShelfItemFileActions m_actions{m_shelf, m_selection, m_noFileManager, m_opener, m_images};
    std::unique_ptr<ShelfItemViewModel> m_tile;
};

// The entries of the menu for the typical selections, as shown without and with Alt held.
// "-" is a separator, "[off]" a disabled entry (features still to come), a submenu lists its
// entries in parentheses (Open With is filled only when its applications are known).
TEST_F(ShelfItemFileActionsTest, MenuEntriesFollowTheSelection)
{
    const ShelfItem notes = fileItem(file(QStringLiteral("notes.txt"), "some notes"));
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    // Named without its extension: a picture is known by its content.
    ASSERT_TRUE(picture.save(m_dir.filePath(QStringLiteral("holiday")), "PNG"));
    const ShelfItem photo = fileItem(m_dir.filePath(QStringLiteral("holiday")));
    QImage other(8, 8, QImage::Format_RGB32);
    ASSERT_TRUE(other.save(m_dir.filePath(QStringLiteral("other.jpg"))));
    const ShelfItem photo2 = fileItem(m_dir.filePath(QStringLiteral("other.jpg")));
    const ShelfItem album = fileItem(folder(QStringLiteral("album")));
    const ShelfItem text = textItem(QStringLiteral("hello"));
    const ShelfItem link = linkItem("https://example.org/page");
    const QString gonePath = file(QStringLiteral("gone.txt"));
    const ShelfItem gone = fileItem(gonePath);
    ASSERT_TRUE(QFile::remove(gonePath));
    m_shelf.setItems({notes, photo, photo2, album, text, link, gone});

    const QString fileMenu = QStringLiteral("Open|Open With ()|Show in File Manager|Quick Look|-|Share…");
    struct Case {
        const char *name;
        QList<ShelfItem> selected;
        bool alt;
        QString entries;
    } cases[] = {
        {"one file", {notes}, false, fileMenu + "|Compress|Rename|Copy|-|Remove"},
        {"one file, Alt", {notes}, true, fileMenu + "|Compress|Rename|Copy Path|-|Remove"},
        {"one picture", {photo}, false,
         fileMenu + "|-|Image Actions (Remove Background|Convert Image…|Create PDF)|-|Compress|Rename|Copy|-|Remove"},
        {"a picture and a file", {notes, photo}, false,
         fileMenu + "|-|Image Actions (Remove Background|Convert Image…|Create PDF)|-|Compress|Copy|-|Remove"},
        {"two pictures", {photo, photo2}, true,
         fileMenu + "|-|Image Actions (Create PDF)|-|Compress|Copy Path|-|Remove"},
        {"a folder", {album}, false, "Show in File Manager|Quick Look|-|Share…|Compress|Rename|Copy|-|Remove"},
        {"a text", {text}, false, "-|Share…|Copy|-|Remove"},
        {"a text, Alt: nothing to copy as a path", {text}, true, "-|Share…|Copy|-|Remove"},
        {"a link", {link}, false, "Open|Open With ()|Quick Look|-|Share…|Copy|-|Remove"},
        {"a file, a link and a text, Alt", {notes, text, link}, true, fileMenu + "|Compress|Copy Path|-|Remove"},
        {"a file that is gone", {gone}, false, "-|Share…|Rename|Copy|-|Remove"},
    };

    const auto describe = [](const QMenu &menu, const auto &self) -> QString {
        QStringList shown;
        for (const QAction *action : menu.actions()) {
            if (!action->isVisible())
                continue;
            if (action->isSeparator()) {
                shown.append(QStringLiteral("-"));
                continue;
            }
            QString text = action->text() + (action->isEnabled() ? QString() : QStringLiteral(" [off]"));
            if (action->menu())
                text += QStringLiteral(" (") + self(*action->menu(), self) + u')';
            shown.append(text);
        }
        return shown.join(u'|');
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        select(c.selected);
        const auto menu = menuFor(c.selected.first());
        menu->setAlternatesShown(c.alt);
        EXPECT_EQ(describe(*menu, describe), c.entries);
    }
}

// Alt pressed and released while the menu is open swaps the alternates in and out, and the
// menu stays open.
TEST_F(ShelfItemFileActionsTest, AltKeySwapsAlternatesInTheOpenMenu)
{
    const ShelfItem notes = fileItem(file(QStringLiteral("notes.txt")));
    m_shelf.setItems({notes});
    select({notes});
    const auto menu = menuFor(notes);
    menu->popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.get()));

    QTest::keyPress(menu.get(), Qt::Key_Alt, Qt::AltModifier);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_NE(entry(*menu, QStringLiteral("Copy Path")), nullptr);
    EXPECT_EQ(entry(*menu, QStringLiteral("Copy")), nullptr);
    QTest::keyRelease(menu.get(), Qt::Key_Alt);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_NE(entry(*menu, QStringLiteral("Copy")), nullptr);
    EXPECT_EQ(entry(*menu, QStringLiteral("Copy Path")), nullptr);
}

// With a submenu open, Alt reaches that submenu (keys go to the topmost popup): it still
// swaps the alternates of the menu, and the submenu stays open.
TEST_F(ShelfItemFileActionsTest, AltKeySwapsAlternatesWhileASubmenuIsOpen)
{
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(m_dir.filePath(QStringLiteral("photo.png"))));
    const ShelfItem photo = fileItem(m_dir.filePath(QStringLiteral("photo.png")));
    m_shelf.setItems({photo});
    select({photo});
    const auto menu = menuFor(photo);
    menu->popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.get()));
    QAction *images = entry(*menu, QStringLiteral("Image Actions"));
    ASSERT_NE(images, nullptr);
    menu->setActiveAction(images);
    QTest::keyClick(menu->windowHandle(), Qt::Key_Right);
    QMenu *submenu = images->menu();
    ASSERT_TRUE(pumpEventsUntil([&] { return QApplication::activePopupWidget() == submenu; }, kGenerousWaitMs, DeferredDeletes::run));

    // Sent as the window system sends it: to the window that has the keyboard.
    QTest::keyPress(menu->windowHandle(), Qt::Key_Alt, Qt::AltModifier);
    EXPECT_TRUE(submenu->isVisible());
    EXPECT_NE(entry(*menu, QStringLiteral("Copy Path")), nullptr);
    EXPECT_EQ(entry(*menu, QStringLiteral("Copy")), nullptr);
    QTest::keyRelease(menu->windowHandle(), Qt::Key_Alt);
    EXPECT_TRUE(submenu->isVisible());
    EXPECT_NE(entry(*menu, QStringLiteral("Copy")), nullptr);
    EXPECT_EQ(entry(*menu, QStringLiteral("Copy Path")), nullptr);
}

// Copy and Copy Path, chosen in the menu, read back from the clipboard in every format.
TEST_F(ShelfItemFileActionsTest, CopyAndCopyPathFillTheClipboard)
{
    const QString a = file(QStringLiteral("one/a report.txt"));
    const QString b = file(QStringLiteral("two/b.txt"));
    const ShelfItem fileA = fileItem(a), fileB = fileItem(b);
    const ShelfItem text = textItem(QStringLiteral("  hello \n"));
    const ShelfItem link = linkItem("https://example.org/a?b=1");
    const QString gonePath = file(QStringLiteral("gone.txt"));
    const ShelfItem gone = fileItem(gonePath);
    ASSERT_TRUE(QFile::remove(gonePath));
    m_shelf.setItems({fileA, text, fileB, link, gone});
    const QByteArray uriA = QUrl::fromLocalFile(a).toEncoded(), uriB = QUrl::fromLocalFile(b).toEncoded();
    ASSERT_TRUE(uriA.contains("%20"));

    struct Case {
        const char *name;
        QList<ShelfItem> selected;
        const char *entry;
        // format -> content; empty: the clipboard holds nothing.
        QMap<QString, QByteArray> formats;
    } cases[] = {
        {"files and a text: only the files", {fileA, text, fileB}, "Copy",
         {{"text/uri-list", uriA + "\r\n" + uriB + "\r\n"},
          {"x-special/gnome-copied-files", "copy\n" + uriA + "\n" + uriB},
          {"text/plain", (a + "\n" + b).toUtf8()}}},
        {"a text and a link: their titles, the link without its scheme", {text, link}, "Copy",
         {{"text/plain", "hello\nexample.org/a?b=1"}}},
        {"a gone file is no file", {text, gone}, "Copy", {{"text/plain", "hello\n"}}},
        {"paths, one a line, none after the last", {fileA, link, fileB}, "Copy Path", {{"text/plain", (a + "\n" + b).toUtf8()}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        select(c.selected);
        const auto menu = menuFor(c.selected.first());
        menu->setAlternatesShown(QByteArray(c.entry) == "Copy Path");
        QAction *action = entry(*menu, QString::fromUtf8(c.entry));
        ASSERT_NE(action, nullptr);
        action->trigger();

        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(data, nullptr);
        QMap<QString, QByteArray> formats;
        for (const QString &format : data->formats())
            formats.insert(format, data->data(format));
        EXPECT_EQ(formats, c.formats);
    }

    // Copy Path with no file, and Copy with nothing selected.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    select({text});
    m_actions.copyPath();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    m_selection.clear();
    m_actions.copy();
    const QMimeData *emptied = QGuiApplication::clipboard()->mimeData();
    EXPECT_TRUE(!emptied || emptied->formats().isEmpty());
}

// A double click opens files and links in their default applications and puts texts on the
// clipboard; Show in File Manager asks the file manager on the bus for the files, and opens
// their folders when no file manager answers.
TEST_F(ShelfItemFileActionsTest, OpenAndShowInFileManager)
{
    const QString a = file(QStringLiteral("one/a.txt")), b = file(QStringLiteral("two/b.txt")), c = file(QStringLiteral("one/c.txt"));
    const ShelfItem fileA = fileItem(a), fileB = fileItem(b), fileC = fileItem(c);
    const ShelfItem text = textItem(QStringLiteral("first")), text2 = textItem(QStringLiteral("last"));
    const ShelfItem link = linkItem("https://example.org/");
    m_shelf.setItems({text, fileA, link, text2, fileB, fileC});

    select({text, fileA, link, text2});
    // A double click on a tile of the selection, as the tiles are handed these actions.
    ShelfItemView tile(fileA, {.items = services(), .actions = &m_actions});
    QTest::mouseDClick(tile.clickSurface(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("last"));
    ASSERT_TRUE(pumpEventsUntil([&] { return m_opener.opened.size() == 2; }, 120'000));
    EXPECT_EQ(m_opener.opened, (QList<QUrl>{QUrl(QStringLiteral("https://example.org/")), QUrl::fromLocalFile(a)}));

    // No file manager: the folders, each once.
    m_opener.opened.clear();
    select({fileA, text, fileB, fileC});
    m_actions.showInFileManager();
    ASSERT_TRUE(pumpEventsUntil([&] { return m_opener.opened.size() == 2; }, 120'000));
    EXPECT_EQ(m_opener.opened, (QList<QUrl>{QUrl::fromLocalFile(QFileInfo(a).absolutePath()),
                                           QUrl::fromLocalFile(QFileInfo(b).absolutePath())}));

    DBusDaemon bus;
    ASSERT_TRUE(bus.isRunning()) << bus.errorString().toStdString();
    QDBusConnection managerSide = bus.connect(QStringLiteral("file manager"));
    QObject manager;
    auto *adaptor = new FileManagerAdaptor(&manager);
    ASSERT_TRUE(managerSide.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager));
    ASSERT_TRUE(managerSide.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    pelmora::FreedesktopFileViewer viewer(m_opener, bus.connect(QStringLiteral("program")));
    ShelfItemFileActions actions(m_shelf, m_selection, viewer, m_opener, m_images);
    m_opener.opened.clear();
    actions.showInFileManager();
    ASSERT_TRUE(pumpEventsUntil([&] { return !adaptor->shown.isEmpty(); }, 120'000));
    EXPECT_EQ(adaptor->shown, (QList<QStringList>{{QString::fromUtf8(QUrl::fromLocalFile(a).toEncoded()),
                                                   QString::fromUtf8(QUrl::fromLocalFile(b).toEncoded()),
                                                   QString::fromUtf8(QUrl::fromLocalFile(c).toEncoded())}}));
    drainEventLoop();
    EXPECT_TRUE(m_opener.opened.isEmpty());
}

class RenameTest : public ShelfItemFileActionsTest {
protected:
    // Chooses Rename in the menu of `item` (selected alone) and answers its dialog with
    // `destination`. A move that fails leaves the dialog open, saying why: that text is
    // returned, and the dialog cancelled.
    QString rename(const ShelfItem &item, const QString &destination)
    {
        QString reason;
        renameInto(item, destination, reason);
        return reason;
    }
    void renameInto(const ShelfItem &item, const QString &destination, QString &reason)
    {
        select({item});
        const auto menu = menuFor(item);
        QAction *action = entry(*menu, QStringLiteral("Rename"));
        ASSERT_NE(action, nullptr);
        action->trigger();
        ASSERT_EQ(m_actions.renameDialogs().size(), 1);
        QFileDialog *dialog = m_actions.renameDialogs().first();
        dialog->selectFile(destination);
        QSignalSpy finished(&m_actions, &ShelfItemFileActions::renameFinished);
        static_cast<QDialog *>(dialog)->accept(); // the dialog's own checks run
        ASSERT_TRUE(finished.count() == 1 || finished.wait(120'000));
        if (finished.first().first().toBool()) {
            EXPECT_TRUE(m_actions.renameDialogs().isEmpty()) << "the dialog closes once the file has moved";
            return;
        }
        ASSERT_EQ(m_actions.renameDialogs(), QList<QFileDialog *>{dialog}) << "the dialog stays open";
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(dialog->isEnabled());
        const QLabel *shown = dialog->findChild<QLabel *>(QStringLiteral("renameFailure"));
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(shown->isVisible());
        reason = shown->text();
        dialog->reject();
        EXPECT_TRUE(m_actions.renameDialogs().isEmpty());
    }
    QString pathOf(const ShelfItem &item)
    {
        for (const ShelfItem &i : m_shelf.items())
            if (i.id == item.id)
                return BookmarkHelpers::resolve(*i.kind.bookmark()).value().path;
        return {};
    }
};

// The dialog opens in the file's folder with its name; the file moves where it is told, and
// its item follows it, keeping its identity and place.
TEST_F(RenameTest, MovesTheFileAndTheItemFollows)
{
    const QString a = file(QStringLiteral("docs/a.txt"), "A");
    const ShelfItem before = textItem(QStringLiteral("before"));
    const ShelfItem item = fileItem(a);
    m_shelf.setItems({before, item, textItem(QStringLiteral("after"))});
    select({item});
    const auto menu = menuFor(item);
    entry(*menu, QStringLiteral("Rename"))->trigger();
    ASSERT_EQ(m_actions.renameDialogs().size(), 1);
    QFileDialog *dialog = m_actions.renameDialogs().first();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Rename File"));
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QStringLiteral("Rename"));
    EXPECT_EQ(dialog->directory().absolutePath(), QFileInfo(a).absolutePath());
    EXPECT_EQ(dialog->selectedFiles(), QStringList{a});
    dialog->reject();
    EXPECT_TRUE(QFile::exists(a));

    DiagnosticsRecorder log;
    const QString moved = folder(QStringLiteral("elsewhere")) + QStringLiteral("/b.txt");
    rename(item, moved);
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_EQ(readFile(moved), "A");
    EXPECT_TRUE(log.contains(QStringLiteral("🔐 Rename: moving from %1 to %2").arg(a, moved)));
    ASSERT_EQ(m_shelf.items().size(), 3);
    EXPECT_EQ(m_shelf.items()[1].id, item.id);
    EXPECT_EQ(pathOf(item), moved);
}

// A rename never replaces: onto another file's name, or the file's own, both files stay as
// they were and the item is unchanged. Across file systems too, where the move is a copy.
TEST_F(RenameTest, NeverReplacesAnExistingFile)
{
    SmallDevice device;
    if (!device.mounted)
        GTEST_SKIP() << "mounting a tmpfs is refused here";
    writeFile(device.dir.filePath(QStringLiteral("taken.txt")), "other device");

    const QString a = file(QStringLiteral("a.txt"), "A"), b = file(QStringLiteral("b.txt"), "B");
    const ShelfItem item = fileItem(a);
    m_shelf.setItems({item});
    struct Case {
        const char *name;
        QString destination;
        QByteArray existing;
    } cases[] = {
        {"another file's name", b, "B"},
        {"its own name", a, "A"},
        {"a name taken on another file system", device.dir.filePath(QStringLiteral("taken.txt")), "other device"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DiagnosticsRecorder log;
        const QString reason = rename(item, c.destination);
        EXPECT_EQ(reason, QStringLiteral("“%1” already exists. Choose another name.").arg(QFileInfo(c.destination).fileName()));
        EXPECT_EQ(readFile(a), "A");
        EXPECT_EQ(readFile(c.destination), c.existing);
        EXPECT_TRUE(log.contains(QStringLiteral("❌ Failed to rename file: ")));
        EXPECT_EQ(m_shelf.items(), QList{item});
    }
}

// A name that is taken is the user's ordinary mistake: nothing about it is on by default,
// and the name field has the focus again, its name part chosen, so that what the user types
// next is the new name and Enter tries it.
TEST_F(RenameTest, AfterATakenNameTheNameFieldTakesTheNextTry)
{
    const QString a = file(QStringLiteral("a.txt"), "A"), b = file(QStringLiteral("b.txt"), "B");
    const ShelfItem item = fileItem(a);
    m_shelf.setItems({item});
    select({item});
    const auto menu = menuFor(item);
    entry(*menu, QStringLiteral("Rename"))->trigger();
    ASSERT_EQ(m_actions.renameDialogs().size(), 1);
    QFileDialog *dialog = m_actions.renameDialogs().first();
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    DiagnosticsRecorder log;
    QSignalSpy finished(&m_actions, &ShelfItemFileActions::renameFinished);
    dialog->selectFile(b);
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(finished.count() == 1 || finished.wait(120'000));
    EXPECT_FALSE(finished.takeFirst().first().toBool());
    EXPECT_TRUE(log.shown.isEmpty()) << log.shown.join(u'\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to rename file: "))) << "a routine line says why";
    ASSERT_EQ(dialog->focusWidget(), name);
    EXPECT_EQ(name->selectedText(), QStringLiteral("b"));

    QTest::keyClicks(dialog->focusWidget(), QStringLiteral("c"));
    QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(finished.count() == 1 || finished.wait(120'000));
    EXPECT_TRUE(finished.first().first().toBool());
    EXPECT_EQ(readFile(b), "B");
    const QString c = QFileInfo(a).absolutePath() + QStringLiteral("/c.txt");
    EXPECT_EQ(readFile(c), "A");
    EXPECT_EQ(pathOf(item), c);
    EXPECT_TRUE(m_actions.renameDialogs().isEmpty());
}

// Onto another file system a file or a folder (with a link inside) is copied, then the
// original removed; a copy that does not fit removes itself and leaves the original.
TEST_F(RenameTest, MovesAcrossFileSystems)
{
    SmallDevice device;
    if (!device.mounted)
        GTEST_SKIP() << "mounting a tmpfs is refused here";

    const QString small = file(QStringLiteral("small.txt"), "small");
    ASSERT_EQ(::chmod(QFile::encodeName(small).constData(), 0640), 0);
    const QString photos = folder(QStringLiteral("photos"));
    file(QStringLiteral("photos/sub/a.txt"), "a");
    ASSERT_EQ(::symlink("sub/a.txt", QFile::encodeName(photos + QStringLiteral("/latest")).constData()), 0);
    const QString big = file(QStringLiteral("big.bin"), QByteArray(100 * 1024, 'b'));
    const ShelfItem smallItem = fileItem(small), photosItem = fileItem(photos), bigItem = fileItem(big);
    m_shelf.setItems({smallItem, photosItem, bigItem});

    const QString smallThere = device.dir.filePath(QStringLiteral("renamed.txt"));
    rename(smallItem, smallThere);
    EXPECT_FALSE(exists(small));
    EXPECT_EQ(readFile(smallThere), "small");
    EXPECT_EQ(modeOf(smallThere), mode_t(0640));
    EXPECT_EQ(pathOf(smallItem), smallThere);

    const QString photosThere = device.dir.filePath(QStringLiteral("pictures"));
    rename(photosItem, photosThere);
    EXPECT_FALSE(exists(photos));
    EXPECT_EQ(readFile(photosThere + QStringLiteral("/sub/a.txt")), "a");
    EXPECT_EQ(QFileInfo(photosThere + QStringLiteral("/latest")).symLinkTarget(), photosThere + QStringLiteral("/sub/a.txt"));
    EXPECT_EQ(pathOf(photosItem), photosThere);

    DiagnosticsRecorder log;
    const QString bigThere = device.dir.filePath(QStringLiteral("big.bin"));
    EXPECT_TRUE(rename(bigItem, bigThere).startsWith(QStringLiteral("The file could not be renamed: ")));
    EXPECT_EQ(readFile(big), QByteArray(100 * 1024, 'b'));
    EXPECT_FALSE(exists(bigThere));
    EXPECT_TRUE(log.contains(QStringLiteral("❌ Failed to rename file: ")));
    EXPECT_EQ(pathOf(bigItem), big);
}

// Compress adds one archive to the end of the shelf as a temporary file: a file's archive is
// named after it, a folder's holds the folder, several items make Archive.zip. Texts and
// links are left out, and with nothing but them nothing happens.
TEST_F(ShelfItemFileActionsTest, CompressAddsTheArchive)
{
    const ShelfItem photo = fileItem(file(QStringLiteral("photo.jpg"), "jpeg bytes"));
    const ShelfItem notes = fileItem(file(QStringLiteral("notes.txt"), "notes"));
    file(QStringLiteral("album/a.txt")), file(QStringLiteral("album/sub/b.txt"));
    const ShelfItem album = fileItem(m_dir.filePath(QStringLiteral("album")));
    const ShelfItem text = textItem(QStringLiteral("text")), link = linkItem("https://example.org/");
    m_shelf.setItems({photo, text, album, link, notes});

    struct Case {
        const char *name;
        QList<ShelfItem> selected;
        QString archive;
        QStringList entries;
    } cases[] = {
        {"one file", {photo}, "photo.jpg.zip", {"photo.jpg"}},
        {"a folder", {album}, "album.zip", {"album/", "album/a.txt", "album/sub/", "album/sub/b.txt"}},
        {"several, with a text and a link", {photo, text, link, notes}, "Archive.zip", {"notes.txt", "photo.jpg"}},
        {"the same file again: a second archive", {photo}, "photo.jpg.zip", {"photo.jpg"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<ShelfItem> before = m_shelf.items();
        select(c.selected);
        const auto menu = menuFor(c.selected.first());
        QSignalSpy finished(&m_actions, &ShelfItemFileActions::compressFinished);
        entry(*menu, QStringLiteral("Compress"))->trigger();
        ASSERT_TRUE(finished.wait(120'000));

        ASSERT_EQ(m_shelf.items().size(), before.size() + 1);
        EXPECT_EQ(m_shelf.items().mid(0, before.size()), before);
        const ShelfItem added = m_shelf.items().last();
        EXPECT_TRUE(added.isTemporary);
        const QString archive = BookmarkHelpers::resolve(*added.kind.bookmark()).value().path;
        EXPECT_EQ(archive, finished.first().first().toString());
        EXPECT_EQ(QFileInfo(archive).fileName(), c.archive);
        EXPECT_EQ(entriesOf(archive), c.entries);
    }

    const QList<ShelfItem> before = m_shelf.items();
    QSignalSpy finished(&m_actions, &ShelfItemFileActions::compressFinished);
    select({text, link});
    m_actions.compress();
    drainWorkAndEventLoop();
    EXPECT_TRUE(finished.isEmpty());
    EXPECT_EQ(m_shelf.items(), before);
}

// The message boxes shown now.
QList<QMessageBox *> shownAlerts()
{
    QList<QMessageBox *> boxes;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
            boxes.append(box);
    return boxes;
}

// A pipe or a socket alone gives no archive, which zip and the program's own lines pass over
// in silence: the user is told why nothing came.
TEST_F(ShelfItemFileActionsTest, CompressOfNothingButPipesSaysSo)
{
    const auto alerts = shownAlerts;
    const QString pipe = m_dir.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const ShelfItem pipeItem = fileItem(pipe);
    m_shelf.setItems({pipeItem});

    select({pipeItem});
    QSignalSpy finished(&m_actions, &ShelfItemFileActions::compressFinished);
    m_actions.compress();
    ASSERT_TRUE(finished.wait(120'000));
    EXPECT_EQ(finished.first().first().toString(), QString());
    EXPECT_EQ(m_shelf.items(), QList<ShelfItem>{pipeItem});
    const QList<QMessageBox *> shown = alerts();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first()->text(), QStringLiteral("Nothing to Compress"));
    EXPECT_EQ(shown.first()->informativeText(), QStringLiteral("Pipes and sockets hold no contents that an archive could keep."));
    qDeleteAll(shown);
}

// An archive that cannot be made is said where the user looks, not only in the log: here the
// program's temporary folder is taken by a file.
TEST_F(ShelfItemFileActionsTest, CompressThatFailsSaysSo)
{
    const QString notes = m_dir.filePath(QStringLiteral("notes.txt"));
    writeFile(notes, "notes");
    const ShelfItem item = fileItem(notes);
    m_shelf.setItems({item});
    select({item});
    QTemporaryDir taken;
    writeFile(taken.filePath(QStringLiteral("pelmora-island-") + QString::number(::getuid())), "not a folder");
    ScopedEnvironmentVariable tmpdir{"TMPDIR", QFile::encodeName(taken.path())};
    QSignalSpy finished(&m_actions, &ShelfItemFileActions::compressFinished);
    m_actions.compress();
    ASSERT_TRUE(finished.wait(120'000));
    EXPECT_EQ(finished.first().first().toString(), QString());
    EXPECT_EQ(m_shelf.items(), QList<ShelfItem>{item});
    const QList<QMessageBox *> shown = shownAlerts();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first()->text(), QStringLiteral("Could Not Compress"));
    EXPECT_EQ(shown.first()->informativeText(), QStringLiteral("The archive could not be made; nothing was added to the shelf."));
    qDeleteAll(shown);
}

// A file whose name is not UTF-8 (a Latin-1 disk, an old archive) is shelved from a drop,
// copied, compressed alone and with another file, and its archive removed with its item,
// each time by its own bytes.
TEST_F(ShelfItemFileActionsTest, ANameThatIsNotUtf8KeepsItsBytesThroughTheActions)
{
    const QByteArray folderBytes = QFile::encodeName(m_dir.path()) + "/Fotos\xe9";
    const QByteArray fileBytes = folderBytes + "/a\xff.txt";
    ASSERT_EQ(::mkdir(folderBytes.constData(), 0700), 0);
    const int fd = ::open(fileBytes.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "latin", 5), 5);
    ::close(fd);
    // The archive's entry names as bytes, read through a link of a plain name.
    const auto rawEntries = [this](const QString &archive) {
        const QByteArray listed = QFile::encodeName(m_dir.filePath(QStringLiteral("listed.zip")));
        ::unlink(listed.constData());
        EXPECT_EQ(::symlink(pelmora::nativePath(archive).constData(), listed.constData()), 0);
        QProcess unzip;
        unzip.start(QStringLiteral("/usr/bin/unzip"), {QStringLiteral("-Z1"), QFile::decodeName(listed)});
        EXPECT_TRUE(unzip.waitForFinished(120'000));
        QList<QByteArray> entries = unzip.readAllStandardOutput().split('\n');
        entries.removeAll(QByteArray());
        std::sort(entries.begin(), entries.end());
        return entries;
    };

    // Dropped as another program offers it: a percent-encoded file URL.
    QMimeData drop;
    drop.setData(QStringLiteral("text/uri-list"), "file://" + fileBytes.toPercentEncoding("/") + "\r\n");
    const QList<ShelfItem> imported = ShelfDropImporter::importItems(itemProvidersFromMimeData(drop, nullptr));
    ASSERT_EQ(imported.size(), 1);
    const ShelfItem latin = imported.first();
    const auto resolved = BookmarkHelpers::resolve(*latin.kind.bookmark());
    ASSERT_TRUE(resolved);
    EXPECT_EQ(pelmora::nativePath(resolved->path), fileBytes);
    // As the shelf stores it.
    EXPECT_EQ(ShelfItem::fromJson(QJsonDocument::fromJson(ShelfPersistenceService::encode({latin})).array().at(0).toObject()), latin);

    const ShelfItem notes = fileItem(file(QStringLiteral("notes.txt"), "notes"));
    m_shelf.setItems({latin, notes});

    select({latin});
    m_actions.copy();
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("text/uri-list")).contains("/Fotos%E9/a%FF.txt"));

    struct Case {
        const char *name;
        QList<ShelfItem> selected;
        QByteArray archive;
        QList<QByteArray> entries;
    } cases[] = {
        {"alone", {latin}, "a\xff.txt.zip", {"a\xff.txt"}},
        {"with another file", {latin, notes}, "Archive.zip", {"a\xff.txt", "notes.txt"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        select(c.selected);
        QSignalSpy finished(&m_actions, &ShelfItemFileActions::compressFinished);
        m_actions.compress();
        ASSERT_TRUE(finished.wait(120'000));
        const ShelfItem added = m_shelf.items().last();
        ASSERT_TRUE(added.isTemporary);
        const QString archive = BookmarkHelpers::resolve(*added.kind.bookmark()).value().path;
        EXPECT_TRUE(pelmora::nativePath(archive).endsWith('/' + c.archive));
        EXPECT_EQ(rawEntries(archive), c.entries);

        // Removing the archive's item deletes the archive and its folder.
        select({added});
        m_actions.remove();
        struct stat st {};
        EXPECT_NE(::lstat(pelmora::nativePath(archive).constData(), &st), 0);
        EXPECT_NE(::lstat(pelmora::nativePath(QFileInfo(archive).path()).constData(), &st), 0);
    }
}

// Open hands the desktop's opener, xdg-open as found on PATH, each file by the bytes its
// name has on the disk; Show in File Manager asks the file manager for the same bytes.
TEST_F(ShelfItemFileActionsTest, OpenAndShowHandOverTheBytesOfEachName)
{
    DBusDaemon bus;
    ASSERT_TRUE(bus.isRunning()) << bus.errorString().toStdString();
    QDBusConnection managerSide = bus.connect(QStringLiteral("file manager"));
    QObject manager;
    auto *adaptor = new FileManagerAdaptor(&manager);
    ASSERT_TRUE(managerSide.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager));
    ASSERT_TRUE(managerSide.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    const RecordingTool xdgOpen(QStringLiteral("xdg-open"));
    pelmora::DesktopUrlOpener opener;
    pelmora::FreedesktopFileViewer viewer(opener, bus.connect(QStringLiteral("program")));
    ShelfItemFileActions actions(m_shelf, m_selection, viewer, opener, m_images);

    for (const ForeignName &name : foreignNames()) {
        SCOPED_TRACE(name.what);
        const ShelfItem item = fileItem(writeNamedFile(m_dir.path(), name.name + ".txt", "words"));
        m_shelf.setItems({item});
        select({item});
        xdgOpen.forget();
        actions.open();
        ASSERT_TRUE(pumpEventsUntil([&] { return xdgOpen.ran() && opener.findChildren<QObject *>().isEmpty(); },
                                    120'000));
        const QByteArray bytes = pelmora::nativePath(m_dir.path()) + '/' + name.name + ".txt";
        EXPECT_EQ(xdgOpen.arguments(), bytes + '\0');

        adaptor->shown.clear();
        actions.showInFileManager();
        ASSERT_TRUE(pumpEventsUntil([&] { return !adaptor->shown.isEmpty(); }, 120'000));
        EXPECT_EQ(adaptor->shown, QList<QStringList>{{QString::fromLatin1("file://" + bytes.toPercentEncoding("/"))}});
    }
}

// What another program reads from the X11 clipboard after Copy Path and Copy: the plain text
// holds the paths in their bytes, one a line (Qt answers UTF8_STRING with the same bytes);
// the URI list percent-encodes them.
TEST_F(ShelfItemFileActionsTest, CopiedPathsKeepTheirBytesOnTheX11Clipboard)
{
    if (!isXcbTestChild()) {
        expectTheTestPassesOnXvfb();
        return;
    }
    // xclip, the reader: it asks for one target while this process serves the selection.
    const auto clipboard = [](const char *target) {
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                              QStringLiteral("-o"), QStringLiteral("-t"), QString::fromLatin1(target)});
        EXPECT_TRUE(pumpEventsUntil([&] { return xclip.state() == QProcess::NotRunning; }, 120'000));
        EXPECT_EQ(xclip.exitCode(), 0) << target << ": " << xclip.readAllStandardError().toStdString();
        return xclip.readAllStandardOutput();
    };
    QList<ShelfItem> items;
    QList<QByteArray> paths;
    for (const ForeignName &name : foreignNames()) {
        items.append(fileItem(writeNamedFile(m_dir.path(), name.name + ".txt", "words")));
        paths.append(pelmora::nativePath(m_dir.path()) + '/' + name.name + ".txt");
    }
    m_shelf.setItems(items);
    select(items);
    const QByteArray lines = paths.join('\n');

    m_actions.copyPath();
    EXPECT_EQ(clipboard("text/plain"), lines);
    EXPECT_EQ(clipboard("UTF8_STRING"), lines);

    m_actions.copy();
    EXPECT_EQ(clipboard("text/plain"), lines);
    QList<QByteArray> listed;
    for (const QByteArray &uri : clipboard("text/uri-list").split('\n')) {
        if (uri.trimmed().isEmpty())
            continue;
        EXPECT_TRUE(uri.trimmed().startsWith("file:///")) << uri.toStdString();
        listed.append(QByteArray::fromPercentEncoding(uri.trimmed().mid(int(qstrlen("file://")))));
    }
    EXPECT_EQ(listed, paths);
}

// Copy Path takes the clipboard in a process that has read no X event since another program
// took it (the instance it replaced at a restart, say): another program reads the path back.
TEST_F(ShelfItemFileActionsTest, CopyPathTakesTheClipboardThatAnotherProgramTookSinceTheLastEvent)
{
    if (!isXcbTestChild()) {
        expectTheTestPassesOnXvfb();
        return;
    }
    // This process has read X events with times: those of its window's properties.
    QWidget shown;
    shown.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
    drainEventLoop();

    xcb_connection_t *c = pelmora::x11::openConnection(qEnvironmentVariable("DISPLAY"));
    ASSERT_NE(c, nullptr);
    auto disconnect = qScopeGuard([&] { xcb_disconnect(c); });
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_window_t other = xcb_generate_id(c);
    const uint32_t propertyChanges = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, other, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &propertyChanges);
    const QList<xcb_atom_t> atoms = pelmora::x11::internAtoms(c, std::array{"CLIPBOARD", "_PELMORA_TEST_TIME"});
    // The server's time now, as a property change on the other program's window tells it.
    const auto serverTime = [&] {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, other, atoms[1], XCB_ATOM_INTEGER, 32, 0, nullptr);
        xcb_flush(c);
        while (xcb_generic_event_t *event = xcb_wait_for_event(c)) {
            const bool property = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
            const xcb_timestamp_t time = property ? reinterpret_cast<xcb_property_notify_event_t *>(event)->time : 0;
            std::free(event);
            if (property)
                return time;
        }
        return xcb_timestamp_t(0);
    };
    // The other program takes the clipboard later than anything this process has read.
    const xcb_timestamp_t read = serverTime();
    xcb_timestamp_t later = read;
    while (later == read)
        later = serverTime();
    xcb_set_selection_owner(c, other, atoms[0], later);
    const auto owner = [&] {
        const auto reply = pelmora::x11::take(c, &xcb_get_selection_owner_reply, xcb_get_selection_owner(c, atoms[0]));
        return reply ? reply->owner : xcb_window_t(XCB_NONE);
    };
    ASSERT_EQ(owner(), other);

    const QString path = file(QStringLiteral("after a restart.txt"));
    const ShelfItem item = fileItem(path);
    m_shelf.setItems({item});
    select({item});
    m_actions.copyPath();
    EXPECT_NE(owner(), other);
    // The other program goes: whatever xclip reads now, this process answers.
    disconnect.dismiss();
    xcb_disconnect(c);

    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")});
    ASSERT_TRUE(pumpEventsUntil([&] { return xclip.state() == QProcess::NotRunning; }, 120'000));
    EXPECT_EQ(xclip.exitCode(), 0) << xclip.readAllStandardError().toStdString();
    EXPECT_EQ(xclip.readAllStandardOutput(), pelmora::nativePath(path));
}

// Remove takes the selected items off the shelf; a temporary file goes with its item, any
// other file stays.
TEST_F(ShelfItemFileActionsTest, RemoveDeletesOnlyTemporaryFiles)
{
    const auto temporary = TemporaryFileStorageService::writeTempFile(TempFileType::text(QStringLiteral("made here")));
    ASSERT_TRUE(temporary);
    const QString own = file(QStringLiteral("own.txt"));
    const ShelfItem temporaryItem = fileItem(*temporary, true), ownItem = fileItem(own), kept = textItem(QStringLiteral("kept"));
    m_shelf.setItems({temporaryItem, kept, ownItem});
    select({temporaryItem, ownItem});
    const auto menu = menuFor(ownItem);
    entry(*menu, QStringLiteral("Remove"))->trigger();
    EXPECT_EQ(m_shelf.items(), QList{kept});
    EXPECT_FALSE(exists(*temporary));
    EXPECT_TRUE(exists(own));
}

} // namespace ShelfItemFileActionsTests

#include "ShelfItemFileActionsTest.moc"
