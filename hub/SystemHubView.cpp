#include "hub/SystemHubView.h"

#include "core/BlackBackdrop.h"
#include "core/PreferenceKeys.h"
#include "core/Symbols.h"
#include "core/TextStyle.h"
#include "core/TimedTransition.h"
#include "hub/FileSearchManager.h"
#include "hub/GaugeDial.h"
#include "hub/HubColors.h"
#include "hub/SystemMonitorManager.h"

#include <QGuiApplication>
#include <QHash>
#include <QLineEdit>
#include <QPainter>
#include <QPaintEvent>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Paddings of the view: 8 at the sides, 4 at the top, 6 at the bottom.
constexpr QMarginsF kViewPadding(8, 4, 8, 6);
constexpr double kFieldHeight = 22;
constexpr double kFieldSpacing = 5;
// The search field's row: its symbol after the row's padding, then the text field.
constexpr double kFieldRowPadding = 10;
constexpr double kFieldSymbolSide = 14;
constexpr double kFieldSymbolGap = 7; // also between the field, the clear button and the indicator
constexpr double kClearSide = 16;
constexpr double kIndicatorSide = 12;
// One turn of the busy indicator, and how often it is redrawn while turning.
constexpr std::chrono::milliseconds kSpinPeriod{1000};
constexpr std::chrono::milliseconds kSpinFrame{40};
// The crossfade of the memory caption moves in this many steps, a frame each.
constexpr int kCaptionSteps = 10;

const QStringList &gaugeOrder()
{
    static const QStringList order{QStringLiteral("cpu"), QStringLiteral("memory"), QStringLiteral("disk"),
                                   QStringLiteral("apps"), QStringLiteral("network")};
    return order;
}

using HubColors::white;

QFont sized(double size, QFont::Weight weight = QFont::Normal)
{
    return islandFont(size, weight);
}

// The memory caption's figure: semibold, also where the face that draws it has no such weight.
QFont usedFont(const QString &figure)
{
    return withHeavierFaceWhereMissing(sized(9, QFont::DemiBold), figure);
}

} // namespace

SystemHubLayout SystemHubLayout::compute(double W, double H, int n, bool showGauges)
{
    SystemHubLayout l;
    const int k = std::max(n, 1);
    l.gaugeSize = std::min(68.0, std::max(36.0, (H - 20 - 18 - 14.0 * k) / k));
    l.gaugeGap = std::max(5.0, 0.05 * H);
    l.columnWidth = showGauges ? 0.25 * W : 0;
    l.rowHeight = std::min(34.0, std::max(26.0, H / 5));
    l.listHeight = 3 * l.rowHeight + 0.38 * l.rowHeight;
    return l;
}

QStringList visibleGauges(const QStringList &enabled)
{
    QStringList out;
    for (const QString &key : gaugeOrder())
        if (enabled.contains(key))
            out.append(key);
    return out;
}

GaugeInputs gaugeInputs(const QString &key, const SystemMonitorManager &m)
{
    // A figure over an interval that has not been measured yet shows nothing: an empty ring
    // without a figure.
    if (key == QStringLiteral("cpu"))
        return {m.cpuUsage(), QStringLiteral("CPU"), QStringLiteral("cpu"),
                m.isCpuUsageKnown() ? std::nullopt : std::optional<QString>(QString())};
    if (key == QStringLiteral("memory"))
        return {m.memoryFraction(), SystemHubView::tr("内存"), QStringLiteral("memorychip"), std::nullopt};
    if (key == QStringLiteral("disk"))
        return {m.diskFraction(), SystemHubView::tr("磁盘"), QStringLiteral("internaldrive"), std::nullopt};
    if (key == QStringLiteral("apps"))
        return {std::min(1.0, double(m.runningAppsCount()) / 30), SystemHubView::tr("应用"),
                QStringLiteral("square.3.layers.3d"), QString::number(m.runningAppsCount())};
    if (key == QStringLiteral("network"))
        return {std::min(1.0, m.netDownloadSpeed() / 50000000.0), SystemHubView::tr("网速"), QStringLiteral("network"),
                m.areNetworkRatesKnown() ? formatBytesPerSecond(m.netDownloadSpeed()) + QStringLiteral("/s") : QString()};
    return {};
}

