// Sharing sessions and quick sharing, on the manual clock, with share services of the test's
// own standing in for the desktop's (the desktop's are tested in ShareServicesTest).
#include "shelf/views/QuickShareDialogs.h"
#include "shelf/sharing/QuickShareService.h"
#include "platform/ProgramPaths.h"
#include "shelf/views/FileShareView.h"
#include "shelf/sharing/SharingStateManager.h"
#include "shelf/sharing/SharePicker.h"
#include "shelf/views/ShelfItemViewModel.h"
#include "shelf/views/ShelfView.h"
#include "tests/support/WidgetImage.h"
#include "tests/support/DBusDaemon.h"

#include "ShelfStoreTestSupport.h"
#include "core/NotificationNames.h"
#include "platform/NotificationCenter.h"
#include "shelf/drop/ItemProvider.h"
#include "shelf/items/ShelfPersistenceService.h"
#include "shelf/items/ShelfSelectionModel.h"
#include "shelf/model/ShelfStateViewModel.h"
#include "shelf/files/BookmarkHelpers.h"
#include "shelf/files/TemporaryFileStorageService.h"
#include "tests/support/ManualClock.h"
#include "tests/support/MemoryPreferenceBackend.h"
#include "core/PreferenceKeys.h"
#include "tests/support/PumpEvents.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QIconEngine>
#include <QPainter>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmap>

#include <QFileInfo>
#include <QFontMetricsF>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QTranslator>

#include <gtest/gtest.h>

namespace SharingSessionsTests {

using namespace shelftest;

// A service that records what it was given and reports only when told.
class RecordingService : public pelmora::ShareService {
public:
    RecordingService(QString title, bool takesText) : m_title(std::move(title)), m_takesText(takesText) {}
    QString title() const override { return m_title; }
    QIcon icon() const override { return m_icon; }
    void setIcon(const QIcon &icon) { m_icon = icon; }
    bool canPerform(const QVariantList &items) const override
    {
        return !items.isEmpty() && std::all_of(items.begin(), items.end(), [this](const QVariant &item) {
            return m_takesText || item.typeId() == QMetaType::QUrl;
        });
    }
    void perform(const QVariantList &items) override
    {
        performed.append(items);
        // What a file item holds when the service reads it.
        for (const QVariant &item : items)
            if (item.toUrl().isLocalFile())
                readContents.append(QString::fromUtf8(readFile(item.toUrl().toLocalFile())));
    }
    QList<QVariantList> performed;
    QStringList readContents;

private:
    QString m_title;
    bool m_takesText;
    QIcon m_icon;
};

class FixedServices : public pelmora::ShareServices {
public:
    void discover(std::function<void(QList<std::shared_ptr<pelmora::ShareService>>)> done) override
    {
        ++asked;
        if (answer)
            QTimer::singleShot(0, [done, services = services] { done(services); });
    }
    QList<std::shared_ptr<pelmora::ShareService>> services;
    bool answer = true;
    int asked = 0;
};

class SharingSessionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_notifications.observe(NotificationNames::sharingDidFinish, &m_notifications,
                                [this](const pelmora::Notification &) { ++m_finishedPosts; });
    }
    // Delivers the notifications posted so far.
    int finishedPosts()
    {
        QCoreApplication::processEvents();
        return m_finishedPosts;
    }

    ManualClock m_clock;
    pelmora::NotificationCenter m_notifications;
    SharingStateManager m_manager{m_clock, m_notifications};
    int m_finishedPosts = 0;
};

// Two overlapping sessions keep the island open until both end; one notification, at the end.
TEST_F(SharingSessionsTest, OverlappingSessionsFinishOnceWhenTheLastEnds)
{
    auto first = m_manager.makeDelegate();
    auto second = m_manager.makeDelegate();
    first->markPickerPresented();
    second->markServiceStarted();
    EXPECT_TRUE(m_manager.preventNotchClose());
    first->pickerDidChoose(nullptr);
    EXPECT_TRUE(m_manager.preventNotchClose());
    EXPECT_EQ(finishedPosts(), 0);
    second->serviceDidFail();
    EXPECT_FALSE(m_manager.preventNotchClose());
    EXPECT_EQ(finishedPosts(), 1);
    // Late reports of ended sessions change nothing.
    second->serviceDidShare();
    first->pickerDidChoose(nullptr);
    m_manager.endSession();
    EXPECT_EQ(m_manager.activeSessions(), 0);
    EXPECT_EQ(finishedPosts(), 1);
}

