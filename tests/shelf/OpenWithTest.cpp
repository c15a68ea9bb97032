// "Open With" against the real GIO module and desktop entries in fixture XDG folders, whose
// Exec lines record the arguments they were started with. GIO reads the XDG folders once per
// process, so each case runs in a child process of its own with the fixture's environment.
#include "shelf/views/OpenWith.h"

#include "ShelfStoreTestSupport.h"
#include "platform/Applications.h"
#include "platform/DesktopUrlOpener.h"
#include "platform/NativePath.h"
#include "shelf/files/BookmarkHelpers.h"
#include "shelf/images/ImageProcessingService.h"
#include "shelf/views/ShelfItemFileActions.h"
#include "shelf/views/ShelfItemMenu.h"
#include "shelf/views/ShelfItemViewModel.h"
#include "shelf/items/ShelfPersistenceService.h"
#include "shelf/items/ShelfSelectionModel.h"
#include "shelf/model/ShelfStateViewModel.h"
#include "platform/linux/FreedesktopFileViewer.h"
#include "tests/support/ChildTestRun.h"
#include "tests/support/DiagnosticsRecorder.h"
#include "tests/support/ForeignNames.h"
#include "tests/support/RecordingTool.h"
#include "tests/support/Watchdog.h"
#include "tests/support/PumpEvents.h"
#include "tests/support/RecordingUrlOpener.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace OpenWithTests {

using namespace shelftest;

constexpr const char *kFixtureVariable = "PELMORA_OPEN_WITH_FIXTURE";

// The fixture: XDG folders holding a few applications and the user's default for text.
// Every application records its arguments in <root>/launched/<name>.
void makeFixture(const QString &root)
{
    QDir().mkpath(root + QStringLiteral("/data/applications/kde"));
    QDir().mkpath(root + QStringLiteral("/system"));
    // The MIME database is the system's; the applications are only the fixture's.
    QFile::link(QStringLiteral("/usr/share/mime"), root + QStringLiteral("/system/mime"));
    QDir().mkpath(root + QStringLiteral("/config"));
    QDir().mkpath(root + QStringLiteral("/launched"));
    const QString recorder = root + QStringLiteral("/record");
    writeFile(recorder, QStringLiteral("#!/bin/sh\nname=$1\nshift\nprintf '%s\\n' \"$@\" > \"%1/launched/$name.tmp\"\n"
                                       "mv \"%1/launched/$name.tmp\" \"%1/launched/$name\"\n")
                            .arg(root)
                            .toUtf8());
    QFile::setPermissions(recorder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const auto entry = [&](const QString &file, const char *name, const char *types, const char *code) {
        writeFile(root + QStringLiteral("/data/applications/") + file,
                  QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nIcon=text-editor\nExec=%2 %3 %4\n"
                                 "MimeType=%5\n")
                      .arg(QLatin1String(name), recorder, QFileInfo(file).baseName(), QLatin1String(code),
                           QLatin1String(types))
                      .toUtf8());
    };
    entry(QStringLiteral("writer.desktop"), "Writer", "text/plain;", "%F");
    entry(QStringLiteral("reader.desktop"), "Reader", "text/plain;application/pdf;", "%F");
    entry(QStringLiteral("painter.desktop"), "Painter", "image/png;", "%F");
    entry(QStringLiteral("browser.desktop"), "Browser", "x-scheme-handler/https;text/html;", "%U");
    // An entry in a subfolder: its id carries the folder.
    entry(QStringLiteral("kde/notes.desktop"), "Notes", "text/markdown;", "%F");
    // GIO finds applications by type through the cache that package installs refresh.
    EXPECT_EQ(QProcess::execute(QStringLiteral("update-desktop-database"), {root + QStringLiteral("/data/applications")}), 0);
    writeFile(root + QStringLiteral("/config/mimeapps.list"),
              "[Default Applications]\ntext/plain=reader.desktop\n");
}

QProcessEnvironment fixtureEnvironment(const QString &root)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_DATA_DIRS"), root + QStringLiteral("/system"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), root + QStringLiteral("/system"));
    env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("X-Test"));
    env.insert(QString::fromLatin1(kFixtureVariable), root);
    return env;
}