namespace {

// The fade is a gradient into the island's black laid over the list, not an opacity mask:
// the island draws each tab through an opacity effect of its own, and a graphics effect
// nested in another paints nothing.
class ResultsFade : public QWidget {
public:
    explicit ResultsFade(QWidget *over) : QWidget(over)
    {
        setObjectName(QStringLiteral("resultsFade"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(over->rect());
        over->installEventFilter(this);
        raise();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parent() && event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
            raise();
        }
        return false;
    }

    void paintEvent(QPaintEvent *) override
    {
        QLinearGradient fade(0, 0, 0, height());
        fade.setColorAt(0, Qt::transparent);
        fade.setColorAt(0.76, Qt::transparent);
        fade.setColorAt(1, Qt::black);
        QPainter(this).fillRect(QRectF(0, height() * 0.76, width(), height() * 0.24 + 1), fade);
    }
};

} // namespace

SystemHubView::SystemHubView(Services services, QWidget *parent)
    : QWidget(parent), m_s(std::move(services)), m_caption(SystemMonitorManager::publishDuration)
{
    m_captionLineHeight = QFontMetricsF(sized(9, QFont::DemiBold)).height();
    Q_ASSERT(m_s.preferences && m_s.clock && m_s.monitor && m_s.search);
    setAttribute(Qt::WA_TranslucentBackground);

    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(tr("搜索文件名..."));
    m_field->setFrame(false);
    m_field->setFont(sized(13));
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: white; }"));
    QPalette palette = m_field->palette();
    palette.setColor(QPalette::PlaceholderText, white(0.35));
    m_field->setPalette(palette);
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_s.search->search(text);
        m_clear->setVisible(!text.isEmpty());
        place();
        update();
    });

    m_clear = new QToolButton(this);
    m_clear->setAutoRaise(true);
    m_clear->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    m_clear->setIcon(QIcon(QPixmap::fromImage(symbolImage(QStringLiteral("xmark.circle.fill"), 24, white(0.3)))));
    m_clear->setIconSize(QSize(12, 12));
    m_clear->hide();
    connect(m_clear, &QToolButton::clicked, this, [this] {
        m_field->clear(); // searches the empty text, which clears
        m_s.search->clear();
    });

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->setAttribute(Qt::WA_TranslucentBackground);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_list = new QWidget;
    m_list->setAttribute(Qt::WA_TranslucentBackground);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    m_listLayout->addStretch();
    m_scroll->setWidget(m_list);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &SystemHubView::makeRowsInView);
    // The scroll area turns the list's background fill on, which makes the toolkit skip the
    // island's black beneath it while the translucent list fills nothing: the desktop would
    // show through the results. Off again.
    m_list->setAutoFillBackground(false);
    // The list fades out over its lower quarter, so a row cut by the list's end reads as
    // "more below" rather than as a clipped row.
    new ResultsFade(m_scroll);

    m_spin = m_s.clock->createTimer(this);
    connect(m_spin.get(), &pelmora::Timer::timeout, this, [this] {
        update(progressIndicatorRect().toAlignedRect().adjusted(-1, -1, 1, 1));
        updateProgressIndicator();
    });

    m_frames = new FrameClock(*m_s.clock, frameInterval, this);
    connect(m_frames, &FrameClock::frame, this, &SystemHubView::captionFrame);
    m_captionShown = memoryCaption();
    connect(m_s.monitor, &SystemMonitorManager::changed, this, &SystemHubView::samplePublished);
    connect(m_s.search, &FileSearchManager::resultsChanged, this, &SystemHubView::syncRows);
    connect(m_s.search, &FileSearchManager::isSearchingChanged, this, [this] {
        place();
        updateProgressIndicator();
        updateResultsArea();
    });
    m_s.preferences->observe(PreferenceKeys::systemHubEnabledGauges, this, [this](const QStringList &) {
        rebuildGauges();
    }, false);
    m_s.preferences->observe(PreferenceKeys::systemHubShowGauges, this, [this](bool) { rebuildGauges(); }, false);
    rebuildGauges();
    syncRows();
}

