#include "shelf/views/ShelfView.h"

#include "core/Symbols.h"
#include "platform/NativePath.h"
#include "shelf/views/FileShareView.h"
#include "core/TextStyle.h"
#include "shelf/views/QuickLookService.h"
#include "shelf/items/ShelfSelectionModel.h"
#include "shelf/model/ShelfStateViewModel.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QCoreApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <functional>

namespace {

using L = ShelfViewLayout;

QFont emptyFont()
{
    return islandFont(TextStyle::title3, QFont::Medium);
}

constexpr int kEmptySymbolSide = 28;

// A thin bar along the strip's foot that shows which part of the strip is in view. It shows
// while the strip moves and goes once it has rested a moment.
class StripIndicator : public QWidget {
public:
    explicit StripIndicator(QScrollBar *bar, QWidget *parent) : QWidget(parent), m_bar(bar)
    {
        setObjectName(QStringLiteral("shelfStripIndicator"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
        hide();
        m_rest.setSingleShot(true);
        m_rest.setInterval(ShelfView::stripIndicatorRest);
        connect(&m_rest, &QTimer::timeout, this, &QWidget::hide);
        connect(bar, &QScrollBar::valueChanged, this, [this] {
            if (m_bar->maximum() <= m_bar->minimum())
                return;
            show();
            raise();
            update();
            m_rest.start();
        });
    }

    // The thumb: as wide against the track as the view is against the whole strip.
    QRectF thumb() const
    {
        const double view = m_bar->pageStep();
        const double whole = view + m_bar->maximum() - m_bar->minimum();
        const double track = width();
        const double length = std::max(24.0, whole > 0 ? track * view / whole : track);
        const double range = m_bar->maximum() - m_bar->minimum();
        const double at = range > 0 ? (m_bar->value() - m_bar->minimum()) / range : 0;
        return QRectF(at * (track - length), 0, length, height());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 140));
        const QRectF r = thumb();
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    }

private:
    QScrollBar *m_bar;
    QTimer m_rest;
};

// The strip only scrolls sideways: a mouse's wheel, which turns vertically, moves it along,
// a whole tile for each notch (a strip of hundreds of tiles is still within reach); a
// trackpad moves it as far as the fingers go.
class TileStrip : public QScrollArea {
public:
    TileStrip(std::function<int()> stride, std::function<void()> resized, QWidget *parent)
        : QScrollArea(parent)
        , m_stride(std::move(stride))
        , m_resized(std::move(resized))
    {
        m_indicator = new StripIndicator(horizontalScrollBar(), this);
    }

    StripIndicator *indicator() const { return m_indicator; }

protected:
    void wheelEvent(QWheelEvent *event) override
    {
        QScrollBar *bar = horizontalScrollBar();
        const QPoint pixels = event->pixelDelta();
        const QPoint angle = event->angleDelta();
        const bool vertical = std::abs(angle.y()) > std::abs(angle.x())
                              || (angle.isNull() && std::abs(pixels.y()) > std::abs(pixels.x()));
        if (!pixels.isNull()) {
            m_pending = 0;
            bar->setValue(bar->value() - (vertical ? pixels.y() : pixels.x()));
        } else {
            // One notch is 120; finer wheels send parts of it, which add up to the same.
            m_pending -= (vertical ? angle.y() : angle.x()) / 120.0 * m_stride();
            const int step = int(m_pending);
            m_pending -= step;
            const int before = bar->value();
            bar->setValue(before + step);
            if (bar->value() != before + step)
                m_pending = 0; // against an end: nothing carries over
        }
        event->accept();
    }

    void resizeEvent(QResizeEvent *event) override
    {
        QScrollArea::resizeEvent(event);
        const QRect view = viewport()->geometry();
        m_indicator->setGeometry(view.left() + 12, view.bottom() - 4, std::max(0, view.width() - 24), 3);
        m_resized();
    }

private:
    StripIndicator *m_indicator;
    std::function<int()> m_stride;
    std::function<void()> m_resized;
    double m_pending = 0;
};

// The strip's surface: clear, and a press on it between tiles goes on to the panel.
class TileStripSurface : public QWidget {
public:
    TileStripSurface() { setAttribute(Qt::WA_TranslucentBackground); }
};

} // namespace