QStringList launchedWith(const QString &root, const QString &application)
{
    const QString path = root + QStringLiteral("/launched/") + application;
    // The application is a real process started by GIO: wait for its record.
    if (!pumpEventsUntil([&] { return QFileInfo::exists(path); }, 120'000, DeferredDeletes::run))
        return {QStringLiteral("<not launched>")};
    return QString::fromUtf8(readFile(path)).split(u'\n', Qt::SkipEmptyParts);
}

QString titles(const QMenu &menu)
{
    QStringList shown;
    for (const QAction *action : menu.actions())
        shown.append(action->isSeparator() ? QStringLiteral("-")
                                           : action->text() + (action->isEnabled() ? QString() : QStringLiteral(" [off]")));
    return shown.join(u'|');
}

class OpenWithTest : public ::testing::Test {
protected:
    // True in the child, where the case runs; the parent runs the child and passes on its result.
    // `more` adds to the fixture before the child starts.
    bool inChild(const std::function<void(const QString &root)> &more = {})
    {
        if (isEnvironmentTestChild()) {
            m_root = qEnvironmentVariable(kFixtureVariable);
            return true;
        }
        QTemporaryDir root;
        makeFixture(root.path());
        if (more) {
            more(root.path());
            EXPECT_EQ(QProcess::execute(QStringLiteral("update-desktop-database"),
                                        {root.path() + QStringLiteral("/data/applications")}),
                      0);
        }
        QString output;
        EXPECT_EQ(rerunCurrentTestWith(fixtureEnvironment(root.path()), &output), 0) << output.toStdString();
        return false;
    }

    QString file(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        writeFile(path, "some text");
        return path;
    }
    ShelfItem fileItem(const QString &path)
    {
        return {QUuid::createUuid(), ShelfItemKind::file(BookmarkHelpers::create(path).value()), false};
    }
    void select(const QList<ShelfItem> &items)
    {
        m_shelf.setItems(items);
        m_selection.clear();
        for (const ShelfItem &item : items)
            m_selection.toggle(item.id);
    }
    std::unique_ptr<ShelfItemMenu> menuFor(const ShelfItem &clicked)
    {
        m_tile = std::make_unique<ShelfItemViewModel>(clicked, ShelfItemServices{&m_shelf, &m_selection});
        return std::unique_ptr<ShelfItemMenu>(m_actions.buildContextMenu(*m_tile));
    }

    QString m_root;
    ForeignNamesFolder m_dir;
    ShelfPersistenceService m_store{m_dir.filePath(QStringLiteral("store"))};
    ShelfStateViewModel m_shelf{m_store};
    ShelfSelectionModel m_selection;
    std::unique_ptr<pelmora::Applications> m_applications =
        pelmora::loadDesktopApplications(QCoreApplication::applicationDirPath());
    OpenWithActions m_openWith{m_shelf, m_selection, *m_applications};
    RecordingUrlOpener m_opener;
    pelmora::FreedesktopFileViewer m_noFileManager{m_opener, QDBusConnection(QStringLiteral("no bus"))};
    const ImageProcessingService m_images{pelmora::loadImageToolkit(QCoreApplication::applicationDirPath())};
    ShelfItemFileActions m_actions{m_shelf, m_selection, m_noFileManager, m_opener, m_images};
    std::unique_ptr<ShelfItemViewModel> m_tile;

    void SetUp() override { m_actions.setOpenWith(&m_openWith); }
};

// The submenu for the typical items: the default first, marked, then the others; a type no
// application opens gets the disabled placeholder; a folder tile lists the applications of
// the other file while its own default is the folder's.
TEST_F(OpenWithTest, SubmenuListsTheDefaultFirstThenTheOthers)
{
    if (!inChild())
        return;
    const ShelfItem notes = fileItem(file(QStringLiteral("notes.txt")));
    const ShelfItem data = fileItem(file(QStringLiteral("data.bin")));
    writeFile(m_dir.filePath(QStringLiteral("data.bin")), QByteArray("\x00\x01\x02\xff", 4));
    const ShelfItem link{QUuid::createUuid(), ShelfItemKind::link(QUrl(QStringLiteral("https://example.org"))), false};
    QDir().mkpath(m_dir.filePath(QStringLiteral("album")));
    const ShelfItem album = fileItem(m_dir.filePath(QStringLiteral("album")));

    struct Case {
        const char *name;
        QList<ShelfItem> selected;
        ShelfItem clicked;
        QString entries;
    } cases[] = {
        {"a text file", {notes}, notes, "Reader (default)|-|Writer|-|Other…"},
        {"a link: its scheme's handlers", {link}, link, "Browser (default)|-|Other…"},
        {"nothing opens it", {data}, data, "未找到兼容应用 [off]|-|Other…"},
        {"a folder beside a file", {album, notes}, album, "Reader|Writer|-|Other…"},
    };
    for (const Case &c : cases) {
        select(c.selected);
        const std::unique_ptr<ShelfItemMenu> menu = menuFor(c.clicked);
        ASSERT_NE(menu->openWithMenu(), nullptr) << c.name;
        EXPECT_EQ(titles(*menu->openWithMenu()), c.entries) << c.name;
    }
}

// An entry's text/plain application with the given name and icon.
void writeEntry(const QString &root, const QString &file, const QByteArray &name, const QByteArray &icon)
{
    writeFile(root + QStringLiteral("/data/applications/") + file,
              "[Desktop Entry]\nType=Application\nName=" + name + "\nIcon=" + icon + "\nExec=true %F\nMimeType=text/plain;\n");
}

// Icons named by a path are read only when they are regular files: an application whose
// icon is a FIFO would hold the menu and the chooser, and the whole island, until something
// wrote to it. A picture file still gives the entry its icon.
TEST_F(OpenWithTest, AnIconThatIsAFifoNeverHoldsTheMenu)
{
    if (!inChild([](const QString &root) {
            ASSERT_EQ(::mkfifo(QFile::encodeName(root + QStringLiteral("/icon.fifo")).constData(), 0600), 0);
            QImage red(32, 32, QImage::Format_RGB32);
            red.fill(Qt::red);
            ASSERT_TRUE(red.save(root + QStringLiteral("/icon.png")));
            writeEntry(root, QStringLiteral("piped.desktop"), "Piped", QFile::encodeName(root + QStringLiteral("/icon.fifo")));
            writeEntry(root, QStringLiteral("pictured.desktop"), "Pictured", QFile::encodeName(root + QStringLiteral("/icon.png")));
        }))
        return;
    const QByteArray fifo = QFile::encodeName(m_root + QStringLiteral("/icon.fifo"));
    // Frees a GUI thread that waits in the FIFO's opens: writers come and go until it is done.
    std::atomic<bool> done = false;
    Watchdog watchdog(std::chrono::seconds(60), [fifo, &done] {
        while (!done) {
            if (const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0)
                ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    const ShelfItem notes = fileItem(file(QStringLiteral("notes.txt")));
    select({notes});
    const std::unique_ptr<ShelfItemMenu> menu = menuFor(notes);
    AppChooserDialog *chooser = m_openWith.showChooser(notes);
    done = true;
    watchdog.disarm();
    EXPECT_FALSE(watchdog.fired()) << "the GUI thread waited on the FIFO";
    ASSERT_NE(chooser, nullptr);
    chooser->close();
    ASSERT_NE(menu->openWithMenu(), nullptr);
    QAction *pictured = nullptr;
    QAction *piped = nullptr;
    for (QAction *action : menu->openWithMenu()->actions()) {
        if (action->text() == QLatin1String("Pictured"))
            pictured = action;
        if (action->text() == QLatin1String("Piped"))
            piped = action;
    }
    ASSERT_NE(piped, nullptr) << titles(*menu->openWithMenu()).toStdString();
    ASSERT_NE(pictured, nullptr);
    const QImage icon = pictured->icon().pixmap(QSize(16, 16)).toImage();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.pixelColor(icon.width() / 2, icon.height() / 2), QColor(Qt::red));
}

// However many applications open a type, and however long their names, the submenu stays
// within the screen: the default, a bounded list of the others with names cut to one short
// line, and "Other…", whose chooser holds them all.
TEST_F(OpenWithTest, TheSubmenuIsBoundedWhateverTheDesktopHolds)
{
    if (!inChild([](const QString &root) {
            for (int i = 0; i < 1500; ++i)
                writeEntry(root, QStringLiteral("many%1.desktop").arg(i), "Many " + QByteArray::number(i), "text-editor");
            writeEntry(root, QStringLiteral("long.desktop"), QByteArray(200'000, 'W'), "text-editor");
            writeFile(root + QStringLiteral("/config/mimeapps.list"), "[Default Applications]\ntext/plain=long.desktop\n");
        }))
        return;
    const ShelfItem notes = fileItem(file(QStringLiteral("notes.txt")));
    select({notes});
    const std::unique_ptr<ShelfItemMenu> menu = menuFor(notes);
    QMenu *openWith = menu->openWithMenu();
    ASSERT_NE(openWith, nullptr);
    const QList<QAction *> actions = openWith->actions();
    ASSERT_FALSE(actions.isEmpty());
    EXPECT_TRUE(actions.first()->text().startsWith(QStringLiteral("WWW"))) << actions.first()->text().left(40).toStdString();
    EXPECT_TRUE(actions.first()->text().endsWith(QStringLiteral("… (default)")));
    EXPECT_EQ(actions.last()->text(), QStringLiteral("Other…"));
    EXPECT_LE(actions.size(), 30) << titles(*openWith).toStdString();
    EXPECT_GT(actions.size(), 10);
    // Every name is one short line, the default's long one cut.
    const QFontMetrics metrics(openWith->font());
    for (QAction *action : actions)
        EXPECT_LE(metrics.horizontalAdvance(action->text()), 400) << action->text().left(40).toStdString();
    EXPECT_EQ(m_applications->applicationsForType(QStringLiteral("text/plain")).size(), 1503);
    openWith->popup(QPoint(0, 0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(openWith));
    EXPECT_LE(openWith->height(), openWith->screen()->availableGeometry().height());
    EXPECT_LE(openWith->width(), openWith->screen()->availableGeometry().width() * 3 / 4);
    openWith->hide();
}

// The island is dark on a light desktop: the tile's menu and its Open With submenu are
// drawn dark, the submenu included although it is a window of its own.
TEST_F(OpenWithTest, TheMenusAreDarkOnALightDesktop)
{
    if (!inChild())
        return;
    const ShelfItem notes = fileItem(file(QStringLiteral("notes.txt")));
    select({notes});
    const std::unique_ptr<ShelfItemMenu> menu = menuFor(notes);
    ASSERT_GT(QApplication::palette().color(QPalette::Window).lightness(), 128) << "the desktop here is light";
    const auto meanLightness = [](QWidget *popup) {
        const QImage image = popup->grab().toImage();
        qint64 sum = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                sum += QColor(image.pixel(x, y)).lightness();
        return image.isNull() ? 255 : int(sum / (qint64(image.width()) * image.height()));
    };
    menu->popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.get()));
    EXPECT_LT(meanLightness(menu.get()), 90);
    QMenu *openWith = menu->openWithMenu();
    ASSERT_NE(openWith, nullptr);
    openWith->popup(QPoint(200, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(openWith));
    EXPECT_LT(meanLightness(openWith), 90);
    openWith->hide();
    menu->hide();
}

// Choosing an application opens the selected files and links together in it; texts stay out.
TEST_F(OpenWithTest, ChosenApplicationOpensTheSelection)
{
    if (!inChild())
        return;
    const QString a = file(QStringLiteral("a.txt"));
    const QString b = file(QStringLiteral("b b.txt"));
    const QString c = file(QStringLiteral("c.txt"));
    const ShelfItem text{QUuid::createUuid(), ShelfItemKind::text(QStringLiteral("-rf /")), false};
    const ShelfItem first = fileItem(a);
    select({first, fileItem(b), text, fileItem(c)});
    const std::unique_ptr<ShelfItemMenu> menu = menuFor(first);
    QAction *writer = nullptr;
    for (QAction *action : menu->openWithMenu()->actions())
        if (action->text() == QLatin1String("Writer"))
            writer = action;
    ASSERT_NE(writer, nullptr);
    writer->trigger();
    EXPECT_EQ(launchedWith(m_root, QStringLiteral("writer")), (QStringList{a, b, c}));
}

// Files whose names are not UTF-8, and have no extension: the applications are those of
// their contents, and the chosen one gets each file by its bytes.
TEST_F(OpenWithTest, NamesThatAreNotUtf8OpenByTheirBytes)
{
    if (!inChild())
        return;
    QList<ShelfItem> items;
    QByteArray expected;
    for (const ForeignName &name : foreignNames()) {
        items.append(fileItem(writeNamedFile(m_dir.path(), name.name, "some text")));
        expected += pelmora::nativePath(m_dir.path()) + '/' + name.name + '\n';
    }
    select(items);
    const std::unique_ptr<ShelfItemMenu> menu = menuFor(items.first());
    QAction *writer = nullptr;
    for (QAction *action : menu->openWithMenu()->actions())
        if (action->text() == QLatin1String("Writer"))
            writer = action;
    ASSERT_NE(writer, nullptr) << titles(*menu->openWithMenu()).toStdString();
    writer->trigger();
    const QString record = m_root + QStringLiteral("/launched/writer");
    ASSERT_TRUE(pumpEventsUntil([&] { return QFileInfo::exists(record); }, 120'000, DeferredDeletes::run));
    EXPECT_EQ(readFile(record), expected);
}

// Open on names that are not UTF-8, where xdg-open fails on them as Debian's does: the file
// goes to its type's default application through GIO, by its bytes; a file that nothing
// opens is said to have failed.
TEST_F(OpenWithTest, AFileTheOpenerFailsOnOpensWithTheDefaultApplication)
{
    if (!inChild())
        return;
    const RecordingTool xdgOpen(QStringLiteral("xdg-open"),
                                "echo 'UTF-8 \"\\xE9\" does not map to Unicode at /usr/bin/mimetype line 1.' >&2; exit 4");
    pelmora::DesktopUrlOpener opener(xdgOpen.program());
    opener.setFallback(m_applications.get());
    QSignalSpy failures(&opener, &pelmora::DesktopUrlOpener::openFailed);
    QByteArray expected;
    for (const ForeignName &name : foreignNames()) {
        SCOPED_TRACE(name.what);
        const QString path = writeNamedFile(m_dir.path(), name.name + ".txt", "some text");
        ASSERT_FALSE(path.isEmpty());
        xdgOpen.forget();
        QFile::remove(m_root + QStringLiteral("/launched/reader"));
        opener.open(pelmora::fileUrl(path));
        const QString record = m_root + QStringLiteral("/launched/reader");
        ASSERT_TRUE(pumpEventsUntil([&] { return QFileInfo::exists(record); }, 120'000, DeferredDeletes::run));
        EXPECT_TRUE(xdgOpen.ran());
        EXPECT_EQ(readFile(record), pelmora::nativePath(path) + '\n');
    }
    EXPECT_EQ(failures.count(), 0);

    const QString data = m_dir.filePath(QStringLiteral("data.bin"));
    writeFile(data, QByteArray("\x00\x01\x02\xff", 4));
    opener.open(pelmora::fileUrl(data));
    ASSERT_TRUE(pumpEventsUntil([&] { return failures.count() == 1; }, 120'000, DeferredDeletes::run));
    EXPECT_EQ(failures.at(0).at(0).toUrl(), pelmora::fileUrl(data));
}

// The chooser enables the recommended applications only, until "All Applications"; choosing
// one with "Always Open With" writes the user's default before opening the document.
TEST_F(OpenWithTest, ChooserAlwaysOpenWithMakesTheDefault)
{
    if (!inChild())
        return;
    const QString path = file(QStringLiteral("todo.txt"));
    const ShelfItem item = fileItem(path);
    select({item});
    AppChooserDialog *chooser = m_openWith.showChooser(item);
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->list()->count(), 5);
    EXPECT_TRUE(chooser->isEnabled(QStringLiteral("writer.desktop")));
    EXPECT_FALSE(chooser->isEnabled(QStringLiteral("painter.desktop")));
    EXPECT_FALSE(chooser->select(QStringLiteral("painter.desktop")));
    chooser->modePopup()->setCurrentIndex(1);
    EXPECT_TRUE(chooser->select(QStringLiteral("painter.desktop")));
    chooser->modePopup()->setCurrentIndex(0);
    EXPECT_FALSE(chooser->isEnabled(QStringLiteral("painter.desktop")));
    EXPECT_TRUE(chooser->selectedId().isEmpty()) << "a greyed-out application stays unchosen";

    ASSERT_TRUE(chooser->select(QStringLiteral("writer.desktop")));
    chooser->alwaysBox()->setChecked(true);
    chooser->findChild<QDialogButtonBox *>()->accepted();
    EXPECT_EQ(launchedWith(m_root, QStringLiteral("writer")), QStringList{path});
    QSettings mimeapps(m_root + QStringLiteral("/config/mimeapps.list"), QSettings::IniFormat);
    EXPECT_EQ(mimeapps.value(QStringLiteral("Default Applications/text/plain")).toString(),
              QStringLiteral("writer.desktop"));
    EXPECT_EQ(m_applications->defaultForType(QStringLiteral("text/plain"))->id, QStringLiteral("writer.desktop"));
}

// A link's "Always Open With" sets its scheme's handler; a failed launch is reported, not hidden.
TEST_F(OpenWithTest, LinkDefaultIsSetForItsScheme)
{
    if (!inChild())
        return;
    DiagnosticsRecorder lines;
    m_openWith.openChosen(QStringLiteral("browser.desktop"), QUrl(QStringLiteral("https://example.org/a?b=c")), true);
    EXPECT_EQ(launchedWith(m_root, QStringLiteral("browser")), QStringList{QStringLiteral("https://example.org/a?b=c")});
    EXPECT_EQ(m_applications->defaultForType(QStringLiteral("x-scheme-handler/https"))->id,
              QStringLiteral("browser.desktop"));

    m_openWith.openChosen(QStringLiteral("missing.desktop"), QUrl(QStringLiteral("https://example.org")), false);
    EXPECT_TRUE(lines.contains(QStringLiteral("❌ Failed to open with application: ")));
}

} // namespace OpenWithTests