SystemHubView::~SystemHubView()
{
    if (m_watching) {
        m_s.monitor->unwatch();
        m_s.search->unwatch();
    }
}

QString SystemHubView::startHintText()
{
    return tr("输入文件名开始搜索");
}

QString SystemHubView::noMatchHintText()
{
    return tr("未找到匹配文件");
}

SystemHubView::ResultsArea SystemHubView::resultsArea() const
{
    if (m_field->text().isEmpty())
        return ResultsArea::startHint;
    if (!m_s.search->results().isEmpty() || m_s.search->isSearching())
        return ResultsArea::list;
    return ResultsArea::noMatchHint;
}

QList<GaugeDial *> SystemHubView::gauges() const
{
    return m_gauges;
}

QList<FileResultRow *> SystemHubView::rows() const
{
    return m_rows;
}

QRectF SystemHubView::contentRect() const
{
    return QRectF(rect()).marginsRemoved(kViewPadding);
}

SystemHubLayout SystemHubView::currentLayout() const
{
    const QRectF c = contentRect();
    return SystemHubLayout::compute(c.width(), c.height(), m_enabledGaugeCount, m_showGauges);
}

QRectF SystemHubView::searchColumn() const
{
    const QRectF c = contentRect();
    const double left = c.left() + currentLayout().columnWidth + 10 + (currentLayout().columnWidth > 0 ? 1 : 0);
    return QRectF(left, c.top(), std::max(0.0, c.right() - 2 - left), c.height());
}

QRectF SystemHubView::fieldRow() const
{
    const QRectF search = searchColumn();
    return QRectF(search.left(), search.top(), search.width(), kFieldHeight + 12);
}

QRectF SystemHubView::progressIndicatorRect() const
{
    if (!m_s.search->isSearching())
        return {};
    const QRectF row = fieldRow();
    return QRectF(row.right() - kFieldRowPadding - kIndicatorSide, row.center().y() - kIndicatorSide / 2,
                  kIndicatorSide, kIndicatorSide);
}

void SystemHubView::updateProgressIndicator()
{
    // Ticks only while a search runs: an idle tab costs no wake-ups.
    if (m_s.search->isSearching() && isVisible())
        m_spin->start(kSpinFrame);
    else
        m_spin->stop();
}

QString SystemHubView::memoryCaption() const
{
    return QString::asprintf("%.1f", m_s.monitor->memoryUsed()) + u' ' +
           tr("/ %1 GB").arg(qint64(std::trunc(m_s.monitor->memoryTotal())));
}

double SystemHubView::memoryCaptionProgress() const
{
    return m_caption.progress(m_s.clock->now());
}

void SystemHubView::samplePublished()
{
    // A new caption crossfades over the old one while the dials ease to the same sample.
    const QString caption = memoryCaption();
    if (caption != m_captionShown && isVisible() && currentLayout().columnWidth > 0) {
        m_captionFrom = m_captionShown;
        m_caption.start(m_s.clock->now());
        // The crossfade's first step is the caption as it stands: nothing to draw yet.
        if (m_paintedCaptionStep == kCaptionSteps)
            m_paintedCaptionStep = 0;
    } else {
        m_caption.finish();
    }
    m_captionShown = caption;
    captionFrame();
    // The dials alone take the sample: each draws what it changes, and a sample that moves
    // nothing by a pixel draws nothing.
    const QStringList keys = shownGaugeKeys();
    if (keys.size() != m_gauges.size()) {
        rebuildGauges();
        return;
    }
    bool resized = false;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const QSize before = m_gauges[i]->sizeHint();
        const GaugeInputs in = gaugeInputs(keys[i], *m_s.monitor);
        m_gauges[i]->set(in.value, in.label, in.icon, currentLayout().gaugeSize, in.centerText);
        resized = resized || m_gauges[i]->sizeHint() != before;
    }
    if (resized)
        place();
}