ShelfViewLayout ShelfViewLayout::compute(QSizeF size, bool hasShareTarget, double spacing, double shareTargetWidth)
{
    ShelfViewLayout layout;
    double x = 0;
    if (hasShareTarget) {
        const double side = std::min(size.height(), size.width());
        // A square, widened where the row is too short for the target's name to wrap whole
        // under its circle; the panel keeps at least half the row.
        const double width = std::clamp(shareTargetWidth, side, std::max(side, size.width() / 2));
        layout.shareTarget = QRectF(0, (size.height() - side) / 2, width, side);
        x = width + rowSpacing;
    }
    layout.panel = QRectF(x, 0, std::max(0.0, size.width() - x), size.height());
    const double inset = contentPadding - spacing;
    layout.strip = layout.panel.adjusted(inset, inset, -inset, -inset);
    return layout;
}

int ShelfViewLayout::tileTop(int stripHeight)
{
    const int centred = (stripHeight - int(ShelfItemTileLayout::size().height())) / 2;
    // A strip shorter than a tile (a short island) keeps the pictures whole below the frame's
    // edge, where the strip begins; the names give way below.
    return std::max(centred, -int(ShelfItemTileLayout::paddingY));
}

ShelfView::ShelfView(Services services, pelmora::PreviewWindowFactory previewWindows, QWidget *parent)
    : QWidget(parent)
    , m_s(std::move(services))
{
    Q_ASSERT(m_s.items.shelf && m_s.items.selection);
    m_quickLook = new QuickLookService(std::move(previewWindows), this);
    m_quickLook->setScreen([this] { return screen(); });
    if (!m_s.quickLook)
        m_s.quickLook = [service = m_quickLook](const QList<QUrl> &urls) { service->show(urls, true); };
    setAttribute(Qt::WA_TranslucentBackground);

    m_scroll = new TileStrip([this] { return tileStride(); },
                             [this] {
                                 sizeStrip();
                                 placeTiles();
                             },
                             this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The strip is sized here, as long as the whole shelf, whatever tiles exist.
    m_scroll->setWidgetResizable(false);
    m_scroll->setAttribute(Qt::WA_TranslucentBackground);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_strip = new TileStripSurface;
    m_scroll->setWidget(m_strip);
    // Taking the strip, the scroll area turns its background filling on. With an opaque
    // window colour the toolkit then counts the strip as covering what lies beneath and skips
    // the island's black there, while the strip (translucent) fills nothing: the window would
    // be left clear, and the desktop would show through the strip.
    m_strip->setAutoFillBackground(false);

    connect(m_s.items.shelf, &ShelfStateViewModel::itemsChanged, this, &ShelfView::syncTiles);
    connect(m_s.items.selection, &ShelfSelectionModel::isDraggingChanged, this, [this] {
        if (!m_s.items.selection->isDragging())
            syncTiles();
    });
    connect(m_s.items.selection, &ShelfSelectionModel::selectedIDsChanged, this,
            &ShelfView::quickLookFollowSelection);
    connect(m_scroll->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // A change being followed places the tiles itself, once the strip has its new length.
        if (!m_following)
            placeTiles();
    });
    if (m_s.clock) {
        m_tileSpring = new Spring(*m_s.clock, 1, this);
        m_tileSpring->jumpTo({1});
        connect(m_tileSpring, &Spring::valuesChanged, this, &ShelfView::stepTiles);
        m_borderSpring = new Spring(*m_s.clock, 1, this);
        connect(m_borderSpring, &Spring::valuesChanged, this, qOverload<>(&QWidget::update));
    }
    syncTiles();
}

ShelfView::~ShelfView() = default;