// A session that ends lets go of its service quietly (Qt has nothing to warn of), and the
// service's later reports reach it no more.
TEST_F(SharingSessionsTest, AnEndedSessionLetsGoOfItsServiceQuietly)
{
    static QStringList qtWarnings;
    qtWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &, const QString &message) {
            if (type != QtDebugMsg && type != QtInfoMsg)
                qtWarnings.append(message);
        });
    RecordingService service(QStringLiteral("Mail"), true);
    auto session = m_manager.makeDelegate();
    session->markPickerPresented();
    session->pickerDidChoose(&service);
    emit service.willShare();
    emit service.shared();
    qInstallMessageHandler(previous);
    EXPECT_TRUE(session->finished());
    EXPECT_TRUE(qtWarnings.isEmpty()) << qtWarnings.join(u'\n').toStdString();
    EXPECT_EQ(finishedPosts(), 1);

    auto next = m_manager.makeDelegate();
    emit service.willShare(); // another session's report
    EXPECT_FALSE(m_manager.preventNotchClose());
    EXPECT_EQ(finishedPosts(), 1);
}

// A chosen or started service gets 2 s; a late report after the timeout counts nothing twice.
TEST_F(SharingSessionsTest, ServicesEndAfterTheTimeout)
{
    RecordingService service(QStringLiteral("Mail"), true);
    struct Case {
        const char *name;
        std::function<void(SharingLifecycleDelegate &)> begin;
    } cases[] = {
        {"started without a picker", [](SharingLifecycleDelegate &d) { d.markServiceStarted(); }},
        {"chosen in the picker",
         [&](SharingLifecycleDelegate &d) {
             d.markPickerPresented();
             d.pickerDidChoose(&service);
             // The picker closing after the choice does not end it.
             d.pickerDidChoose(nullptr);
         }},
        // Begun by the service's own report: its timeout is armed too.
        {"begun by will-share", [](SharingLifecycleDelegate &d) { d.serviceWillShare(); }},
    };
    for (const Case &c : cases) {
        bool ended = false;
        auto delegate = m_manager.makeDelegate([&] { ended = true; });
        c.begin(*delegate);
        EXPECT_EQ(m_manager.activeSessions(), 1) << c.name;
        m_clock.advance(std::chrono::milliseconds(1999));
        EXPECT_FALSE(ended) << c.name;
        m_clock.advance(std::chrono::milliseconds(1));
        EXPECT_TRUE(ended) << c.name;
        EXPECT_EQ(m_manager.activeSessions(), 0) << c.name;
        delegate->serviceDidShare();
        EXPECT_EQ(m_manager.activeSessions(), 0) << c.name;
    }
    EXPECT_EQ(finishedPosts(), 3);
}

// The manager keeps a delegate only while its session runs: one never marked goes with its
// owner's reference, and an ended one is let go.
TEST_F(SharingSessionsTest, DelegatesAreKeptOnlyWhileTheirSessionRuns)
{
    std::weak_ptr<SharingLifecycleDelegate> unmarked = m_manager.makeDelegate();
    EXPECT_TRUE(unmarked.expired());
    EXPECT_EQ(m_manager.activeSessions(), 0);

    std::weak_ptr<SharingLifecycleDelegate> live;
    {
        auto delegate = m_manager.makeDelegate();
        delegate->markPickerPresented();
        live = delegate;
    }
    EXPECT_FALSE(live.expired());
    EXPECT_EQ(m_manager.liveDelegates(), 1);
    live.lock()->pickerDidChoose(nullptr);
    EXPECT_TRUE(live.expired());
    EXPECT_EQ(m_manager.liveDelegates(), 0);
}