QStringList SystemHubView::shownGaugeKeys() const
{
    return m_showGauges ? visibleGauges(m_s.preferences->value(PreferenceKeys::systemHubEnabledGauges)) : QStringList();
}

bool SystemHubView::isClearButtonShown() const
{
    return !m_clear->isHidden();
}

void SystemHubView::rebuildGauges()
{
    const bool show = m_s.preferences->value(PreferenceKeys::systemHubShowGauges);
    const QStringList enabled = visibleGauges(m_s.preferences->value(PreferenceKeys::systemHubEnabledGauges));
    m_enabledGaugeCount = int(enabled.size());
    m_showGauges = show;
    const QStringList keys = shownGaugeKeys();
    while (m_gauges.size() > keys.size())
        delete m_gauges.takeLast();
    while (m_gauges.size() < keys.size()) {
        auto *dial = new GaugeDial(*m_s.clock, this, m_frames);
        dial->setOverOpaqueBlack(property(kOverOpaqueBlackProperty).toBool());
        dial->show();
        m_gauges.append(dial);
    }
    const double size = currentLayout().gaugeSize;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const GaugeInputs in = gaugeInputs(keys[i], *m_s.monitor);
        m_gauges[i]->set(in.value, in.label, in.icon, size, in.centerText);
    }
    place();
    update();
}

bool SystemHubView::userAtRows() const
{
    return std::any_of(m_rows.begin(), m_rows.end(), [](const FileResultRow *row) { return row->isBusy(); });
}

void SystemHubView::syncRows()
{
    // Something on the disk changes every moment, and each change answers again: rows under
    // the user's hand must not move or go, or the click and the menu act on nothing.
    const bool otherText = m_s.search->resultsText() != m_rowsText;
    if (!otherText && userAtRows()) {
        m_syncPending = true;
        return;
    }
    m_syncPending = false;
    m_rowsText = m_s.search->resultsText();

    QHash<QByteArray, FileResultRow *> byPath;
    for (FileResultRow *row : std::as_const(m_rows))
        byPath.insert(row->result().localPath(), row);
    const double rowHeight = currentLayout().rowHeight;
    const QList<FileSearchResult> &results = m_s.search->results();
    // Rows are made for the results in view (and one more), not for all of them: the list
    // holds the height of all, and scrolling makes the rows it brings into view.
    const qsizetype made = std::min(results.size(), rowsInView());
    QList<FileResultRow *> rows;
    for (qsizetype i = 0; i < made; ++i) {
        const FileSearchResult &result = results[i];
        FileResultRow *row = byPath.take(result.localPath());
        if (row) {
            row->setResult(result, m_s.search->icon(result));
        } else {
            row = new FileResultRow(result, m_s.search->icon(result), rowHeight, {m_s.clock, m_s.actions, m_s.home},
                                    m_list);
            connect(row, &FileResultRow::becameIdle, this, &SystemHubView::rowIdle);
        }
        rows.append(row);
    }
    for (FileResultRow *row : std::as_const(byPath)) {
        m_listLayout->removeWidget(row);
        if (row->isBusy()) {
            // What the user started there still runs; the row goes once it has.
            m_leaving.append(row);
            row->hide();
        } else {
            row->hide();
            row->deleteLater();
        }
    }
    // The layout in the new order; rows that stay keep their widget and state.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (m_listLayout->indexOf(rows[i]) != i) {
            m_listLayout->removeWidget(rows[i]);
            m_listLayout->insertWidget(int(i), rows[i]);
        }
        rows[i]->show();
    }
    // The rows take their new places now, not when the layout's request comes round: a row
    // entered in between would take the hover (and hold the rows) at the place it is about to
    // leave, and the press that follows would land on the row moving in under the pointer.
    m_rows = std::move(rows);
    m_listedCount = results.size();
    m_list->setMinimumHeight(int(std::lround(rowHeight * double(m_listedCount))));
    m_listLayout->activate();
    updateResultsArea();
}

