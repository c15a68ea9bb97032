#include "shelf/ShelfView.h"

#include "core/Symbols.h"
#include "platform/NativePath.h"
#include "core/TextStyle.h"
#include "shelf/QuickLookService.h"
#include "shelf/ShelfSelectionModel.h"
#include "shelf/ShelfStateViewModel.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QCoreApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QWheelEvent>

namespace {

using L = ShelfViewLayout;

QFont emptyFont()
{
    QFont font = QGuiApplication::font();
    font.setPointSizeF(textStylePointSize(TextStyle::title3));
    font.setWeight(QFont::Medium);
    return font;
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
    explicit TileStrip(QWidget *parent) : QScrollArea(parent)
    {
        m_indicator = new StripIndicator(horizontalScrollBar(), this);
    }

    StripIndicator *indicator() const { return m_indicator; }

    // From the start of one tile to the start of the next.
    int tileStride() const
    {
        const QLayout *layout = widget() ? widget()->layout() : nullptr;
        if (!layout || layout->count() == 0 || !layout->itemAt(0)->widget())
            return horizontalScrollBar()->singleStep();
        return layout->itemAt(0)->widget()->width() + std::max(0, layout->spacing());
    }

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
            m_pending -= (vertical ? angle.y() : angle.x()) / 120.0 * tileStride();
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
    }

private:
    StripIndicator *m_indicator;
    double m_pending = 0;
};

} // namespace

ShelfViewLayout ShelfViewLayout::compute(QSizeF size, bool hasShareTarget, double spacing)
{
    ShelfViewLayout layout;
    double x = 0;
    if (hasShareTarget) {
        const double side = std::min(size.height(), size.width());
        layout.shareTarget = QRectF(0, (size.height() - side) / 2, side, side);
        x = side + rowSpacing;
    }
    layout.panel = QRectF(x, 0, std::max(0.0, size.width() - x), size.height());
    const double inset = contentPadding - spacing;
    layout.strip = layout.panel.adjusted(inset, inset, -inset, -inset);
    return layout;
}

ShelfView::ShelfView(Services services, pelmora::PreviewWindowFactory previewWindows, QWidget *parent)
    : QWidget(parent)
    , m_s(std::move(services))
{
    Q_ASSERT(m_s.items.shelf && m_s.items.selection);
    m_quickLook = new QuickLookService(std::move(previewWindows), this);
    if (!m_s.quickLook)
        m_s.quickLook = [service = m_quickLook](const QList<QUrl> &urls) { service->show(urls, true); };
    setAttribute(Qt::WA_TranslucentBackground);

    m_scroll = new TileStrip(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->setAttribute(Qt::WA_TranslucentBackground);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_strip = new QWidget;
    m_strip->setAttribute(Qt::WA_TranslucentBackground);
    m_stripLayout = new QHBoxLayout(m_strip);
    m_stripLayout->setContentsMargins(0, 0, 0, 0);
    m_stripLayout->setSpacing(int(m_spacing));
    m_stripLayout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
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
    update();
}

QColor ShelfView::borderColor() const
{
    if (m_targeted) {
        QColor accent = QGuiApplication::palette().color(QPalette::Highlight);
        accent.setAlphaF(0.9);
        return accent;
    }
    return QColor(255, 255, 255, qRound(255 * 0.1));
}

ShelfViewLayout ShelfView::currentLayout() const
{
    return ShelfViewLayout::compute(size(), m_shareTarget != nullptr, m_spacing);
}

QList<ShelfItemView *> ShelfView::tiles() const
{
    QList<ShelfItemView *> ordered;
    for (int i = 0; i < m_stripLayout->count(); ++i)
        if (auto *tile = qobject_cast<ShelfItemView *>(m_stripLayout->itemAt(i)->widget()))
            ordered.append(tile);
    return ordered;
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
    m_moreTilesPosted = false;
    // The tile running a drag must outlive it: the strip follows once the drag is over.
    if (m_s.items.selection->isDragging())
        return;
    const QList<ShelfItem> &items = m_s.items.shelf->items();
    const QList<ShelfItemView *> shown = tiles();
    // A long shelf gets its new tiles a batch a turn of the event loop, so that a quit, a
    // repaint or input is served between batches; the strip shows the items in order meanwhile.
    QHash<QUuid, ShelfItemView *> kept;
    QList<ShelfItemView *> wanted;
    QList<ShelfItemView *> keptInOrder;
    QSet<ShelfItemView *> made;
    bool more = false;
    for (const ShelfItem &item : items) {
        ShelfItemView *tile = m_tiles.take(item.id);
        if (tile) {
            tile->setItem(item);
            keptInOrder.append(tile);
        } else if (made.size() < kNewTilesPerTurn) {
            tile = new ShelfItemView(item, m_s, m_strip);
            made.insert(tile);
        } else {
            more = true;
            continue;
        }
        wanted.append(tile);
        kept.insert(item.id, tile);
    }
    if (keptInOrder == shown) {
        // Only new tiles: they go in between the others (the layout looks a widget up on
        // every insertion, so it is not filled again from the start).
        for (qsizetype i = 0; i < wanted.size(); ++i)
            if (made.contains(wanted[i]))
                m_stripLayout->insertWidget(int(i), wanted[i]);
    } else {
        while (m_stripLayout->count() > 0)
            delete m_stripLayout->takeAt(0);
        for (ShelfItemView *tile : std::as_const(wanted))
            m_stripLayout->addWidget(tile);
    }
    for (ShelfItemView *gone : std::as_const(m_tiles))
        gone->deleteLater();
    m_tiles = std::move(kept);
    m_scroll->setVisible(!items.isEmpty());
    update();
    // A tile that came at the end (a drop, an image action's result) is brought into view;
    // not the tiles of the shelf as it is first shown.
    if (!shown.isEmpty() && !wanted.isEmpty() && made.contains(wanted.last()))
        scrollIntoView(wanted.last());
    if (more) {
        m_moreTilesPosted = true;
        QMetaObject::invokeMethod(this, [this] {
            if (m_moreTilesPosted)
                syncTiles();
        }, Qt::QueuedConnection);
    }
}

void ShelfView::scrollIntoView(ShelfItemView *tile)
{
    // Once the strip has grown by the new tile and laid it out.
    QMetaObject::invokeMethod(this, [this, tile = QPointer<ShelfItemView>(tile)] {
        if (!tile)
            return;
        m_stripLayout->activate();
        // The strip area sizes the strip to it and sets its range.
        QEvent request(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(m_scroll, &request);
        m_scroll->ensureWidgetVisible(tile, 0, 0);
    }, Qt::QueuedConnection);
}

void ShelfView::placeChildren()
{
    const ShelfViewLayout layout = currentLayout();
    if (m_shareTarget)
        m_shareTarget->setGeometry(layout.shareTarget.toRect());
    m_scroll->setGeometry(layout.strip.toRect());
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
    if (event->button() == Qt::LeftButton && currentLayout().panel.contains(event->position()))
        m_s.items.selection->clear();
    event->accept();
}

void ShelfView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ShelfViewLayout layout = currentLayout();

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