QString ShelfView::emptyText()
{
    return tr("Drop files here");
}

void ShelfView::setShareTarget(QWidget *target)
{
    m_shareTarget = target;
    if (target)
        target->setParent(this);
    placeChildren();
}

void ShelfView::setDropTargeted(bool targeted)
{
    if (m_targeted == targeted)
        return;
    m_targeted = targeted;
    if (m_borderSpring && isVisible()) {
        m_borderSpring->animateTo({targeted ? 1.0 : 0.0}, motionSpring);
    } else {
        if (m_borderSpring)
            m_borderSpring->jumpTo({targeted ? 1.0 : 0.0});
        update();
    }
}

QColor ShelfView::borderColor() const
{
    QColor accent = QGuiApplication::palette().color(QPalette::Highlight);
    accent.setAlphaF(0.9);
    const QColor idle(255, 255, 255, qRound(255 * 0.1));
    // The spring may pass its end a little; the colour stops there.
    const double t = m_borderSpring ? std::clamp(m_borderSpring->value(0), 0.0, 1.0) : (m_targeted ? 1.0 : 0.0);
    if (t <= 0)
        return idle;
    if (t >= 1)
        return accent;
    const auto mix = [t](double a, double b) { return a + (b - a) * t; };
    return QColor::fromRgbF(float(mix(idle.redF(), accent.redF())), float(mix(idle.greenF(), accent.greenF())),
                            float(mix(idle.blueF(), accent.blueF())), float(mix(idle.alphaF(), accent.alphaF())));
}

bool ShelfView::isMoving() const
{
    return (m_tileSpring && m_tileSpring->value(0) != 1.0)
           || (m_borderSpring && m_borderSpring->value(0) != (m_targeted ? 1.0 : 0.0));
}

double ShelfView::tileOpacity(const ShelfItemView *tile) const
{
    return tile->fadeOpacity();
}

ShelfViewLayout ShelfView::currentLayout() const
{
    const auto *field = qobject_cast<const FileShareView *>(m_shareTarget.data());
    return ShelfViewLayout::compute(size(), m_shareTarget != nullptr, m_spacing,
                                    field ? field->widthForHeight(std::min(height(), width())) : 0);
}

QList<ShelfItemView *> ShelfView::tiles() const
{
    return m_ordered;
}

int ShelfView::tileStride() const
{
    return int(ShelfItemTileLayout::size().width() + m_spacing);
}

void ShelfView::quickLookFollowSelection()
{
    // Only an open preview follows; an emptied selection leaves it showing what it had.
    if (!m_quickLook->isQuickLookOpen())
        return;
    ShelfSelectionModel *selection = m_s.items.selection;
    if (selection->selectedIDs().isEmpty())
        return;
    QList<QUrl> urls;
    for (const ShelfItem &item : selection->selectedItems(m_s.items.shelf->items())) {
        if (const QUrl *link = item.kind.link())
            urls.append(*link);
        else if (item.kind.tag() == ShelfItemKind::KindTag::file)
            if (const std::optional<QString> path = m_s.items.shelf->resolvedURL(item))
                urls.append(pelmora::fileUrl(*path));
    }
    // Texts alone have nothing to preview: the preview stays as it is.
    if (!urls.isEmpty() && m_quickLook->isQuickLookOpen())
        m_quickLook->show(urls, true);
}