qsizetype SystemHubView::rowsInView() const
{
    const double rowHeight = std::max(1.0, currentLayout().rowHeight);
    const double bottom = m_scroll->verticalScrollBar()->value()
                          + std::max<double>(m_scroll->viewport()->height(), currentLayout().listHeight);
    return qsizetype(std::ceil(bottom / rowHeight)) + 1;
}

void SystemHubView::makeRowsInView()
{
    // Rows for the results scrolled into view, below those made; while the rows wait for
    // the user (a sync pending) they stay as they are.
    if (m_syncPending || m_rowsText != m_s.search->resultsText())
        return;
    const QList<FileSearchResult> &results = m_s.search->results();
    if (results.size() != m_listedCount)
        return;
    const qsizetype made = std::min(results.size(), rowsInView());
    if (made <= m_rows.size())
        return;
    const double rowHeight = currentLayout().rowHeight;
    for (qsizetype i = m_rows.size(); i < made; ++i) {
        auto *row = new FileResultRow(results[i], m_s.search->icon(results[i]), rowHeight,
                                      {m_s.clock, m_s.actions, m_s.home}, m_list);
        connect(row, &FileResultRow::becameIdle, this, &SystemHubView::rowIdle);
        m_listLayout->insertWidget(int(i), row);
        row->show();
        m_rows.append(row);
    }
    m_listLayout->activate();
}

void SystemHubView::rowIdle()
{
    for (qsizetype i = m_leaving.size() - 1; i >= 0; --i) {
        if (!m_leaving[i]->isBusy())
            m_leaving.takeAt(i)->deleteLater();
    }
    if (m_syncPending && !userAtRows())
        syncRows();
}

void SystemHubView::updateResultsArea()
{
    m_scroll->setVisible(resultsArea() == ResultsArea::list);
    update();
}

