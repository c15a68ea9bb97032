// The gauge dial, the result row and the hub view: their numbers, real input events and
// rendered probes.
#include "core/BlackBackdrop.h"
#include "core/PreferenceKeys.h"
#include "core/TextStyle.h"
#include "hub/FileSearchManager.h"
#include "hub/GaugeDial.h"
#include "hub/SystemHubView.h"
#include "hub/SystemMonitorManager.h"
#include "platform/FileViewer.h"
#include "platform/ProgramPaths.h"
#include "tests/support/WidgetImage.h"
#include "tests/support/ManualClock.h"
#include "tests/support/MemoryPreferenceBackend.h"
#include "tests/support/PumpEvents.h"
#include "tests/support/RecordingFileViewer.h"
#include "tests/support/RecordingUrlOpener.h"

#include <QPainter>
#include <QFontDatabase>
#include <QScopeGuard>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTranslator>

#include <gtest/gtest.h>

namespace HubViewsTests {

using namespace std::chrono_literals;
namespace keys = PreferenceKeys;

const QColor kGreen = QColor::fromRgbF(0.25f, 0.88f, 0.52f);
const QColor kOrange = QColor::fromRgbF(1.0f, 0.76f, 0.05f);
const QColor kRed = QColor::fromRgbF(1.0f, 0.38f, 0.38f);

TEST(GaugeDialLook, ColoursFiguresAndArc)
{
    const struct {
        double value;
        QColor color;
        const char *figure;
        double arcEnd;
    } cases[] = {
        {0, kGreen, "0%", 0},          {0.599, kGreen, "59%", 0.75 * 0.599}, {0.6, kOrange, "60%", 0.45},
        {0.849, kOrange, "84%", 0.75 * 0.849}, {0.85, kRed, "85%", 0.75 * 0.85}, {1, kRed, "100%", 0.75},
        {1.2, kRed, "120%", 0.75},     {-0.1, kGreen, "-10%", 0},             {0.427, kGreen, "42%", 0.75 * 0.427},
    };
    for (const auto &c : cases) {
        const GaugeDialLook l = GaugeDialLook::compute(c.value, 36, std::nullopt);
        EXPECT_EQ(l.color, c.color) << c.value;
        EXPECT_EQ(l.figure, QString::fromLatin1(c.figure)) << c.value;
        EXPECT_DOUBLE_EQ(l.arcEnd, c.arcEnd) << c.value;
    }
    EXPECT_EQ(GaugeDialLook::compute(0.9, 36, QStringLiteral("12")).figure, QStringLiteral("12"));
    // Small sizes keep the least sizes; large ones scale.
    const GaugeDialLook small = GaugeDialLook::compute(0.5, 36, std::nullopt);
    EXPECT_EQ(small.lineWidth, 3.5);
    EXPECT_EQ(small.figureSize, 9);
    EXPECT_EQ(small.captionSize, 8);
    EXPECT_EQ(small.symbolSize, 7);
    const GaugeDialLook large = GaugeDialLook::compute(0.5, 100, std::nullopt);
    EXPECT_DOUBLE_EQ(large.lineWidth, 8);
    EXPECT_DOUBLE_EQ(large.figureSize, 21);
}

TEST(GaugeDialRender, ArcFillsClockwiseFromTheLowerLeft)
{
    ManualClock clock;
    GaugeDial dial(clock);
    dial.set(0.34, QStringLiteral("cpu"), QStringLiteral("cpu"), 68);
    dial.resize(dial.sizeHint());
    EXPECT_EQ(dial.captionText(), QStringLiteral("CPU"));
    const QImage image = widgetImage(dial);
    const QRectF ring = dial.ringRect();
    const double r = ring.width() / 2 - GaugeDialLook::compute(0.34, 68, std::nullopt).lineWidth / 2;
    // A point on the ring at an angle measured anticlockwise from three o'clock.
    auto at = [&](double degrees) {
        const double a = qDegreesToRadians(degrees);
        return image.pixelColor(QPoint(int(ring.center().x() + r * std::cos(a)), int(ring.center().y() - r * std::sin(a))));
    };
    // Filled a third of 270°: from 225° (lower left) clockwise to 225 − 92 = 133° (upper left).
    EXPECT_GT(at(180).green(), 200);
    EXPECT_GT(at(180).alpha(), 200);
    EXPECT_LT(at(60).alpha(), 60);  // track only
    EXPECT_LT(at(270).alpha(), 10); // the open quarter at the bottom
}

// How much of `image` lies at or below the row `top`: the sum of its alpha.
double inkBelow(const QImage &image, int top)
{
    double sum = 0;
    for (int y = std::max(0, top); y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += qAlpha(image.pixel(x, y));
    return sum / 255;
}

// Where the desktop's font for Chinese draws the captions (its family then draws Latin
// letters too) and has a regular face alone, the captions are still heavier than regular
// text, as they are in a family with a semibold face.
TEST(GaugeDialRender, CaptionsKeepTheirWeightInAFontWithARegularFaceAlone)
{
    const QString cjkFamily = QStringLiteral("WenQuanYi Micro Hei");
    if (!QFontDatabase::families().contains(cjkFamily))
        GTEST_SKIP() << "the CJK font of scripts/setup is not installed";
    const QFont appFont = QGuiApplication::font();
    QFont cjk = appFont;
    cjk.setFamilies({cjkFamily});
    QGuiApplication::setFont(cjk);
    const auto restore = qScopeGuard([&] { QGuiApplication::setFont(appFont); });

    for (const QString &label : {QStringLiteral("cpu"), QStringLiteral("内存")}) {
        SCOPED_TRACE(label.toStdString());
        ManualClock clock;
        GaugeDial dial(clock);
        dial.set(0.34, label, QStringLiteral("cpu"), 68);
        dial.resize(dial.sizeHint());
        const int captionTop = int(std::ceil(dial.ringRect().bottom())) + 1;
        const double drawn = inkBelow(widgetImage(dial), captionTop);

        // The caption as regular text, in the dial's colour and size.
        const GaugeDialLook l = dial.look();
        QFont regular = islandFont(l.captionSize);
        regular.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
        QImage plain(dial.size(), QImage::Format_ARGB32_Premultiplied);
        plain.fill(Qt::transparent);
        QPainter p(&plain);
        p.setFont(regular);
        p.setPen(QColor(255, 255, 255, int(0.35 * 255)));
        p.drawText(QRectF(0, captionTop, plain.width(), plain.height() - captionTop), Qt::AlignHCenter | Qt::AlignTop,
                   dial.captionText());
        p.end();
        EXPECT_GT(drawn, 1.15 * inkBelow(plain, captionTop)) << "the caption is drawn regular";
    }
}

// Frames of a motion draw the arc from a picture of the whole arc cut to its span, with the
// end's cap laid over the cut: they look as the arc stroked to that length does, from a
// sliver to the whole track.
TEST(GaugeDialRender, AMovingArcLooksAsTheStrokedArc)
{
    ManualClock clock;
    GaugeDial dial(clock);
    dial.show();
    const auto set = [&](double value) {
        dial.set(value, QStringLiteral("cpu"), QStringLiteral("cpu"), 60, QStringLiteral("x"));
    };
    set(0);
    dial.resize(dial.sizeHint());
    const QImage empty = widgetImage(dial).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Each from nothing, seen at the end of its run's last frame but one.
    for (const double value : {0.02, 0.3, 0.7, 0.999, 1.0}) {
        SCOPED_TRACE(value);
        set(0);
        clock.advance(GaugeDial::arcDuration);
        set(value);
        clock.advance(GaugeDial::arcDuration - 1ms);
        ASSERT_TRUE(dial.isAnimating());
        const QImage drawn = widgetImage(dial).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QImage stroked = empty;
        {
            GaugeDialLook l = dial.look();
            l.color = dial.drawnColor();
            QPainter p(&stroked);
            p.setRenderHint(QPainter::Antialiasing);
            const QRectF circle = dial.ringRect().adjusted(l.lineWidth / 2, l.lineWidth / 2, -l.lineWidth / 2,
                                                           -l.lineWidth / 2);
            const int span = -int(std::lround(dial.drawnArcEnd() * 360 * 16));
            QPen pen(l.color, l.lineWidth + 3, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
            QColor glow = l.color;
            glow.setAlphaF(0.45f * 0.35f);
            pen.setColor(glow);
            p.setPen(pen);
            p.drawArc(circle, 225 * 16, span);
            pen.setColor(l.color);
            pen.setWidthF(l.lineWidth);
            p.setPen(pen);
            p.drawArc(circle, 225 * 16, span);
        }
        // A few pixels of the cap's rim may differ; a cap on the wrong side, a missing piece
        // or an arc the wrong way round differs in dozens.
        int off = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                const QRgb a = drawn.pixel(x, y), b = stroked.pixel(x, y);
                off += std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                 std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))}) > 24;
            }
        EXPECT_LE(off, 16);
    }
}