void ShelfView::syncTiles()
{
    // The tile running a drag must outlive it: the strip follows once the drag is over.
    if (m_s.items.selection->isDragging())
        return;
    const QList<ShelfItem> &items = m_s.items.shelf->items();
    // A tile that came at the end (a drop, an image action's result) is brought into view;
    // not the tiles of the shelf as it is first shown.
    const bool cameAtEnd = m_knownCount > 0 && items.size() > m_knownCount && items.last().id != m_knownLast;
    // Items appended after those there were: they are the ones that came (a drop, a paste, the
    // stored shelf read in). Any other change is told by what the view shows.
    const bool appended = items.size() > m_knownCount
                          && (m_knownCount == 0 || items[m_knownCount - 1].id == m_knownLast);
    const bool animated = m_tileSpring && isVisible();
    m_arrivalsFrom = animated && appended ? m_knownCount : -1;
    m_knownCount = items.size();
    m_knownLast = items.isEmpty() ? QUuid() : items.last().id;
    followChange([this] {
        sizeStrip();
        placeTiles(true);
    }, animated, true);
    // Tiles fading out keep the strip up while they do.
    m_scroll->setVisible(!items.isEmpty() || !m_leaving.isEmpty());
    update();
    if (cameAtEnd)
        scrollIntoView(items.last().id);
    else
        m_arrivalsFrom = -1;
}

void ShelfView::followChange(const std::function<void()> &place, bool animated, bool keepOnScreen)
{
    if (!animated) {
        place();
        return;
    }
    // What moves already goes on from where it is drawn now.
    const double progress = m_tileSpring->value(0);
    for (auto it = m_motions.begin(); it != m_motions.end(); ++it) {
        it->fromX = it->fromX + (it->toX - it->fromX) * progress;
        it->fromOpacity = std::clamp(it->fromOpacity + (it->toOpacity - it->fromOpacity) * progress, 0.0, 1.0);
    }
    QScrollBar *bar = m_scroll->horizontalScrollBar();
    const int scrolledBefore = bar->value();
    m_shownBefore = shownStrip();
    m_arrivedNow.clear();
    m_following = true;
    place();
    m_following = false;
    // A shorter strip scrolled to its end has moved the view along: the tiles start from
    // where they were on screen (those going stay there), so nothing jumps.
    const int scrolled = bar->value() - scrolledBefore;
    if (keepOnScreen && scrolled != 0) {
        for (ShelfItemView *tile : std::as_const(m_ordered)) {
            if (m_arrivedNow.contains(tile))
                continue;
            auto it = m_motions.find(tile);
            if (it == m_motions.end())
                it = m_motions.insert(tile, {double(tile->x()), double(tile->x()), 1, 1});
            it->fromX += scrolled;
        }
        for (ShelfItemView *tile : std::as_const(m_leaving)) {
            TileMotion &m = m_motions[tile];
            m.fromX += scrolled;
            m.toX += scrolled;
        }
    }
    m_arrivedNow.clear();
    if (m_motions.isEmpty() && m_leaving.isEmpty())
        return;
    m_tileSpring->jumpTo({0});
    m_tileSpring->animateTo({1}, motionSpring);
}

void ShelfView::moveTile(ShelfItemView *tile, double toX, double toOpacity)
{
    const auto it = m_motions.find(tile);
    if (it != m_motions.end()) {
        it->toX = toX;
        it->toOpacity = toOpacity;
        return;
    }
    m_motions.insert(tile, {double(tile->x()), toX, tileOpacity(tile), toOpacity});
}

void ShelfView::stepTiles()
{
    const double progress = m_tileSpring->value(0);
    // The spring lands exactly on 1; its frame timer is not yet restarted while it reports.
    const bool atRest = progress == 1.0;
    for (auto it = m_motions.cbegin(); it != m_motions.cend(); ++it) {
        ShelfItemView *tile = it.key();
        const TileMotion &m = it.value();
        const int x = qRound(atRest ? m.toX : m.fromX + (m.toX - m.fromX) * progress);
        if (tile->x() != x)
            tile->move(x, tile->y());
        const double opacity =
            atRest ? m.toOpacity : std::clamp(m.fromOpacity + (m.toOpacity - m.fromOpacity) * progress, 0.0, 1.0);
        tile->setFadeOpacity(opacity);
    }
    if (!atRest)
        return;
    m_motions.clear();
    for (ShelfItemView *gone : std::exchange(m_leaving, {})) {
        gone->hide();
        gone->deleteLater();
    }
    m_scroll->setVisible(!m_s.items.shelf->items().isEmpty());
    update();
}