void SystemHubView::place()
{
    const QRectF c = contentRect();
    const SystemHubLayout l = currentLayout();
    // The gauge column: the dials from the top with their gaps, the memory caption under
    // them, the whole centred in the column's height. A column too short for all of it
    // gives way in this order: the dials stand two or more to a row (as many as the column's
    // width holds), the caption is left out, and last the dials at the end of the order that
    // still do not fit are left out. A dial shows whole or not at all.
    const QFontMetricsF caption(sized(9, QFont::DemiBold));
    const double captionGap = std::max(3.0, 0.03 * c.height());
    const double captionBlock = caption.height() + captionGap;
    const qsizetype n = m_gauges.size();
    QList<QSize> hints;
    for (GaugeDial *dial : std::as_const(m_gauges))
        hints.append(dial->sizeHint());
    // Side by side, dials keep a small gap (their rings stand further apart: a caption is
    // wider than its ring) and may use the column's own 2-point padding.
    const int pairGap = 2;
    // The first `count` dials in rows of at most `per`, each row as wide as the column allows:
    // where each row starts.
    const auto rowStarts = [&](qsizetype count, int per) {
        QList<qsizetype> starts;
        double rowWidth = 0;
        for (qsizetype i = 0; i < count; ++i) {
            const bool fits = !starts.isEmpty() && i - starts.last() < per
                              && rowWidth + pairGap + hints[i].width() <= l.columnWidth;
            if (fits) {
                rowWidth += pairGap + hints[i].width();
            } else {
                starts.append(i);
                rowWidth = hints[i].width();
            }
        }
        return starts;
    };
    const auto columnHeight = [&](qsizetype count, int per) {
        const QList<qsizetype> starts = rowStarts(count, per);
        double total = 0;
        for (qsizetype r = 0; r < starts.size(); ++r) {
            int row = 0;
            for (qsizetype j = starts[r]; j < (r + 1 < starts.size() ? starts[r + 1] : count); ++j)
                row = std::max(row, hints[j].height());
            total += row + (r > 0 ? l.gaugeGap : 0);
        }
        return total;
    };
    const auto fewestPerRow = [&](double room) -> std::optional<int> {
        for (int per = 1; per <= std::max<qsizetype>(n, 1); ++per)
            if (columnHeight(n, per) <= room)
                return per;
        return std::nullopt;
    };
    int perRow = int(std::max<qsizetype>(n, 1));
    qsizetype shown = n;
    m_captionHasRoom = true;
    if (const auto withCaption = fewestPerRow(c.height() - captionBlock)) {
        perRow = *withCaption;
    } else {
        m_captionHasRoom = false;
        if (const auto without = fewestPerRow(c.height()))
            perRow = *without;
        while (shown > 0 && columnHeight(shown, perRow) > c.height())
            --shown;
    }
    const double total = columnHeight(shown, perRow) + (m_captionHasRoom ? captionBlock : 0);
    double y = c.top() + std::max(0.0, (c.height() - total) / 2);
    const QList<qsizetype> starts = rowStarts(shown, perRow);
    for (qsizetype r = 0; r < starts.size(); ++r) {
        const qsizetype end = r + 1 < starts.size() ? starts[r + 1] : shown;
        int rowWidth = 0;
        int rowHeight = 0;
        for (qsizetype j = starts[r]; j < end; ++j) {
            rowWidth += hints[j].width() + (j > starts[r] ? pairGap : 0);
            rowHeight = std::max(rowHeight, hints[j].height());
        }
        double x = c.left() + (l.columnWidth - rowWidth) / 2;
        for (qsizetype j = starts[r]; j < end; ++j) {
            m_gauges[j]->setGeometry(int(std::lround(x)), int(std::lround(y)), hints[j].width(), hints[j].height());
            m_gauges[j]->show();
            x += hints[j].width() + pairGap;
        }
        y += rowHeight + l.gaugeGap;
    }
    for (qsizetype j = shown; j < n; ++j)
        m_gauges[j]->hide();
    m_captionTop = shown > 0 ? y - l.gaugeGap + captionGap : c.center().y() - 6;

    // The row from its trailing end: the indicator while searching, the clear button while
    // there is text, each after the row's spacing; the field takes what is left.
    const QRectF search = searchColumn();
    double right = search.right() - kFieldRowPadding;
    if (m_s.search->isSearching())
        right -= kIndicatorSide + kFieldSymbolGap;
    if (!m_field->text().isEmpty()) {
        m_clear->setGeometry(
            QRectF(right - kClearSide, search.top() + 6 + (kFieldHeight - kClearSide) / 2, kClearSide, kClearSide)
                .toRect());
        right -= kClearSide + kFieldSymbolGap;
    }
    const double fieldLeft = search.left() + kFieldRowPadding + kFieldSymbolSide + kFieldSymbolGap;
    m_field->setGeometry(QRectF(fieldLeft, search.top() + 6, std::max(0.0, right - fieldLeft), kFieldHeight).toRect());
    const double listTop = search.top() + kFieldHeight + 12 + kFieldSpacing;
    m_scroll->setGeometry(QRectF(search.left(), listTop, search.width(),
                                 std::min(l.listHeight, std::max(0.0, c.bottom() - listTop)))
                              .toRect());
}

void SystemHubView::resizeEvent(QResizeEvent *)
{
    rebuildGauges();
    for (FileResultRow *row : std::as_const(m_rows))
        row->setRowHeight(currentLayout().rowHeight);
    m_list->setMinimumHeight(int(std::lround(currentLayout().rowHeight * double(m_listedCount))));
    makeRowsInView();
}

void SystemHubView::showEvent(QShowEvent *)
{
    m_s.search->prepare();
    updateProgressIndicator();
    if (!m_watching) {
        m_watching = true;
        m_s.monitor->watch();
        // A search left typed in a closed island costs nothing while files change.
        m_s.search->watch();
    }
}

void SystemHubView::hideEvent(QHideEvent *)
{
    // A closed island has no pointer over its rows, whatever the last crossing said.
    for (FileResultRow *row : std::as_const(m_rows))
        row->setHovered(false, false);
    if (m_syncPending && !userAtRows())
        syncRows();
    // Leaving the tab (or the island closing on it) ends the search: shown again, the tab
    // starts empty. A window hidden around the tab is no leaving.
    if (isHidden()) {
        m_field->clear();
        // Hidden, the field would keep the window's focus (nothing else there takes it) and
        // show a caret in the emptied field when the tab comes back.
        m_field->clearFocus();
    }
    m_spin->stop();
    m_caption.finish();
    if (m_watching) {
        m_watching = false;
        m_s.monitor->unwatch();
        m_s.search->unwatch();
    }
}