class QuickShareTest : public SharingSessionsTest {
protected:
    void SetUp() override
    {
        SharingSessionsTest::SetUp();
        m_mail = std::make_shared<RecordingService>(QStringLiteral("E-mail"), true);
        m_bluetooth = std::make_shared<RecordingService>(QStringLiteral("Bluetooth"), false);
        m_services.services = {m_mail, m_bluetooth};
        m_quick.discoverProviders();
        QTest::qWait(0);
        QCoreApplication::processEvents();
    }
    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        writeFile(path, bytes);
        return path;
    }

    QTemporaryDir m_dir;
    ShelfPersistenceService m_store{m_dir.filePath(QStringLiteral("store"))};
    ShelfStateViewModel m_shelf{m_store};
    ShelfSelectionModel m_selection;
    FixedServices m_services;
    std::shared_ptr<RecordingService> m_mail;
    std::shared_ptr<RecordingService> m_bluetooth;
    QuickShareService m_quick{m_services, m_manager, m_shelf, m_selection, m_clock};
};

// Discovery lists the services that take the probe items, then "System Share Menu"; a desktop
// that does not answer within 2 s leaves only "System Share Menu" and one warning.
TEST_F(QuickShareTest, DiscoveryListsProvidersAndTimesOut)
{
    QStringList ids;
    for (const QuickShareProvider &provider : m_quick.availableProviders())
        ids.append(provider.id + (provider.supportsRawText ? QStringLiteral(" +text") : QString()));
    EXPECT_EQ(ids, (QStringList{"E-mail +text", "Bluetooth", "System Share Menu +text"}));
    EXPECT_EQ(m_quick.provider(QStringLiteral("gone")).id, QStringLiteral("System Share Menu"));

    m_services.answer = false;
    QSignalSpy changed(&m_quick, &QuickShareService::availableProvidersChanged);
    m_quick.discoverProviders();
    m_clock.advance(std::chrono::seconds(2));
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(m_quick.availableProviders(), QList<QuickShareProvider>{QuickShareProvider::systemShareMenu()});
}

// An icon that counts how often it is drawn.
class DrawCountingIconEngine : public QIconEngine {
public:
    explicit DrawCountingIconEngine(int *draws) : m_draws(draws) {}
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State) override
    {
        ++*m_draws;
        painter->fillRect(rect, Qt::red);
    }
    QIconEngine *clone() const override { return new DrawCountingIconEngine(m_draws); }

private:
    int *m_draws;
};

// Discovery keeps the services' icons as they are: drawing them (which loads the image
// plugins) waits for a view that shows the provider.
TEST_F(QuickShareTest, DiscoveryLeavesTheIconsUndrawnUntilAViewAsks)
{
    int draws = 0;
    m_bluetooth->setIcon(QIcon(new DrawCountingIconEngine(&draws)));
    m_quick.discoverProviders();
    QTest::qWait(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(draws, 0);
    const QImage picture = m_quick.provider(QStringLiteral("Bluetooth")).picture();
    EXPECT_GT(draws, 0);
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.pixelColor(picture.rect().center()), QColor(Qt::red));
}