QRect ShelfView::shownStrip() const
{
    return QRect(QPoint(m_scroll->horizontalScrollBar()->value(), 0), m_scroll->viewport()->size());
}

void ShelfView::sizeStrip()
{
    if (!m_strip)
        return;
    const qsizetype count = m_s.items.shelf->items().size();
    const int length = count > 0 ? int(std::min<qsizetype>(count * tileStride() - qsizetype(m_spacing), INT_MAX / 2)) : 0;
    const QSize view = m_scroll->viewport()->size();
    const QSize wanted(std::max(length, view.width()), view.height());
    if (m_strip->size() != wanted)
        m_strip->resize(wanted); // the scroll area sets its range from this
    const int top = ShelfViewLayout::tileTop(wanted.height());
    for (ShelfItemView *tile : std::as_const(m_ordered))
        if (tile->y() != top)
            tile->move(tile->x(), top);
    for (ShelfItemView *tile : std::as_const(m_leaving))
        if (tile->y() != top)
            tile->move(tile->x(), top);
}

void ShelfView::placeTiles(bool force)
{
    if (!m_strip || m_s.items.selection->isDragging())
        return;
    const QList<ShelfItem> &items = m_s.items.shelf->items();
    const qsizetype count = items.size();
    const int stride = tileStride();
    const int at = m_scroll->horizontalScrollBar()->value();
    const qsizetype firstSeen = std::clamp<qsizetype>(at / stride, 0, count);
    const qsizetype lastSeen = std::clamp<qsizetype>((at + m_scroll->viewport()->width()) / stride + 1, 0, count);
    const qsizetype madeEnd = m_firstTile + m_ordered.size();
    // Scrolling within the margin keeps the tiles there are.
    const qsizetype slack = kMarginTiles / 2;
    const bool coveredBefore = m_firstTile == 0 || firstSeen - m_firstTile >= slack;
    const bool coveredAfter = madeEnd == count || madeEnd - lastSeen >= slack;
    if (!force && firstSeen >= m_firstTile && lastSeen <= madeEnd && coveredBefore && coveredAfter)
        return;

    const qsizetype first = std::max<qsizetype>(0, firstSeen - kMarginTiles);
    const qsizetype end = std::min(count, lastSeen + kMarginTiles);
    const int top = ShelfViewLayout::tileTop(m_strip->height());
    QHash<QUuid, ShelfItemView *> kept;
    QList<ShelfItemView *> ordered;
    kept.reserve(end - first);
    ordered.reserve(end - first);
    for (qsizetype i = first; i < end; ++i) {
        const ShelfItem &item = items[i];
        ShelfItemView *tile = m_tiles.take(item.id);
        const int x = int(i * stride);
        if (tile) {
            tile->setItem(item);
            if (m_motions.contains(tile) || (m_following && tile->x() != x)) {
                // It slides there (or, already moving, goes on towards there).
                moveTile(tile, x, 1);
                tile->move(tile->x(), top);
            } else {
                tile->move(x, top);
            }
        } else {
            tile = new ShelfItemView(item, m_s, m_strip);
            tile->move(x, top);
            // What came fades in; a tile made for an item that was there already (scrolled
            // to, or brought into the margin by a change) is simply there.
            const bool arriving =
                m_following && (m_arrivalsFrom >= 0 ? i >= m_arrivalsFrom : shownStrip().intersects(tile->geometry()));
            if (arriving) {
                m_arrivedNow.insert(tile);
                m_motions.insert(tile, {double(x), double(x), 0, 1});
                tile->setFadeOpacity(0);
            }
            tile->show();
        }
        kept.insert(item.id, tile);
        ordered.append(tile);
    }
    for (ShelfItemView *gone : std::as_const(m_tiles)) {
        // A tile in view whose item went fades out where it stands, taking no more clicks.
        if (m_following && m_shownBefore.intersects(gone->geometry())) {
            gone->setAttribute(Qt::WA_TransparentForMouseEvents);
            moveTile(gone, gone->x(), 0);
            m_leaving.append(gone);
            continue;
        }
        // Gone on a later turn: one may be the tile whose click changed the shelf.
        m_motions.remove(gone);
        gone->hide();
        gone->deleteLater();
    }
    m_tiles = std::move(kept);
    m_ordered = std::move(ordered);
    m_firstTile = first;
}