int SystemHubView::captionStep(std::chrono::milliseconds at) const
{
    // On the dials' grid, so that the caption changes in their frames.
    at = frameGridFloor(at, m_frames->frameInterval());
    return m_caption.isRunning(at) ? std::clamp(int(m_caption.progress(at) * kCaptionSteps), 0, kCaptionSteps)
                                   : kCaptionSteps;
}

void SystemHubView::captionFrame()
{
    // The caption alone: the dials above it mark their own parts of the same frame.
    const auto now = m_s.clock->now();
    if (captionStep(now) != m_paintedCaptionStep && currentLayout().columnWidth > 0 && m_captionHasRoom)
        update(memoryCaptionRect().toAlignedRect().adjusted(-1, -1, 1, 1));
    const auto end = frameGridCeil(m_caption.end(), m_frames->frameInterval());
    if (captionStep(now) < kCaptionSteps)
        m_frames->requestFrame(FrameClock::nextChange(now, end,
                                                      [this](auto at) {
                                                          return FrameClock::Look{captionStep(at), 0, 0, 0};
                                                      }),
                               end);
}

QRectF SystemHubView::memoryCaptionRect() const
{
    return QRectF(contentRect().left(), m_captionTop, currentLayout().columnWidth, m_captionLineHeight);
}

QRectF SystemHubView::shownMemoryCaptionRect() const
{
    return m_captionHasRoom && currentLayout().columnWidth > 0 ? memoryCaptionRect() : QRectF();
}

bool SystemHubView::event(QEvent *event)
{
    if (event->type() == QEvent::DynamicPropertyChange
        && static_cast<QDynamicPropertyChangeEvent *>(event)->propertyName() == kOverOpaqueBlackProperty)
        for (GaugeDial *dial : std::as_const(m_gauges))
            dial->setOverOpaqueBlack(property(kOverOpaqueBlackProperty).toBool());
    return QWidget::event(event);
}

void SystemHubView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        m_captionLineHeight = QFontMetricsF(sized(9, QFont::DemiBold)).height();
        m_captionParts.clear();
    }
    QWidget::changeEvent(event);
}

const SystemHubView::CaptionPart &SystemHubView::captionPart(const QString &text, bool used) const
{
    const QString key = (used ? u'u' : u't') + text;
    if (const auto it = m_captionParts.constFind(key); it != m_captionParts.constEnd())
        return *it;
    // Two captions show at most, each of two parts.
    if (m_captionParts.size() >= 8)
        m_captionParts.clear();
    const QFont font = used ? usedFont(text) : sized(8);
    CaptionPart part;
    part.font = font;
    part.text = QStaticText(text);
    part.text.setTextFormat(Qt::PlainText);
    part.text.prepare(QTransform(), font);
    const QFontMetricsF metrics(font);
    part.width = metrics.horizontalAdvance(text);
    part.height = metrics.height();
    return *m_captionParts.insert(key, part);
}

void SystemHubView::drawMemoryCaption(QPainter &p, const QString &used, const QString &total, double top,
                                      double opacity) const
{
    const QRectF c = contentRect();
    const double columnWidth = currentLayout().columnWidth;
    const CaptionPart &usedPart = captionPart(used, true);
    const CaptionPart &totalPart = captionPart(total, false);
    double x = c.left() + (columnWidth - usedPart.width - 2 - totalPart.width) / 2;
    // Both parts centred on the line of the larger one.
    const double h = usedPart.height;
    p.save();
    p.setOpacity(opacity);
    p.setFont(usedPart.font);
    p.setPen(white(0.65));
    p.drawStaticText(QPointF(x, top), usedPart.text);
    x += usedPart.width + 2;
    p.setFont(totalPart.font);
    p.setPen(white(0.3));
    p.drawStaticText(QPointF(x, top + (h - totalPart.height) / 2), totalPart.text);
    p.restore();
}