// A dropped text goes to a provider without raw text as a temporary file that still exists
// when the service reads it and after the share call, and goes when the session ends.
TEST_F(QuickShareTest, DroppedTextFileLastsUntilTheSessionEnds)
{
    auto text = std::make_shared<ItemProvider>(QList<std::pair<QString, QByteArray>>{{"text/plain;charset=utf-8", "hello there"}});
    bool done = false;
    m_quick.shareDroppedProviders({text}, m_quick.provider(QStringLiteral("Bluetooth")), nullptr, [&] { done = true; });
    ASSERT_TRUE(pumpEventsUntil([&] { return done; }, 120'000, DeferredDeletes::run));
    ASSERT_EQ(m_bluetooth->performed.size(), 1);
    EXPECT_EQ(m_bluetooth->readContents, QStringList{QStringLiteral("hello there")});
    const QString path = m_bluetooth->performed.first().first().toUrl().toLocalFile();
    EXPECT_TRUE(QFileInfo::exists(path)) << "the receiver reads it after the share call returned";
    EXPECT_TRUE(m_manager.preventNotchClose());
    emit m_bluetooth->shared();
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(m_manager.preventNotchClose());

    // With raw text the string itself goes.
    done = false;
    m_quick.shareDroppedProviders({text}, m_quick.provider(QStringLiteral("E-mail")), nullptr, [&] { done = true; });
    ASSERT_TRUE(pumpEventsUntil([&] { return done; }, 120'000, DeferredDeletes::run));
    EXPECT_EQ(m_mail->performed.value(0), QVariantList{QStringLiteral("hello there")});
}

// Without an anchor the share menu cannot open: the session still ends. An older share's end
// leaves a newer share's delegate alone.
TEST_F(QuickShareTest, SessionsEndWithoutAnchorAndOldEndsSpareNewShares)
{
    m_quick.share({QStringLiteral("x")}, QuickShareProvider::systemShareMenu(), nullptr);
    EXPECT_FALSE(m_manager.preventNotchClose());
    EXPECT_EQ(finishedPosts(), 1);

    const QString a = file(QStringLiteral("a.txt"), "a");
    const QString b = file(QStringLiteral("b.txt"), "b");
    const QuickShareProvider mail = m_quick.provider(QStringLiteral("E-mail"));
    m_quick.share({QUrl::fromLocalFile(a)}, mail, nullptr);
    auto older = m_quick.lifecycleDelegate();
    m_quick.share({QUrl::fromLocalFile(b)}, mail, nullptr);
    auto newer = m_quick.lifecycleDelegate();
    ASSERT_NE(older, newer);
    EXPECT_EQ(m_manager.activeSessions(), 2);
    older->serviceDidShare();
    EXPECT_EQ(m_quick.lifecycleDelegate(), newer);
    newer->serviceDidShare();
    EXPECT_EQ(m_quick.lifecycleDelegate(), nullptr);
}

// A dropped file that is on the shelf is shared through the shelf's reference; the first of
// two items for one file wins; a file not on the shelf is shared as it came.
TEST_F(QuickShareTest, DroppedShelfFilesResolveThroughTheShelf)
{
    const QString a = file(QStringLiteral("a.txt"), "a");
    const ShelfItem first{QUuid::createUuid(), ShelfItemKind::file(BookmarkHelpers::create(a).value()), false};
    const ShelfItem second{QUuid::createUuid(), ShelfItemKind::file(BookmarkHelpers::create(a).value()), false};
    m_shelf.setItems({first, second});
    EXPECT_EQ(m_quick.resolveShelfItemURL(QUrl::fromLocalFile(m_dir.path() + QStringLiteral("/./a.txt"))), a);
    EXPECT_EQ(m_quick.resolveShelfItemURL(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("none")))), std::nullopt);

    // Files and links dropped together go in drop order.
    bool done = false;
    m_quick.shareDroppedProviders({ItemProvider::fromUriListEntry(QUrl::fromLocalFile(a).toEncoded()),
                                   ItemProvider::fromUriListEntry("https://example.org/x")},
                                  m_quick.provider(QStringLiteral("Bluetooth")), nullptr, [&] { done = true; });
    ASSERT_TRUE(pumpEventsUntil([&] { return done; }, 120'000, DeferredDeletes::run));
    ASSERT_EQ(m_bluetooth->performed.size(), 1);
    EXPECT_EQ(m_bluetooth->performed.first(),
              (QVariantList{QUrl::fromLocalFile(a), QUrl(QStringLiteral("https://example.org/x"))}));
}

// A promised file dropped on the field is taken out of its promise's folder, which goes with
// the drop, so that the receiver finds it after the share call; it goes when the session ends.
TEST_F(QuickShareTest, ADroppedPromisedFileOutlivesItsDropUntilTheSessionEnds)
{
    const std::optional<QString> base = TemporaryFileStorageService::temporaryBase();
    ASSERT_TRUE(base);
    const QString folder = *base + QStringLiteral("/file-promises/")
                           + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    ASSERT_TRUE(QDir().mkpath(folder));
    writeFile(folder + QStringLiteral("/notes.txt"), "promised");
    auto promised = std::make_shared<ItemProvider>();
    promised->setPromisedFile(folder + QStringLiteral("/notes.txt"));
    promised->ownPromiseFolder(folder, m_shelf.promiseFoldersInUse());

    bool done = false;
    m_quick.shareDroppedProviders({std::move(promised)}, m_quick.provider(QStringLiteral("Bluetooth")), nullptr,
                                  [&] { done = true; });
    ASSERT_TRUE(pumpEventsUntil([&] { return done && !QFileInfo::exists(folder); }, 120'000, DeferredDeletes::run));
    ASSERT_EQ(m_bluetooth->performed.size(), 1);
    ASSERT_EQ(m_bluetooth->performed.first().size(), 1);
    QFile shared(m_bluetooth->performed.first().first().toUrl().toLocalFile());
    ASSERT_TRUE(shared.open(QIODevice::ReadOnly)) << shared.fileName().toStdString();
    EXPECT_EQ(shared.readAll(), "promised");
    shared.close();
    m_quick.lifecycleDelegate()->serviceDidShare();
    EXPECT_FALSE(QFileInfo::exists(shared.fileName()));
}

// The field names its provider in the language shown: on a Chinese desktop the share menu
// reads in Chinese while the stored id stays as it is.
TEST_F(QuickShareTest, TheShareFieldNamesItsProviderInTheLanguageShown)
{
    QTranslator chinese;
    ASSERT_TRUE(chinese.load(QStringLiteral("pelmora-island_zh_CN"), pelmora::programDataPath(QStringLiteral("translations"))));
    QCoreApplication::installTranslator(&chinese);
    const FileShareView field({&m_quick});
    EXPECT_EQ(field.selectedProvider().id, QuickShareProvider::systemShareMenuId);
    EXPECT_EQ(field.shownName(), QStringLiteral("系统分享菜单"));
    QCoreApplication::removeTranslator(&chinese);
    EXPECT_EQ(field.shownName(), QStringLiteral("System Share Menu"));
}

// The field's label is whole in either language in the field the shelf gives it (130 points
// square): the Chinese name on one line, the English one wrapped under the circle, each line
// within the padding's width and all of them inside the field's edge.
TEST_F(QuickShareTest, TheShareFieldsLabelIsWholeInBothLanguages)
{
    QTranslator chinese;
    ASSERT_TRUE(chinese.load(QStringLiteral("pelmora-island_zh_CN"), pelmora::programDataPath(QStringLiteral("translations"))));
    FileShareView field({&m_quick});
    field.resize(130, 130);
    const double padding = 18, circle = 55, spacing = 5;
    for (const bool inChinese : {false, true}) {
        SCOPED_TRACE(inChinese ? "Chinese" : "English");
        if (inChinese)
            QCoreApplication::installTranslator(&chinese);
        const QStringList lines = field.labelLines();
        QStringList trimmed;
        for (const QString &line : lines)
            trimmed.append(line.trimmed());
        EXPECT_EQ(trimmed.join(u' '), field.shownName()) << lines.join(u'|').toStdString();
        EXPECT_EQ(lines.size(), inChinese ? 1 : 2) << lines.join(u'|').toStdString();
        const QFontMetricsF metrics(field.labelFont());
        for (const QString &line : trimmed)
            EXPECT_LE(metrics.horizontalAdvance(line), field.width() - 2 * padding) << line.toStdString();
        EXPECT_LE(circle + spacing + lines.size() * metrics.height(), field.height() - 6);
        // Drawn: the label's ink lies below the circle, inside the field's edge.
        const QImage image = widgetImage(field);
        const double labelTop = (field.height() - (circle + spacing + lines.size() * metrics.height())) / 2 + circle
                                + spacing;
        EXPECT_GT(maxAlpha(image, QRect(int(padding), int(labelTop), int(field.width() - 2 * padding),
                                        int(metrics.height()))),
                  150);
        QCoreApplication::removeTranslator(&chinese);
    }
}

// On the smallest open island (400 by 120, which leaves the Shelf tab 338 by 76) the field
// is too short to wrap its name under the whole circle: the shelf makes it as wide as the
// name needs on one line, and the circle gives way so that circle and name fit its height,
// in either language. At the default size it stays the square it was.
TEST_F(QuickShareTest, OnTheSmallestIslandTheShareFieldsNameIsWhole)
{
    QTranslator chinese;
    ASSERT_TRUE(chinese.load(QStringLiteral("pelmora-island_zh_CN"), pelmora::programDataPath(QStringLiteral("translations"))));
    FileShareView field({&m_quick});
    const double padding = 18, spacing = 5;
    for (const bool inChinese : {false, true}) {
        SCOPED_TRACE(inChinese ? "Chinese" : "English");
        if (inChinese)
            QCoreApplication::installTranslator(&chinese);
        EXPECT_EQ(field.widthForHeight(130), 130);
        const ShelfViewLayout layout = ShelfViewLayout::compute({338, 76}, true, 8, field.widthForHeight(76));
        EXPECT_EQ(layout.shareTarget.height(), 76);
        EXPECT_GE(layout.panel.width(), ShelfItemTileLayout::size().width() + 2 * 16) << "the panel holds a tile";
        field.resize(layout.shareTarget.size().toSize());
        const QStringList lines = field.labelLines();
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(lines.first().trimmed(), field.shownName());
        const QFontMetricsF metrics(field.labelFont());
        EXPECT_LE(metrics.horizontalAdvance(lines.first().trimmed()), field.width() - 3 - 2 * padding);
        const double content = field.circleSide() + spacing + metrics.height();
        EXPECT_LT(field.circleSide(), 55);
        EXPECT_LE(content, field.height() - 3 - 2 * 3);
        // Drawn: nothing but the dashed edge along the top and the bottom, the name's ink
        // below the circle.
        const QImage image = widgetImage(field);
        const double top = (field.height() - content) / 2;
        EXPECT_GT(maxAlpha(image, QRect(int(padding), int(top + field.circleSide() + spacing), int(field.width() - 2 * padding),
                                        int(metrics.height()))),
                  150);
        QCoreApplication::removeTranslator(&chinese);
    }
}

// The quick-share field: the preference picks the target ("System Share Menu" when it names
// none that exists); a drop is reported to the island and shared with the target, under the
// progress layer until the share is handed over; a click opens the file picker.
TEST_F(QuickShareTest, TheShareFieldSharesDropsAndPicksFilesOnAClick)
{
    std::unique_ptr<pelmora::PreferenceStore> preferences = MemoryPreferenceBackend::makeStore();
    QList<bool> targeting;
    int drops = 0;
    FileShareView field({&m_quick, preferences.get(), [&](bool on) { targeting.append(on); }, [&] { ++drops; }});
    field.resize(130, 130);
    field.show();

    for (const QString &named : {QString(), QStringLiteral("AirDrop")}) {
        preferences->setValue(PreferenceKeys::quickShareProvider, named);
        EXPECT_EQ(field.selectedProvider(), QuickShareProvider::systemShareMenu()) << named.toStdString();
    }
    preferences->setValue(PreferenceKeys::quickShareProvider, QStringLiteral("Bluetooth"));
    EXPECT_EQ(field.selectedProvider().id, QStringLiteral("Bluetooth"));

    // A dragged text hovers the field: accent border and a growing icon; leaving restores both.
    const QColor idle = field.borderColor();
    QMimeData text;
    text.setText(QStringLiteral("dropped words"));
    QDragEnterEvent enter(QPoint(60, 60), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&field, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(field.isTargeted());
    EXPECT_NE(field.borderColor(), idle);
    EXPECT_TRUE(pumpEventsUntil([&] { return field.iconScale() == 1.06; }, 120'000, DeferredDeletes::run));
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(&field, &leave);
    EXPECT_EQ(field.borderColor(), idle);
    EXPECT_TRUE(pumpEventsUntil([&] { return field.iconScale() == 1.0; }, 120'000, DeferredDeletes::run));

    // The drop: reported, accepted at once, shared with Bluetooth as a file it can read.
    QCoreApplication::sendEvent(&field, &enter);
    QDropEvent drop(QPointF(60, 60), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&field, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(drops, 1);
    EXPECT_EQ(targeting, (QList<bool>{true, false, true, false}));
    EXPECT_TRUE(field.isProcessing());
    EXPECT_TRUE(field.showsProgress());
    ASSERT_TRUE(pumpEventsUntil([&] { return !field.isProcessing(); }, 120'000, DeferredDeletes::run));
    EXPECT_FALSE(field.showsProgress());
    EXPECT_EQ(m_bluetooth->readContents, QStringList{QStringLiteral("dropped words")});
    emit m_bluetooth->shared();

    // A click opens the file picker for the target, in the home folder wherever the program
    // was started; the progress layer shows while it is open.
    const QString startedIn = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
    QTest::mouseClick(&field, Qt::LeftButton, {}, QPoint(65, 65));
    QDir::setCurrent(startedIn);
    EXPECT_TRUE(m_quick.isPickerOpen());
    EXPECT_TRUE(field.showsProgress());
    ASSERT_TRUE(field.filePanel());
    EXPECT_TRUE(field.filePanel()->windowTitle().contains(QStringLiteral("Bluetooth")));
    EXPECT_EQ(field.filePanel()->directory().absolutePath(), QDir::homePath());
    // Its message has a line of its own above the contents: "Look in:" keeps its own short
    // text, and the path box beside it the panel's width.
    QFileDialog *panel = field.filePanel();
    panel->resize(640, 480);
    QLabel *message = nullptr;
    for (QLabel *label : panel->findChildren<QLabel *>())
        if (label->isVisible() && label->text() == QStringLiteral("Choose files to share via Bluetooth"))
            message = label;
    ASSERT_TRUE(message);
    auto *lookIn = panel->findChild<QLabel *>(QStringLiteral("lookInLabel"));
    auto *pathBox = panel->findChild<QWidget *>(QStringLiteral("lookInCombo"));
    ASSERT_TRUE(lookIn && pathBox);
    EXPECT_FALSE(lookIn->text().contains(QStringLiteral("Bluetooth")));
    panel->layout()->activate();
    EXPECT_LE(message->mapTo(panel, QPoint(0, message->height())).y(), pathBox->mapTo(panel, QPoint(0, 0)).y());
    EXPECT_GT(pathBox->width(), panel->width() / 2);
    field.filePanel()->reject();
    EXPECT_FALSE(m_quick.isPickerOpen());
    EXPECT_FALSE(field.showsProgress());
}

// The file panel takes files and folders together: what is selected in its list is shared,
// folders included (Qt's own dialog would open the folder instead).
TEST_F(QuickShareTest, ThePanelSharesFilesAndFoldersTogether)
{
    const QString folder = m_dir.filePath(QStringLiteral("picked"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/album")));
    writeFile(folder + QStringLiteral("/notes.txt"), "n");
    QWidget anchor;
    QFileDialog *panel = QuickShareDialogs::pickFilesAndShare(m_quick, m_quick.provider(QStringLiteral("Bluetooth")),
                                                              &anchor);
    ASSERT_TRUE(panel);
    panel->setDirectory(folder);
    auto *list = panel->findChild<QAbstractItemView *>(QStringLiteral("listView"));
    ASSERT_TRUE(list);
    auto *files = qobject_cast<QFileSystemModel *>(list->model());
    ASSERT_TRUE(files);
    // The folder's listing is read on a thread of the model's own.
    ASSERT_TRUE(pumpEventsUntil([&] { return files->rowCount(files->index(folder)) == 2; }, 120'000, DeferredDeletes::run));
    for (const QString &name : {QStringLiteral("album"), QStringLiteral("notes.txt")})
        list->selectionModel()->select(files->index(folder + QLatin1Char('/') + name),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QMetaObject::invokeMethod(panel, "accept");
    ASSERT_TRUE(pumpEventsUntil([&] { return !m_bluetooth->performed.isEmpty(); }, 120'000, DeferredDeletes::run));
    QStringList shared;
    for (const QVariant &item : m_bluetooth->performed.first())
        shared.append(item.toUrl().toLocalFile());
    shared.sort();
    EXPECT_EQ(shared, (QStringList{folder + QStringLiteral("/album"), folder + QStringLiteral("/notes.txt")}));
    EXPECT_FALSE(m_quick.isPickerOpen());
}

// Under a provider's picture the share symbol stands at its natural size in white; only the
// provider's own picture (or the symbol in its place) takes the targeting colour. A clear
// picture shows what is beneath it.
TEST_F(QuickShareTest, TheShareSymbolUnderAProvidersPictureIsWhite)
{
    QPixmap clear(34, 34);
    clear.fill(Qt::transparent);
    m_bluetooth->setIcon(QIcon(clear));
    m_quick.discoverProviders();
    QTest::qWait(0);
    QCoreApplication::processEvents();
    std::unique_ptr<pelmora::PreferenceStore> preferences = MemoryPreferenceBackend::makeStore();
    preferences->setValue(PreferenceKeys::quickShareProvider, QStringLiteral("Bluetooth"));
    FileShareView field({&m_quick, preferences.get(), [](bool) {}, [] {}});
    field.resize(130, 130);
    ASSERT_FALSE(field.selectedProvider().picture().isNull());
    QImage image(field.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    field.render(&image);
    // Only the circle, above the provider's name (which is white too).
    int whiteish = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 200 && c.green() > 200 && c.blue() > 200)
                ++whiteish;
        }
    EXPECT_GT(whiteish, 20) << "the natural-size share symbol is not white";
}

} // namespace SharingSessionsTests

namespace SharingSessionsTests {

// E-mail with no mail program (xdg-email ends with 3): the island says so in its own window,
// whether the share came from a tile's menu or went straight to the chosen target.
TEST(ShareFailures, NoMailProgramIsSaidInTheIsland)
{
    QTemporaryDir tools;
    const QString script = tools.filePath(QStringLiteral("xdg-email"));
    writeFile(script, "#!/bin/sh\necho 'xdg-email: no method available for opening mailto:' >&2\nexit 3\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", tools.path().toUtf8() + ":/usr/bin:/bin");
    DBusDaemon bus; // no desktop portal on it: e-mail goes through xdg-email
    ASSERT_TRUE(bus.isRunning()) << bus.errorString().toStdString();
    auto desktop = pelmora::makeDesktopShareServices(bus.connect(QStringLiteral("share-failures")));

    ManualClock clock;
    pelmora::NotificationCenter notifications;
    SharingStateManager sessions{clock, notifications};
    ShelfPersistenceService store{tools.filePath(QStringLiteral("store"))};
    ShelfStateViewModel shelf{store};
    ShelfSelectionModel selection;
    QuickShareService quick{*desktop, sessions, shelf, selection, clock};
    QSignalSpy discovered(&quick, &QuickShareService::availableProvidersChanged);
    quick.discoverProviders();
    ASSERT_TRUE(discovered.wait(120'000));
    qputenv("PATH", oldPath);
    const QuickShareProvider mail = quick.provider(QStringLiteral("E-mail"));
    ASSERT_EQ(mail.id, QStringLiteral("E-mail"));

    const QString report = tools.filePath(QStringLiteral("report.pdf"));
    writeFile(report, "%PDF");
    const ShelfItem item{QUuid::createUuid(), ShelfItemKind::file(BookmarkHelpers::create(report).value()), false};
    shelf.setItems({item});
    selection.select(item.id);
    ShelfItemViewModel model(item, {&shelf, &selection, nullptr});

    QWidget island;
    auto *tile = new QWidget(&island);
    island.resize(510, 180);
    island.show();

    const auto expectSaid = [&](const char *how, const std::function<void()> &share) {
        SCOPED_TRACE(how);
        QPointer<QMessageBox> box;
        share();
        ASSERT_TRUE(pumpEventsUntil(
            [&] {
                for (QWidget *widget : QApplication::allWidgets())
                    if (auto *shown = qobject_cast<QMessageBox *>(widget); shown && shown->isVisible())
                        box = shown;
                return !box.isNull();
            },
            120'000, DeferredDeletes::run));
        EXPECT_EQ(box->parentWidget(), &island) << "in the window the share started from";
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->text(), QStringLiteral("Could not share with E-mail"));
        EXPECT_EQ(box->informativeText(), QStringLiteral("No e-mail program is set up on this computer."));
        box->close();
    };
    expectSaid("from the tile's share menu", [&] {
        QuickShareDialogs::shareFromTile(quick, &model, item, tile);
        auto *picker = tile->findChild<SharePicker *>();
        ASSERT_NE(picker, nullptr);
        QAction *entry = nullptr;
        for (QAction *action : picker->actions())
            if (action->text() == QStringLiteral("E-mail"))
                entry = action;
        ASSERT_NE(entry, nullptr);
        entry->trigger();
        picker->close();
    });
    expectSaid("straight to the share target",
               [&] { quick.share({QUrl::fromLocalFile(report)}, mail, QuickShareDialogs::at(tile)); });
}

} // namespace SharingSessionsTests