// A found file whose name is not UTF-8: the copied path and name are its bytes.
TEST(FileResultRowTest, CopiesTheBytesOfANameThatIsNotUtf8)
{
    ManualClock clock;
    RecordingFileViewer viewer;
    RecordingUrlOpener opener;
    const QByteArray native("/home/me/caf\xe9 \xff.txt");
    FileResultRow row({QUuid::createUuid(), QString::fromUtf8(native), native}, QIcon(), 30,
                      {&clock, {&viewer, &opener}, QStringLiteral("/home/me")});
    const auto menu = row.makeMenu();
    const QList<QAction *> actions = menu->actions();
    ASSERT_EQ(actions.size(), 5);
    actions[3]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("text/plain")), native);
    actions[4]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("text/plain")), QByteArray("caf\xe9 \xff.txt"));
}

TEST(FileResultRowTest, ClicksRevealOrOpenAndTheMenuCopies)
{
    ManualClock clock;
    RecordingFileViewer viewer;
    RecordingUrlOpener opener;
    FileResultRow row({QUuid::createUuid(), QStringLiteral("/home/me/Documents/a report.txt")}, QIcon(), 30,
                      {&clock, {&viewer, &opener}, QStringLiteral("/home/me")});
    row.resize(300, 30);
    EXPECT_EQ(row.secondLine(), QStringLiteral("~/Documents"));

    // One click reveals once the double-click interval has passed.
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(60, 15));
    EXPECT_TRUE(viewer.revealed.isEmpty());
    clock.advance(std::chrono::milliseconds(QApplication::doubleClickInterval()));
    EXPECT_EQ(viewer.revealed, (QList<QStringList>{{QStringLiteral("/home/me/Documents/a report.txt")}}));
    EXPECT_EQ(viewer.native, (QList<QByteArrayList>{{"/home/me/Documents/a report.txt"}}));

    // A double click opens once and reveals nothing.
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(60, 15));
    QTest::mouseDClick(&row, Qt::LeftButton, {}, QPoint(60, 15));
    clock.advance(5s);
    EXPECT_EQ(opener.opened, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/home/me/Documents/a report.txt"))});
    EXPECT_EQ(viewer.revealed.size(), 1);

    // Hovered: the full path and the two buttons.
    row.setHovered(true);
    EXPECT_EQ(row.secondLine(), QStringLiteral("~/Documents/a report.txt"));
    QTest::mouseClick(&row, Qt::LeftButton, {}, row.revealButtonRect().center().toPoint());
    EXPECT_EQ(viewer.revealed.size(), 2);
    QTest::mouseClick(&row, Qt::LeftButton, {}, row.copyButtonRect().center().toPoint());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("/home/me/Documents/a report.txt"));

    const auto menu = row.makeMenu();
    const QList<QAction *> actions = menu->actions();
    ASSERT_EQ(actions.size(), 5);
    EXPECT_TRUE(actions[2]->isSeparator());
    actions[4]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("a report.txt"));
    actions[1]->trigger();
    EXPECT_EQ(opener.opened.size(), 2);

    // Rendered: the hovered row lights up; left alone, it is clear.
    const QImage lit = widgetImage(row);
    EXPECT_GT(qAlpha(lit.pixel(150, 2)), 0);
    row.setHovered(false);
    EXPECT_EQ(qAlpha(widgetImage(row).pixel(150, 2)), 0);
}

TEST(FileSearchIcons, OneIconPerExtensionAnyCase)
{
    ManualClock clock;
    auto prefs = MemoryPreferenceBackend::makeStore();
    FileSearchManager search({prefs.get(), &clock});
    const QIcon upper = search.icon({QUuid::createUuid(), QStringLiteral("/x/A.PDF")});
    const QIcon lower = search.icon({QUuid::createUuid(), QStringLiteral("/y/b.pdf")});
    EXPECT_EQ(upper.cacheKey(), lower.cacheKey());
}

TEST(SystemHubLayoutTest, SizesFollowTheHeight)
{
    const SystemHubLayout two = SystemHubLayout::compute(400, 140, 2, true);
    EXPECT_DOUBLE_EQ(two.gaugeSize, 37);
    EXPECT_DOUBLE_EQ(two.rowHeight, 28);
    EXPECT_DOUBLE_EQ(two.listHeight, 94.64);
    EXPECT_DOUBLE_EQ(two.columnWidth, 100);
    EXPECT_DOUBLE_EQ(SystemHubLayout::compute(400, 140, 1, true).gaugeSize, 68);
    EXPECT_DOUBLE_EQ(SystemHubLayout::compute(400, 140, 0, false).columnWidth, 0);
    EXPECT_EQ(visibleGauges({QStringLiteral("network"), QStringLiteral("cpu"), QStringLiteral("bogus")}),
              (QStringList{QStringLiteral("cpu"), QStringLiteral("network")}));
}

class SystemHubViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_proc.isValid());
        QDir(m_proc.path()).mkpath(QStringLiteral("net"));
        put(QStringLiteral("stat"), "cpu0 100 0 100 800 0 0 0 0\n");
        put(QStringLiteral("meminfo"), "MemTotal: 16777216 kB\nMemAvailable: 8388608 kB\n");
        put(QStringLiteral("net/dev"), "x\ny\n lo: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
        ASSERT_TRUE(m_tree.isValid());
        m_root = QFileInfo(m_tree.path()).canonicalFilePath();
        m_prefs->setValue(keys::systemHubSearchFullDisk, false);
        m_prefs->setValue(keys::systemHubSearchCustomPaths, QStringList{m_root});
        m_search.updateSearchScopes();
        QFile file(m_root + QStringLiteral("/Résumé.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    void put(const QString &name, const QByteArray &text)
    {
        QFile file(m_proc.path() + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    QTemporaryDir m_proc, m_tree;
    QString m_root;
    ManualClock m_clock;
    std::unique_ptr<pelmora::PreferenceStore> m_prefs = MemoryPreferenceBackend::makeStore();
    SystemMonitorManager m_monitor{{m_prefs.get(), &m_clock, {m_proc.path(), m_proc.path(), nullptr}}};
    FileSearchManager m_search{{m_prefs.get(), &m_clock, m_root}};
};

TEST_F(SystemHubViewTest, GaugesFollowTheMonitorWhileShown)
{
    SystemHubView view({m_prefs.get(), &m_clock, &m_monitor, &m_search, {}, {}});
    view.resize(400, 150);
    EXPECT_FALSE(m_monitor.isSampling());
    view.show();
    EXPECT_TRUE(m_monitor.isSampling());
    ASSERT_TRUE(pumpEventsUntil([&] { return m_monitor.memoryTotal() > 0; }, 120'000, DeferredDeletes::run));
    ASSERT_EQ(view.gauges().size(), 2);
    // The CPU share is not measured before an interval has passed: an empty ring, no figure.
    EXPECT_EQ(view.gauges()[0]->look().figure, QString());
    EXPECT_EQ(view.gauges()[0]->look().arcEnd, 0);
    EXPECT_EQ(view.gauges()[1]->look().figure, QStringLiteral("50%"));
    EXPECT_EQ(view.memoryCaption(), QStringLiteral("8.0 / 16 GB"));
    EXPECT_TRUE(m_search.isWatched());
    put(QStringLiteral("stat"), "cpu0 150 0 150 900 0 0 0 0\n");
    m_clock.advance(2s);
    ASSERT_TRUE(pumpEventsUntil([&] { return m_monitor.isCpuUsageKnown(); }, 120'000, DeferredDeletes::run));
    EXPECT_EQ(view.gauges()[0]->look().figure, QStringLiteral("50%"));

    m_prefs->setValue(keys::systemHubEnabledGauges, QStringList{QStringLiteral("network"), QStringLiteral("apps")});
    ASSERT_EQ(view.gauges().size(), 2);
    EXPECT_EQ(view.gauges()[0]->look().figure, QStringLiteral("0"));
    EXPECT_EQ(view.gauges()[1]->look().figure, QStringLiteral("0B/s"));
    m_prefs->setValue(keys::systemHubShowGauges, false);
    EXPECT_TRUE(view.gauges().isEmpty());
    EXPECT_EQ(view.currentLayout().columnWidth, 0);

    view.hide();
    EXPECT_FALSE(m_monitor.isSampling());
    EXPECT_FALSE(m_search.isWatched());
}

// Leaving the tab ends its search, and shown again its figures over an interval show
// nothing until they are measured afresh. A window hidden around the tab is no leaving.
TEST_F(SystemHubViewTest, ShownAgainTheTabStartsAfresh)
{
    QWidget window;
    auto *view = new SystemHubView({m_prefs.get(), &m_clock, &m_monitor, &m_search, {}, {}}, &window);
    m_prefs->setValue(keys::systemHubEnabledGauges, QStringList{QStringLiteral("cpu"), QStringLiteral("network")});
    view->resize(400, 150);
    window.show();
    ASSERT_TRUE(pumpEventsUntil([&] { return m_monitor.memoryTotal() > 0; }, 120'000, DeferredDeletes::run));
    put(QStringLiteral("net/dev"), "x\ny\n lo: 1000 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
    m_clock.advance(500ms); // the first interval measured is short
    ASSERT_TRUE(pumpEventsUntil([&] { return m_monitor.areNetworkRatesKnown(); }, 120'000, DeferredDeletes::run));
    EXPECT_EQ(view->gauges()[1]->look().figure, QStringLiteral("2K/s"));

    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    view->searchField()->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(view->searchField(), QStringLiteral("resume"));
    m_clock.advance(FileSearchManager::debounce);
    ASSERT_TRUE(pumpEventsUntil([&] { return view->rows().size() == 1; }, 120'000, DeferredDeletes::run));
    window.hide();
    window.show();
    EXPECT_EQ(view->searchField()->text(), QStringLiteral("resume"));

    // Left (or closed with the island): much traffic while hidden.
    view->hide();
    put(QStringLiteral("net/dev"), "x\ny\n lo: 3000004000 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
    m_clock.advance(25s);
    QSignalSpy sampled(&m_monitor, &SystemMonitorManager::changed);
    view->show();
    EXPECT_EQ(view->searchField()->text(), QString());
    EXPECT_FALSE(view->searchField()->hasFocus()) << "an emptied field shows no caret until it is clicked";
    EXPECT_EQ(view->resultsArea(), SystemHubView::ResultsArea::startHint);
    EXPECT_FALSE(view->isClearButtonShown());
    for (GaugeDial *dial : view->gauges()) {
        EXPECT_EQ(dial->look().figure, QString()) << dial->label().toStdString();
        EXPECT_EQ(dial->drawnArcEnd(), 0) << dial->label().toStdString();
    }
    // The first sample of the showing is its baseline; the next one, half a second later,
    // is measured.
    ASSERT_TRUE(sampled.wait(120'000));
    drainEventLoop();
    EXPECT_FALSE(m_monitor.areNetworkRatesKnown());
    EXPECT_EQ(view->gauges()[1]->look().figure, QString());
    m_clock.advance(500ms);
    ASSERT_TRUE(pumpEventsUntil([&] { return m_monitor.areNetworkRatesKnown(); }, 120'000, DeferredDeletes::run));
    EXPECT_EQ(view->gauges()[1]->look().figure, QStringLiteral("0B/s"));
}

TEST_F(SystemHubViewTest, TypingSearchesAndShowsRowsOrHints)
{
    SystemHubView view({m_prefs.get(), &m_clock, &m_monitor, &m_search, {}, {}});
    view.resize(400, 150);
    view.show();
    EXPECT_EQ(view.resultsArea(), SystemHubView::ResultsArea::startHint);
    const QImage hint = widgetImage(view);

    QTest::keyClicks(view.searchField(), QStringLiteral("resume"));
    EXPECT_TRUE(view.isClearButtonShown());
    EXPECT_EQ(view.resultsArea(), SystemHubView::ResultsArea::list); // searching
    m_clock.advance(FileSearchManager::debounce);
    ASSERT_TRUE(pumpEventsUntil([&] { return !m_search.isSearching(); }, 120'000, DeferredDeletes::run));
    ASSERT_EQ(view.rows().size(), 1);
    EXPECT_EQ(view.rows()[0]->result().fileName(), QStringLiteral("Résumé.txt"));

    view.searchField()->setText(QStringLiteral("nothing-like-it"));
    m_clock.advance(FileSearchManager::debounce);
    ASSERT_TRUE(pumpEventsUntil([&] { return !m_search.isSearching(); }, 120'000, DeferredDeletes::run));
    EXPECT_EQ(view.resultsArea(), SystemHubView::ResultsArea::noMatchHint);
    // Blank text is no text for the search, so the no-match hint shows.
    view.searchField()->setText(QStringLiteral("   "));
    EXPECT_EQ(view.resultsArea(), SystemHubView::ResultsArea::noMatchHint);
    // The two hints draw differently.
    EXPECT_NE(widgetImage(view), hint);
    view.searchField()->clear();
    EXPECT_EQ(view.resultsArea(), SystemHubView::ResultsArea::startHint);
    EXPECT_FALSE(view.isClearButtonShown());
}

// The default System tab (480 by 140) shows three rows of r = min(34, max(26, H / 5)) in its
// list, one under the other, and each holds its name and its second line (the folder, or
// the path while hovered) whole: no glyph is cut at a row's edge, where the next row would
// hide it.
TEST_F(SystemHubViewTest, ThreeRowsOfTwoLinesFitTheDefaultTab)
{
    QDir(m_root).mkpath(QStringLiteral("gypsy/quay"));
    for (const char *name : {"gypsy/quay/Typography-row.txt", "gypsy/quay/Jiggly-row.txt", "gypsy/Quipping-row.txt"}) {
        QFile file(m_root + u'/' + QString::fromLatin1(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    SystemHubView view({m_prefs.get(), &m_clock, &m_monitor, &m_search, {}, {}});
    view.resize(480, 140); // what the open island gives the tab
    view.show();
    const SystemHubLayout layout = view.currentLayout();
    EXPECT_EQ(layout.rowHeight, 26); // H = 130 inside the paddings
    EXPECT_GE(layout.listHeight, 3 * layout.rowHeight);
    view.searchField()->setText(QStringLiteral("-row"));
    m_clock.advance(FileSearchManager::debounce);
    ASSERT_TRUE(pumpEventsUntil([&] { return !m_search.isSearching() && view.rows().size() == 3; }, 120'000, DeferredDeletes::run));
    QCoreApplication::processEvents();
    for (qsizetype i = 0; i < view.rows().size(); ++i) {
        FileResultRow *row = view.rows()[i];
        SCOPED_TRACE(row->result().fileName().toStdString());
        EXPECT_EQ(row->height(), 26);
        if (i > 0) {
            EXPECT_GE(row->y(), view.rows()[i - 1]->geometry().bottom() + 1) << "rows overlap";
        }
        for (const bool hovered : {false, true}) {
            row->setHovered(hovered, false);
            m_clock.advance(std::chrono::seconds(1));
            for (const qreal scale : {1.0, 2.0}) {
                QImage image((QSizeF(row->size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(scale);
                image.fill(Qt::transparent);
                row->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
                // The text's ink, above the faint background a hovered row fills (alpha 18).
                const auto ink = [&](int y) {
                    int most = 0;
                    for (int x = int(28 * scale); x < image.width() - int(40 * scale); ++x) {
                        const int alpha = qAlpha(image.pixel(x, y));
                        most = std::max(most, alpha > 40 ? alpha : 0);
                    }
                    return most;
                };
                EXPECT_EQ(ink(0), 0) << "the name is cut at the top, hovered " << hovered << ", scale " << scale;
                EXPECT_EQ(ink(image.height() - 1), 0)
                    << "the second line is cut at the bottom, hovered " << hovered << ", scale " << scale;
            }
        }
        row->setHovered(false, false);
    }
}

// At every size the island's settings allow, each dial shows whole or not at all: a short
// column stands its dials two to a row, then leaves out the memory caption, then the dials
// at the end of the order; none overlaps another or the caption.
TEST_F(SystemHubViewTest, TheGaugeColumnShowsWholeDialsAtEveryIslandSize)
{
    const QStringList two{QStringLiteral("cpu"), QStringLiteral("memory")};
    const QStringList five{QStringLiteral("cpu"), QStringLiteral("memory"), QStringLiteral("disk"),
                           QStringLiteral("apps"), QStringLiteral("network")};
    // The tab's room in the open island: the smallest, the default and the largest island.
    const struct {
        QSize tab;
        QStringList gauges;
        int atLeast; // dials that must show
        int caption; // 1: it shows, 0: it gives way, -1: as wide as the captions' language makes the dials
    } cases[] = {
        {{338, 76}, two, 2, 1},    {{338, 76}, five, 2, 0}, {{448, 136}, two, 2, 1},
        {{448, 136}, five, 4, 0},  {{838, 306}, five, 5, 1}, {{838, 76}, five, 4, -1},
    };
    // The dials' captions are wider in English than in Chinese.
    QTranslator english;
    ASSERT_TRUE(english.load(QStringLiteral("pelmora-island_en"), pelmora::programDataPath(QStringLiteral("translations"))));
    for (const bool inEnglish : {false, true}) {
        if (inEnglish) {
            ASSERT_TRUE(QCoreApplication::installTranslator(&english));
        }
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << c.tab.width() << "x" << c.tab.height() << " " << c.gauges.size()
                                            << (inEnglish ? " English" : " Chinese"));
            m_prefs->setValue(keys::systemHubEnabledGauges, c.gauges);
            SystemHubView view({m_prefs.get(), &m_clock, &m_monitor, &m_search, {}, {}});
            view.resize(c.tab);
            view.show();
            ASSERT_EQ(view.gauges().size(), c.gauges.size());
            const QRect inside = view.rect();
            QList<QRect> taken;
            int shown = 0;
            for (qsizetype i = 0; i < view.gauges().size(); ++i) {
                GaugeDial *dial = view.gauges()[i];
                if (!dial->isVisibleTo(&view))
                    continue;
                EXPECT_EQ(shown, i) << "a dial was left out before a later one";
                ++shown;
                EXPECT_TRUE(inside.contains(dial->geometry())) << "dial " << i << " is cut";
                for (const QRect &other : std::as_const(taken))
                    EXPECT_FALSE(other.intersects(dial->geometry())) << "dial " << i << " overlaps another";
                taken.append(dial->geometry());
            }
            EXPECT_GE(shown, c.atLeast);
            const QRectF caption = view.shownMemoryCaptionRect();
            if (c.caption >= 0) {
                EXPECT_EQ(!caption.isEmpty(), c.caption == 1);
            }
            if (!caption.isEmpty()) {
                EXPECT_TRUE(QRectF(inside).contains(caption));
                for (const QRect &dial : std::as_const(taken))
                    EXPECT_FALSE(caption.intersects(dial));
            }
        }
    }
    QCoreApplication::removeTranslator(&english);
}

TEST_F(SystemHubViewTest, TheSearchFieldBeginsAfterItsSymbol)
{
    SystemHubView view({m_prefs.get(), &m_clock, &m_monitor, &m_search, {}, {}});
    view.resize(400, 150);
    view.show();
    QLineEdit *field = view.searchField();
    const QRect text = field->geometry();
    // What the row shows under the text field, without the field's own text over it.
    field->hide();
    const QImage image = widgetImage(view);
    const int rowOnly = maxAlpha(image, QRect(text.right() - 40, text.top(), 10, text.height()));
    EXPECT_GT(maxAlpha(image, QRect(text.left() - 20, text.top(), 20, text.height())), rowOnly + 20)
        << "no symbol before the field";
    EXPECT_LE(maxAlpha(image, QRect(text.left(), text.top(), 8, text.height())), rowOnly + 2)
        << "the symbol runs under the field's text";
}

// While a search runs a small ring turns at the row's end, after the clear button and
// clear of it; once the search is done nothing is left ticking.
TEST_F(SystemHubViewTest, TheBusyIndicatorTurnsBesideTheClearButton)
{
    SystemHubView view({m_prefs.get(), &m_clock, &m_monitor, &m_search, {}, {}});
    view.resize(400, 150);
    view.show();
    const int idleTimers = m_clock.pendingTimers();
    EXPECT_TRUE(view.progressIndicatorRect().isEmpty());

    QTest::keyClicks(view.searchField(), QStringLiteral("resume"));
    ASSERT_TRUE(m_search.isSearching());
    auto *clear = view.findChild<QToolButton *>();
    ASSERT_NE(clear, nullptr);
    const QRect spin = view.progressIndicatorRect().toAlignedRect();
    const QRect clearRect = clear->geometry();
    EXPECT_EQ(spin.size(), QSize(12, 12));
    // Field, clear button and indicator in a row, 7 apart.
    EXPECT_EQ(spin.left() - (clearRect.right() + 1), 7);
    EXPECT_EQ(clearRect.left() - (view.searchField()->geometry().right() + 1), 7);

    // Only the row's own background where the clear button stands; the ring in its frame.
    clear->hide();
    view.searchField()->hide();
    const QImage first = widgetImage(view);
    const int rowOnly = maxAlpha(first, QRect(view.searchField()->geometry().center(), QSize(10, 4)));
    EXPECT_GT(maxAlpha(first, spin), rowOnly + 40) << "no indicator";
    EXPECT_LE(maxAlpha(first, clearRect), rowOnly + 2) << "the indicator runs over the clear button";

    // It turns with the clock (still short of the search's start).
    m_clock.advance(100ms);
    EXPECT_NE(widgetImage(view).copy(spin), first.copy(spin)) << "the indicator stands still";

    clear->show();
    view.searchField()->show();
    m_clock.advance(FileSearchManager::debounce);
    ASSERT_TRUE(pumpEventsUntil([&] { return !m_search.isSearching(); }, 120'000, DeferredDeletes::run));
    EXPECT_TRUE(view.progressIndicatorRect().isEmpty());
    // The dials' easing to the first sample ends too, its last frame on the frames' grid.
    m_clock.advance(GaugeDial::arcDuration + SystemHubView::frameInterval);
    EXPECT_EQ(m_clock.pendingTimers(), idleTimers) << "something still ticks after the search";
}

// The result list fades into the island's black over its lower quarter: rows above it draw
// whole, a row reaching into it fades toward the list's end. The island shows each tab
// through an opacity effect of its own; the list must draw inside one.
TEST_F(SystemHubViewTest, TheListFadesOverItsLowerQuarterInsideTheIslandsTabEffect)
{
    for (int i = 1; i <= 6; ++i) {
        QDir(m_root).mkpath(QStringLiteral("f%1").arg(i));
        QFile file(m_root + QStringLiteral("/f%1/fade-row.txt").arg(i));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QWidget tabArea;
    tabArea.resize(480, 150);
    auto *view = new SystemHubView({m_prefs.get(), &m_clock, &m_monitor, &m_search, {}, {}}, &tabArea);
    view->resize(480, 150);
    view->setGraphicsEffect(new QGraphicsOpacityEffect(view)); // as the island's tabs have
    tabArea.show();
    view->searchField()->setText(QStringLiteral("fade-row"));
    m_clock.advance(FileSearchManager::debounce);
    ASSERT_TRUE(pumpEventsUntil([&] { return !m_search.isSearching() && m_search.results().size() == 6; }, 120'000, DeferredDeletes::run));
    drainEventLoop(); // the list lays its rows out
    auto *scroll = view->findChild<QScrollArea *>();
    ASSERT_NE(scroll, nullptr);
    const QRect list = scroll->geometry();
    // What shows on the island's black: the premultiplied channels.
    const auto overBlack = [](const QImage &image, int x, int y) { return qGray(image.pixel(x, y)); };
    const QImage image = widgetImage(tabArea).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The same list without the fade: what it draws before any fade.
    auto *fade = scroll->findChild<QWidget *>(QStringLiteral("resultsFade"));
    ASSERT_NE(fade, nullptr) << "the list has no fade";
    fade->hide();
    const QImage whole = widgetImage(tabArea).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    fade->show();

    int faded = 0, kept = 0;
    for (int y = list.top(); y <= list.bottom(); ++y) {
        const double f = (y + 0.5 - list.top()) / list.height();
        const double share = f <= 0.76 ? 1.0 : std::max(0.0, (1 - f) / 0.24);
        for (int x = list.left(); x <= list.right(); ++x) {
            const int drawn = overBlack(whole, x, y);
            ASSERT_NEAR(overBlack(image, x, y), drawn * share, 4)
                << "pixel " << x << "," << y << " of list " << list.top() << "+" << list.height();
            if (drawn > 100)
                ++(share < 0.8 ? faded : kept);
        }
    }
    EXPECT_GT(kept, 0) << "the rows do not draw";
    EXPECT_GT(faded, 0) << "no drawn pixel reaches into the faded quarter";
}

// The ease-in-out curve worked out on its own: the cubic Bézier through (0.42, 0) and
// (0.58, 1), its x solved by halving.
double easedShare(double x)
{
    const auto bezier = [](double p1, double p2, double t) {
        return 3 * (1 - t) * (1 - t) * t * p1 + 3 * (1 - t) * t * t * p2 + t * t * t;
    };
    double lo = 0, hi = 1;
    for (int i = 0; i < 60; ++i)
        (bezier(0.42, 0.58, (lo + hi) / 2) < x ? lo : hi) = (lo + hi) / 2;
    return bezier(0, 1, lo);
}

// One moving quantity: what starts it, what reads it, where it runs from and to, and over
// how long.
struct MotionProbe {
    const char *name;
    std::chrono::milliseconds duration;
    std::function<void()> start;
    std::function<double()> read;
    double from, to;
};

// Each probe is stopped a quarter of the way, half-way and at its end; then the clock runs
// on and nothing may be left ticking.
void checkMotion(ManualClock &clock, const MotionProbe &probe)
{
    SCOPED_TRACE(probe.name);
    const int atRest = clock.pendingTimers();
    probe.start();
    EXPECT_NEAR(probe.read(), probe.from, 1e-9) << "jumped at the start";
    const auto quarter = probe.duration / 4;
    clock.advance(quarter);
    const double share = easedShare(double(quarter.count()) / double(probe.duration.count()));
    EXPECT_NEAR(probe.read(), probe.from + (probe.to - probe.from) * share, 1e-3 * std::abs(probe.to - probe.from));
    clock.advance(probe.duration / 2 - quarter);
    EXPECT_NEAR(probe.read(), (probe.from + probe.to) / 2, 1e-3 * std::abs(probe.to - probe.from));
    clock.advance(probe.duration - probe.duration / 2);
    EXPECT_DOUBLE_EQ(probe.read(), probe.to);
    clock.advance(5s);
    EXPECT_EQ(clock.pendingTimers(), atRest) << "still ticking at rest";
}

TEST(HubMotion, GaugeAndRowTransitionsFollowTheirCurvesAndStop)
{
    ManualClock clock;
    GaugeDial dial(clock);
    dial.show();
    FileResultRow row({QUuid::createUuid(), QStringLiteral("/home/me/Documents/plan.txt")}, QIcon(), 30,
                      {&clock, {}, QStringLiteral("/home/me")});
    row.resize(300, 30);
    row.show();
    const double pathDrop = row.hoverLook().pathOffset;
    ASSERT_GT(pathDrop, 5) << "the path line does not come from below";

    const auto setDial = [&](double value, std::optional<QString> text = std::nullopt) {
        return [&dial, value, text] { dial.set(value, QStringLiteral("cpu"), QStringLiteral("cpu"), 60, text); };
    };
    setDial(0.2)();
    EXPECT_FALSE(dial.isAnimating()) << "a dial's first value shows at once";
    const MotionProbe probes[] = {
        {"arc", GaugeDial::arcDuration, setDial(0.6), [&] { return dial.drawnArcEnd(); }, 0.15, 0.45},
        {"arc going back", GaugeDial::arcDuration, setDial(0.1), [&] { return dial.drawnArcEnd(); }, 0.45, 0.075},
        {"counting figure", GaugeDial::textFigureDuration, setDial(0.1, QStringLiteral("12")),
         [&] { return dial.figureRollProgress(); }, 0, 1},
        {"percentage with the sample", GaugeDial::percentFigureDuration, setDial(0.3),
         [&] { return dial.figureRollProgress(); }, 0, 1},
        {"row light", FileResultRow::hoverDuration, [&] { row.setHovered(true); },
         [&] { return row.hoverLook().background; }, 0, 0.07},
        {"reveal button", FileResultRow::hoverDuration, [&] { row.setHovered(false); },
         [&] { return row.hoverLook().revealScale; }, 1, 0.8},
        {"path line rising", FileResultRow::lineSwapDuration, [&] { row.setHovered(true); },
         [&] { return row.hoverLook().pathOffset; }, pathDrop, 0},
        {"folder line", FileResultRow::lineSwapDuration, [&] { row.setHovered(false); },
         [&] { return row.hoverLook().folderOpacity; }, 0, 1},
    };
    for (const MotionProbe &probe : probes)
        checkMotion(clock, probe);
}

TEST(HubMotion, MidWayFramesDrawWhatTheyReport)
{
    ManualClock clock;
    GaugeDial dial(clock);
    dial.show();
    dial.set(0.5, QStringLiteral("cpu"), QStringLiteral("cpu"), 60);
    dial.resize(dial.sizeHint());
    dial.set(0.7, QStringLiteral("cpu"), QStringLiteral("cpu"), 60);
    // Half-way from green to orange, on the arc as drawn.
    clock.advance(GaugeDial::arcDuration / 2);
    const QColor mid = dial.drawnColor();
    EXPECT_NEAR(mid.redF(), (0.25 + 1.0) / 2, 0.01);
    EXPECT_NEAR(mid.greenF(), (0.88 + 0.76) / 2, 0.01);
    const QImage image = widgetImage(dial);
    const QRectF ring = dial.ringRect();
    const double r = ring.width() / 2 - dial.look().lineWidth / 2;
    // Top of the ring: the arc's middle (225° − 135°), well inside the drawn 0.45 of 0.75.
    const QColor top = image.pixelColor(QPoint(int(ring.center().x()), int(ring.center().y() - r)));
    EXPECT_NEAR(top.red(), mid.red(), 12);
    EXPECT_NEAR(top.green(), mid.green(), 12);
    // The end of the settled arc (0.525 of the circle from the lower left) is not reached yet.
    const double end = qDegreesToRadians(225 - 0.525 * 360 + 5);
    EXPECT_LT(image.pixelColor(QPoint(int(ring.center().x() + r * std::cos(end)),
                                      int(ring.center().y() - r * std::sin(end))))
                  .alpha(),
              60);

    // A row lit half-way draws half its light; the reveal button stands at 0.9 of its size.
    FileResultRow row({QUuid::createUuid(), QStringLiteral("/home/me/plan.txt")}, QIcon(), 30, {&clock, {}, {}});
    row.resize(300, 30);
    row.show();
    row.setHovered(true);
    clock.advance(FileResultRow::hoverDuration / 2);
    EXPECT_NEAR(row.hoverLook().revealScale, 0.9, 1e-3);
    const int halfLight = qAlpha(widgetImage(row).pixel(150, 2));
    clock.advance(FileResultRow::hoverDuration);
    const int fullLight = qAlpha(widgetImage(row).pixel(150, 2));
    EXPECT_GT(fullLight, 10);
    EXPECT_NEAR(halfLight, fullLight / 2.0, 1.5);
}

// Hovering in and out quickly turns back from where the light is: no jump.
TEST(HubMotion, AReversedHoverTurnsBackFromWhereItIs)
{
    ManualClock clock;
    FileResultRow row({QUuid::createUuid(), QStringLiteral("/home/me/plan.txt")}, QIcon(), 30, {&clock, {}, {}});
    row.resize(300, 30);
    row.show();
    row.setHovered(true);
    clock.advance(FileResultRow::hoverDuration / 2);
    const FileResultRow::HoverLook at = row.hoverLook();
    row.setHovered(false);
    EXPECT_DOUBLE_EQ(row.hoverLook().background, at.background);
    EXPECT_DOUBLE_EQ(row.hoverLook().pathOpacity, at.pathOpacity);
    clock.advance(FileResultRow::hoverDuration / 4);
    EXPECT_LT(row.hoverLook().background, at.background);
    EXPECT_GT(row.hoverLook().background, 0);
    clock.advance(FileResultRow::hoverDuration);
    EXPECT_EQ(row.hoverLook().background, 0);
    EXPECT_FALSE(row.isAnimating());

    // A hidden row and a dial turned into another gauge change at once.
    row.hide();
    row.setHovered(true);
    EXPECT_FALSE(row.isAnimating());
    GaugeDial dial(clock);
    dial.show();
    dial.set(0.2, QStringLiteral("CPU"), QStringLiteral("cpu"), 60);
    dial.set(0.9, QStringLiteral("Disk"), QStringLiteral("internaldrive"), 60);
    EXPECT_FALSE(dial.isAnimating());
    EXPECT_DOUBLE_EQ(dial.drawnArcEnd(), 0.75 * 0.9);
}

// A new sample eases everything to its figures together, and all of it is over long
// before the next sample.
TEST_F(SystemHubViewTest, ANewSampleEasesInAndThenNothingTicks)
{
    SystemHubView view({m_prefs.get(), &m_clock, &m_monitor, &m_search, {}, {}});
    view.resize(400, 150);
    view.show();
    ASSERT_TRUE(pumpEventsUntil([&] { return m_monitor.memoryTotal() > 0; }, 120'000, DeferredDeletes::run));
    m_clock.advance(500ms); // the first measured interval
    ASSERT_TRUE(pumpEventsUntil([&] { return m_monitor.areNetworkRatesKnown(); }, 120'000, DeferredDeletes::run));
    m_clock.advance(1s); // the samples' motion ends; the next is due 2 s after the last
    const int atRest = m_clock.pendingTimers();
    ASSERT_EQ(view.gauges().size(), 2);
    GaugeDial *memory = view.gauges()[1];
    EXPECT_FALSE(memory->isAnimating());
    EXPECT_DOUBLE_EQ(memory->drawnArcEnd(), 0.375);

    put(QStringLiteral("meminfo"), "MemTotal: 16777216 kB\nMemAvailable: 4194304 kB\n");
    m_monitor.requestSample();
    ASSERT_TRUE(pumpEventsUntil([&] { return view.memoryCaption() == QStringLiteral("12.0 / 16 GB"); }, 120'000, DeferredDeletes::run));
    EXPECT_EQ(view.leavingMemoryCaption(), QStringLiteral("8.0 / 16 GB"));
    const quint64 wokeBefore = m_clock.firedTimers();
    m_clock.advance(SystemMonitorManager::publishDuration / 2);
    EXPECT_NEAR(view.memoryCaptionProgress(), 0.5, 1e-3);
    EXPECT_NEAR(memory->figureRollProgress(), 0.5, 1e-3);
    EXPECT_EQ(memory->leavingFigure(), QStringLiteral("50%"));
    const double arc = memory->drawnArcEnd();
    EXPECT_GT(arc, 0.375);
    EXPECT_LT(arc, 0.5625);
    m_clock.advance(GaugeDial::arcDuration - SystemMonitorManager::publishDuration / 2);
    EXPECT_DOUBLE_EQ(memory->drawnArcEnd(), 0.5625);
    EXPECT_EQ(view.memoryCaptionProgress(), 1);
    m_clock.advance(SystemHubView::frameInterval); // the last frame falls on the frames' grid
    EXPECT_FALSE(memory->isAnimating());
    EXPECT_EQ(m_clock.pendingTimers(), atRest) << "still ticking between samples";
    // The dials and the caption draw their frames together, one wake-up each, and none
    // between two visible steps.
    EXPECT_LE(m_clock.firedTimers() - wokeBefore, quint64(GaugeDial::arcDuration / SystemHubView::frameInterval + 2));

    // At rest a dial paints no more: no frame asks for another.
    struct PaintCount : QObject {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } count;
    memory->installEventFilter(&count);
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    count.paints = 0;
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(count.paints, 0);
}

// Over the island's black the dials fill their rectangles black and draw opaque: the same
// pixels, and a dial's frame no longer draws the view beneath it again.
TEST_F(SystemHubViewTest, OverBlackTheDialsDrawOpaqueAndTheSame)
{
    QWidget island;
    island.setAutoFillBackground(true);
    QPalette black = island.palette();
    black.setColor(QPalette::Window, Qt::black);
    island.setPalette(black);
    auto *view = new SystemHubView({m_prefs.get(), &m_clock, &m_monitor, &m_search, {}, {}}, &island);
    view->resize(400, 150);
    island.resize(400, 150);
    island.show();
    ASSERT_TRUE(pumpEventsUntil([&] { return m_monitor.memoryTotal() > 0; }, 120'000, DeferredDeletes::run));
    m_clock.advance(1s);
    ASSERT_EQ(view->gauges().size(), 2);
    GaugeDial *memory = view->gauges()[1];

    struct PaintCount : QObject {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } beneath;
    view->installEventFilter(&beneath);
    const auto frameOfTheDial = [&] {
        drainEventLoop();
        beneath.paints = 0;
        memory->update();
        drainEventLoop();
        return beneath.paints;
    };
    EXPECT_GT(frameOfTheDial(), 0) << "a translucent dial's frame draws the view beneath it";
    view->setProperty(kOverOpaqueBlackProperty, true);
    EXPECT_EQ(frameOfTheDial(), 0);

    // The same pixels with two dials and with all five, whose captions are the widest.
    const QStringList five{QStringLiteral("cpu"), QStringLiteral("memory"), QStringLiteral("disk"),
                           QStringLiteral("apps"), QStringLiteral("network")};
    for (const QStringList &gauges : {QStringList{QStringLiteral("cpu"), QStringLiteral("memory")}, five}) {
        m_prefs->setValue(keys::systemHubEnabledGauges, gauges);
        ASSERT_EQ(view->gauges().size(), gauges.size());
        for (GaugeDial *dial : view->gauges())
            EXPECT_TRUE(dial->isOverOpaqueBlack()) << "dials added meanwhile too";
        const QImage opaque = widgetImage(island);
        view->setProperty(kOverOpaqueBlackProperty, false);
        for (GaugeDial *dial : view->gauges())
            EXPECT_FALSE(dial->isOverOpaqueBlack());
        EXPECT_EQ(widgetImage(island), opaque) << gauges.size();
        view->setProperty(kOverOpaqueBlackProperty, true);
    }
}

// What a sample costs on screen, over the island's black at rest: one whose figures do not
// move a pixel draws nothing; one that moves draws the dials that move (and the caption,
// when it changes) in at most twelve frames, and never the view or the island beneath the
// dials.
TEST_F(SystemHubViewTest, ASampleDrawsOnlyWhatMovesInAtMostTwelveFrames)
{
    m_prefs->setValue(keys::systemHubEnabledGauges, QStringList{QStringLiteral("memory"), QStringLiteral("network")});
    QWidget island;
    island.setAutoFillBackground(true);
    QPalette black = island.palette();
    black.setColor(QPalette::Window, Qt::black);
    island.setPalette(black);
    auto *view = new SystemHubView({m_prefs.get(), &m_clock, &m_monitor, &m_search, {}, {}}, &island);
    view->resize(400, 150);
    island.resize(400, 150);
    view->setProperty(kOverOpaqueBlackProperty, true);
    island.show();
    ASSERT_TRUE(pumpEventsUntil([&] { return m_monitor.memoryTotal() > 0; }, 120'000, DeferredDeletes::run));
    m_clock.advance(500ms);
    ASSERT_TRUE(pumpEventsUntil([&] { return m_monitor.areNetworkRatesKnown(); }, 120'000, DeferredDeletes::run));
    m_clock.advance(1s);
    drainEventLoop();
    ASSERT_EQ(view->gauges().size(), 2);
    GaugeDial *memory = view->gauges()[0];
    GaugeDial *network = view->gauges()[1];

    // Every paint of every widget, and the view's own regions.
    struct Paints : QObject {
        QHash<QObject *, int> by;
        QList<QRegion> beneath; // what the view and the island drew (both at the island's origin)
        QList<QObject *> below;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Paint) {
                ++by[watched];
                if (below.contains(watched))
                    beneath.append(static_cast<QPaintEvent *>(event)->region());
            }
            return false;
        }
        int total() const
        {
            int n = 0;
            for (int c : by)
                n += c;
            return n;
        }
    } paints;
    paints.below = {view, &island};
    // The island, the view and its dials (a focused field's caret blinks on a timer of its own).
    for (QWidget *w : {&island, static_cast<QWidget *>(view), static_cast<QWidget *>(memory),
                       static_cast<QWidget *>(network)})
        w->installEventFilter(&paints);
    // Steps through a second of the manual clock; a step in which anything painted is a frame.
    const auto framesOverASecond = [&] {
        int frames = 0;
        for (int ms = 0; ms < 1000; ms += 4) {
            const int before = paints.total();
            m_clock.advance(4ms);
            drainEventLoop(2);
            frames += paints.total() > before;
        }
        return frames;
    };
    QSignalSpy published(&m_monitor, &SystemMonitorManager::changed);
    const auto reset = [&] {
        drainEventLoop();
        paints.by.clear();
        paints.beneath.clear();
    };

    // The monitor samples on its own too, and skips a request while a sample runs: what is
    // asked is asked again until it is answered. Paints while waiting count as a frame.
    reset();
    published.clear();
    ASSERT_TRUE(pumpEventsUntil(
        [&] {
            m_monitor.requestSample();
            return !published.isEmpty();
        },
        120'000, DeferredDeletes::run));
    EXPECT_EQ(framesOverASecond() + (paints.total() > 0 ? 1 : 0), 0)
        << "a sample that moves nothing drew " << paints.total() << " paints";

    put(QStringLiteral("meminfo"), "MemTotal: 16777216 kB\nMemAvailable: 4194304 kB\n");
    reset();
    ASSERT_TRUE(pumpEventsUntil(
        [&] {
            m_monitor.requestSample();
            return view->memoryCaption() == QStringLiteral("12.0 / 16 GB");
        },
        120'000, DeferredDeletes::run));
    const int whileAsked = paints.total() > 0 ? 1 : 0;
    const int frames = framesOverASecond() + whileAsked;
    EXPECT_GT(paints.by.value(memory), 2) << "the moving dial does not move";
    EXPECT_LE(frames, 12);
    EXPECT_EQ(paints.by.value(network), 0) << "a dial that did not move drew";
    for (const QRegion &region : std::as_const(paints.beneath))
        for (GaugeDial *dial : {memory, network})
            EXPECT_FALSE(region.intersects(dial->geometry())) << "what lies beneath a dial drew";
    EXPECT_EQ(memory->look().figure, QStringLiteral("75%"));
}

// With many results, rows are made for those in view (and one more), not for all; the list
// is as high as all of them, and scrolling makes the rows it brings into view.
TEST_F(SystemHubViewTest, RowsAreMadeForTheResultsInView)
{
    for (int i = 0; i < 50; ++i) {
        QFile file(m_root + QStringLiteral("/many-%1.txt").arg(i, 2, 10, QLatin1Char('0')));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    SystemHubView view({m_prefs.get(), &m_clock, &m_monitor, &m_search, {}, {}});
    view.resize(480, 150);
    view.show();
    view.searchField()->setText(QStringLiteral("many-"));
    m_clock.advance(FileSearchManager::debounce);
    ASSERT_TRUE(pumpEventsUntil([&] { return !m_search.isSearching() && m_search.results().size() == 50; }, 120'000,
                                DeferredDeletes::run));
    drainEventLoop();
    auto *scroll = view.findChild<QScrollArea *>();
    ASSERT_NE(scroll, nullptr);
    const double rowHeight = view.currentLayout().rowHeight;
    const qsizetype inView = qsizetype(std::ceil(scroll->viewport()->height() / rowHeight)) + 1;
    EXPECT_LE(view.rows().size(), inView);
    EXPECT_GE(view.rows().size(), inView - 1);
    for (qsizetype i = 0; i < view.rows().size(); ++i)
        EXPECT_EQ(view.rows()[i]->result().localPath(), m_search.results()[i].localPath());
    EXPECT_GE(scroll->widget()->height(), int(rowHeight * 50) - 1) << "the list is not as high as all results";

    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    drainEventLoop();
    ASSERT_EQ(view.rows().size(), 50);
    FileResultRow *last = view.rows().last();
    EXPECT_EQ(last->result().localPath(), m_search.results().last().localPath());
    const QRect inViewport(last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(inViewport)) << "the last row is not where the list ends";
}

} // namespace HubViewsTests