void SystemHubView::paintEvent(QPaintEvent *event)
{
    // Most frames are a gauge's or the caption's: only the parts they touch are drawn. The
    // region, not its bounding box: a dial's frame and the caption's in one paint would
    // otherwise span everything between them.
    const QRegion dirty = event->region();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF c = contentRect();
    const SystemHubLayout l = currentLayout();
    const qreal dpr = devicePixelRatioF();

    if (l.columnWidth > 0 && m_captionHasRoom
        && dirty.intersects(memoryCaptionRect().toAlignedRect().adjusted(-1, -1, 1, 1))) {
        // The memory caption under the dials.
        const double captionTop = memoryCaptionRect().top();
        m_paintedCaptionStep = captionStep(m_s.clock->now());
        const QString used = QString::asprintf("%.1f", m_s.monitor->memoryUsed());
        const QString total = tr("/ %1 GB").arg(qint64(std::trunc(m_s.monitor->memoryTotal())));
        if (m_paintedCaptionStep < kCaptionSteps) {
            const double t = double(m_paintedCaptionStep) / kCaptionSteps;
            // The leaving caption is kept whole: its two parts split at the first space.
            const qsizetype split = m_captionFrom.indexOf(u' ');
            drawMemoryCaption(p, m_captionFrom.left(split), m_captionFrom.mid(split + 1), captionTop, 1 - t);
            drawMemoryCaption(p, used, total, captionTop, t);
        } else {
            drawMemoryCaption(p, used, total, captionTop, 1);
        }
    }
    // The divider, the full height of the view.
    if (l.columnWidth > 0)
        p.fillRect(QRectF(c.left() + l.columnWidth, 0, 1, height()), white(0.1));
    if (!dirty.intersects(searchColumn().toAlignedRect().adjusted(-1, -1, 1, 1)))
        return;

    // The search field's row: a faint rounded box with the symbol at its start.
    const QRectF search = searchColumn();
    const QRectF fieldRow = this->fieldRow();
    QPainterPath box;
    box.addRoundedRect(fieldRow, 8, 8);
    p.fillPath(box, white(0.08));
    p.drawImage(QRectF(fieldRow.left() + kFieldRowPadding, fieldRow.center().y() - kFieldSymbolSide / 2,
                       kFieldSymbolSide, kFieldSymbolSide),
                symbolImage(QStringLiteral("doc.magnifyingglass"), int(std::ceil(kFieldSymbolSide * dpr)), white(0.4), dpr));
    if (m_s.search->isSearching()) {
        // A small open ring at half size in its frame, turning clockwise on the clock.
        const QRectF spin = progressIndicatorRect();
        const qint64 phase = m_s.clock->now().count() % kSpinPeriod.count();
        const int start = 90 * 16 - int(phase * 360 * 16 / kSpinPeriod.count());
        p.setPen(QPen(white(0.5), 1.5, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(spin.adjusted(2, 2, -2, -2), start, -270 * 16);
    }

    const ResultsArea area = resultsArea();
    if (area != ResultsArea::list) {
        const QString text = area == ResultsArea::startHint ? startHintText() : noMatchHintText();
        const QString symbol = area == ResultsArea::startHint ? QStringLiteral("magnifyingglass")
                                                              : QStringLiteral("doc.questionmark");
        const QFont hintFont = sized(11);
        const double textWidth = QFontMetricsF(hintFont).horizontalAdvance(text);
        const double side = 12;
        const QRectF hint(search.left(), fieldRow.bottom() + kFieldSpacing, search.width(), l.listHeight);
        double x = hint.center().x() - (side + 6 + textWidth) / 2;
        p.drawImage(QRectF(x, hint.center().y() - side / 2, side, side),
                    symbolImage(symbol, int(std::ceil(side * dpr)), white(0.2), dpr));
        p.setFont(hintFont);
        p.setPen(white(0.2));
        p.drawText(QRectF(x + side + 6, hint.top(), textWidth + 1, hint.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   text);
    }
}