void ShelfView::scrollIntoView(const QUuid &id)
{
    // Once the shelf's change has been taken in.
    QMetaObject::invokeMethod(this, [this, id] {
        const QList<ShelfItem> &items = m_s.items.shelf->items();
        qsizetype index = items.size() - 1; // nearly always the last
        while (index >= 0 && items[index].id != id)
            --index;
        if (index >= 0) {
            // The tiles of the items that came, made only now that the strip gets to them,
            // fade in as they would have in view.
            followChange([this, index] {
                sizeStrip();
                QScrollBar *bar = m_scroll->horizontalScrollBar();
                const int left = int(index * tileStride());
                const int right = left + int(ShelfItemTileLayout::size().width());
                const int width = m_scroll->viewport()->width();
                if (left < bar->value())
                    bar->setValue(left);
                else if (right > bar->value() + width)
                    bar->setValue(right - width);
                placeTiles();
            }, m_arrivalsFrom >= 0, false);
        }
        m_arrivalsFrom = -1;
    }, Qt::QueuedConnection);
}

void ShelfView::placeChildren()
{
    m_layout = currentLayout();
    if (m_shareTarget)
        m_shareTarget->setGeometry(m_layout.shareTarget.toRect());
    m_scroll->setGeometry(m_layout.strip.toRect());
}

bool ShelfView::event(QEvent *event)
{
    // The share target's name changed (another target, another language): its width may too.
    if (event->type() == QEvent::LayoutRequest)
        placeChildren();
    return QWidget::event(event);
}

void ShelfView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeChildren();
}

void ShelfView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Files deleted while the tab was away leave the shelf when it is shown again.
    m_s.items.shelf->removeMissingItems();
}

void ShelfView::mousePressEvent(QMouseEvent *event)
{
    // Tiles take their own presses: what comes here fell on the panel between them.
    if (event->button() == Qt::LeftButton && m_layout.panel.contains(event->position()))
        m_s.items.selection->clear();
    event->accept();
}

void ShelfView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ShelfViewLayout &layout = m_layout;

    // The stroke is centred on the panel's edge; half of it lies outside.
    const double half = L::panelLineWidth / 2;
    QPen pen(borderColor(), L::panelLineWidth, Qt::CustomDashLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    // Dashes of 10 points, gaps of 10, in units of the line's width.
    pen.setDashPattern({L::dash / L::panelLineWidth, L::dash / L::panelLineWidth});
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(layout.panel.adjusted(half, half, -half, -half), L::panelRadius, L::panelRadius);

    if (!m_s.items.shelf->items().isEmpty())
        return;
    // The empty state: the tray symbol over the hint, centred in the panel.
    const QFont font = emptyFont();
    const QFontMetricsF metrics(font);
    const double height = kEmptySymbolSide + L::emptySpacing + metrics.height();
    const QPointF centre = layout.panel.center();
    const double top = centre.y() - height / 2;
    const QImage symbol = symbolImage(QStringLiteral("tray.and.arrow.down.fill"), kEmptySymbolSide, Qt::white,
                                      devicePixelRatioF());
    p.drawImage(QRectF(centre.x() - kEmptySymbolSide / 2.0, top, kEmptySymbolSide, kEmptySymbolSide), symbol);
    p.setFont(font);
    p.setPen(QColor(142, 142, 147));
    p.drawText(QRectF(layout.panel.left(), top + kEmptySymbolSide + L::emptySpacing, layout.panel.width(),
                      metrics.height()),
               Qt::AlignHCenter | Qt::AlignTop, emptyText());
}
