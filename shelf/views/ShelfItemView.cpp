#include "shelf/items/ShelfItemPresentation.h"
#include "shelf/views/ShelfItemView.h"

#include "core/TextStyle.h"
#include "shelf/items/ShelfSelectionModel.h"
#include "shelf/model/ShelfStateViewModel.h"
#include "shelf/views/DragPreviewView.h"
#include "shelf/views/MiddleElidedText.h"

#include <QGuiApplication>
#include <algorithm>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

namespace {

using Tile = ShelfItemTileLayout;

// The picture's soft shadow: black at 15 %, 3 points of blur, 2 points down.
void drawShadow(QPainter &p, const QRectF &rect)
{
    constexpr double radius = 3;
    const QRectF shadow = rect.translated(0, 2);
    for (int i = int(radius); i >= 1; --i) {
        QPainterPath ring;
        ring.addRoundedRect(shadow.adjusted(-i, -i, i, i), Tile::cornerRadius + i, Tile::cornerRadius + i);
        p.fillPath(ring, QColor(0, 0, 0, int(255 * 0.15 / (radius + 1))));
    }
}

} // namespace

ShelfItemView::ShelfItemView(const ShelfItem &item, Services services, QWidget *parent)
    : QWidget(parent)
    , m_viewModel(new ShelfItemViewModel(item, services.items, this))
    , m_surface(new DraggableClickView({services.items.shelf, services.items.selection, services.preferences,
                                        std::move(services.runDrag)},
                                       this))
    , m_clock(services.clock)
    , m_spinner(new QTimer(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(Tile::size().toSize());
    m_surface->item = item;
    m_surface->setGeometry(rect());
    m_surface->onClick = [this](const ShelfItemClick &click) { m_viewModel->handleClick(click); };
    m_surface->onRelease = [this] { m_viewModel->handleRelease(); };
    m_surface->onRightClick = [this](const ShelfItemClick &click) { m_viewModel->showContextMenu(click); };
    // The model has changed the selection before it asks: the menu and the opening see the
    // selection the click made. The menu opens over the surface that took the click.
    if (ShelfItemActions *actions = services.actions) {
        connect(m_viewModel, &ShelfItemViewModel::contextMenuRequested, this,
                [this, actions](const ShelfItemClick &click) {
                    actions->presentContextMenu(*m_viewModel, click, m_surface);
                });
        connect(m_viewModel, &ShelfItemViewModel::openSelectionRequested, this,
                [this, actions] { actions->openSelection(*m_viewModel); });
    }
    m_viewModel->onQuickLookRequest = std::move(services.quickLook);
    // The drag image is drawn when the tile is first painted, not here: a long shelf makes
    // thousands of tiles at once, most never seen. A drag that starts before that (or from
    // a tile scrolled out of sight) has it drawn then.
    m_surface->dragPreviewContent = [this] {
        renderDragImage();
        return m_cachedPreviewImage;
    };

    m_highlightTarget = m_viewModel->isSelected();
    m_highlight = m_highlightTarget ? 1 : 0;
    connect(&m_viewModel->selection(), &ShelfSelectionModel::selectedIDsChanged, this, &ShelfItemView::followSelection);
    m_spinner->setInterval(80);
    connect(m_spinner, &QTimer::timeout, this, [this] {
        m_spinnerStep = (m_spinnerStep + 1) % 12;
        update(Tile::pictureRect().toAlignedRect());
    });
    const auto followBusy = [this] {
        if (showsBusy())
            m_spinner->start();
        else
            m_spinner->stop();
        update();
    };
    connect(&m_viewModel->shelf(), &ShelfStateViewModel::busyChanged, this, [this, followBusy](const QUuid &id) {
        if (id == m_viewModel->item().id)
            followBusy();
    });
    followBusy();
    // The shelf's answer for where the file is: the name, the icon and the drag image follow.
    connect(&m_viewModel->shelf(), &ShelfStateViewModel::locationChanged, this, [this](const QUuid &id) {
        if (id != m_viewModel->item().id)
            return;
        m_icon.reset();
        refreshDragImage();
        update();
    });
    // A thumbnail that comes late replaces the picture and the drag image.
    connect(m_viewModel, &ShelfItemViewModel::thumbnailChanged, this, [this] {
        refreshDragImage();
        update();
    });
}

ShelfItemView::~ShelfItemView() = default;

void ShelfItemView::setItem(const ShelfItem &item)
{
    if (item == m_viewModel->item())
        return;
    m_viewModel->setItem(item);
    m_surface->item = item;
    m_icon.reset();
    refreshDragImage();
    update();
}

QSize ShelfItemView::sizeHint() const
{
    return Tile::size().toSize();
}

QImage ShelfItemView::picture() const
{
    const QImage thumbnail = m_viewModel->thumbnail();
    if (!thumbnail.isNull())
        return thumbnail;
    // Drawn from the shelf's kept answer, once per item and answer, not per paint.
    const qreal scale = devicePixelRatioF();
    if (!m_icon || m_iconScale != scale) {
        m_icon = ShelfItemPresentation::icon(m_viewModel->item(), &m_viewModel->shelf(), scale);
        m_iconScale = scale;
    }
    return *m_icon;
}

void ShelfItemView::followSelection()
{
    const bool selected = m_viewModel->isSelected();
    if (selected == m_highlightTarget)
        return;
    m_highlightTarget = selected;
    // Unseen, or without a clock, there is nothing to watch change.
    if (!m_clock || !isVisible()) {
        if (m_highlightFrame)
            m_highlightFrame->stop();
        m_highlight = selected ? 1 : 0;
        update();
        return;
    }
    m_highlightFrom = m_highlight;
    m_highlightStart = m_clock->now();
    if (!m_highlightFrame) {
        m_highlightFrame = m_clock->createTimer(this);
        connect(m_highlightFrame.get(), &pelmora::Timer::timeout, this, &ShelfItemView::stepHighlight);
    }
    stepHighlight();
}

void ShelfItemView::stepHighlight()
{
    const double t = std::clamp(double((m_clock->now() - m_highlightStart).count()) / highlightDuration.count(), 0.0, 1.0);
    const double eased = t < 0.5 ? 2 * t * t : 1 - (2 - 2 * t) * (2 - 2 * t) / 2;
    const double target = m_highlightTarget ? 1 : 0;
    m_highlight = m_highlightFrom + (target - m_highlightFrom) * eased;
    update();
    if (t < 1)
        m_highlightFrame->start(std::chrono::milliseconds(16));
}

bool ShelfItemView::isHighlightMoving() const
{
    return m_highlightFrame && m_highlightFrame->isActive();
}

bool ShelfItemView::showsBusy() const
{
    return m_viewModel->shelf().isBusy(m_viewModel->item().id);
}

void ShelfItemView::renderDragImage()
{
    QImage image = DragPreviewView::render(picture(), ShelfItemPresentation::shownName(m_viewModel->item(), &m_viewModel->shelf()));
    if (image.isNull())
        image = picture();
    m_cachedPreviewImage = image;
    // The surface keeps what it has until a new image is there.
    if (!image.isNull())
        m_surface->dragPreviewImage = image;
}

void ShelfItemView::refreshDragImage()
{
    // One not drawn yet is drawn with the new picture when it is needed.
    if (!m_cachedPreviewImage.isNull())
        renderDragImage();
}

void ShelfItemView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (std::exchange(m_shownOnce, true))
        return;
    // Asked again now that the tile is seen: the service joins this to the model's own
    // request or answers it from its cache.
    m_viewModel->loadThumbnail();
}

void ShelfItemView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_surface->setGeometry(rect());
}

void ShelfItemView::paintEvent(QPaintEvent *)
{
    // On screen now: the drag image is made ready, so that a drag starts without drawing.
    if (m_cachedPreviewImage.isNull())
        renderDragImage();

    if (m_fadeOpacity <= 0)
        return;
    QPainter p(this);
    if (m_fadeOpacity >= 1) {
        paintTile(p);
        return;
    }
    // Faded as one picture, as an opacity effect would: the parts do not show through
    // each other.
    const qreal dpr = devicePixelRatioF();
    QImage layer(size() * dpr, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);
    {
        QPainter lp(&layer);
        paintTile(lp);
    }
    p.setOpacity(m_fadeOpacity);
    p.drawImage(QPointF(0, 0), layer);
}

void ShelfItemView::setFadeOpacity(double opacity)
{
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (opacity == m_fadeOpacity)
        return;
    m_fadeOpacity = opacity;
    update();
}

QFont ShelfItemView::nameFont()
{
    return islandFont(12, QFont::Medium);
}

QString ShelfItemView::tileName() const
{
    // A tab would jump to a tab stop wider than the tile and push the rest onto another line.
    return ShelfItemPresentation::shownName(m_viewModel->item(), &m_viewModel->shelf()).replace(u'\t', u' ');
}

QStringList ShelfItemView::nameLines() const
{
    return middleElidedLines(tileName(), nameFont(), Tile::columnWidth, int(Tile::nameLines));
}

void ShelfItemView::paintTile(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);

    const QRectF tile = QRectF(rect());
    if (m_highlight > 0) {
        // Selected: the accent at 15 % inside a 2-point border at 80 %; on the way there the
        // colours fade and the border widens from 1 point.
        const QColor accent = QGuiApplication::palette().color(QPalette::Highlight);
        QColor fill = accent;
        fill.setAlphaF(0.15 * m_highlight);
        QColor border = accent;
        border.setAlphaF(0.8 * m_highlight);
        const double width = 1 + m_highlight;
        // The border lies inside the tile.
        QPainterPath shape;
        shape.addRoundedRect(tile.adjusted(width / 2, width / 2, -width / 2, -width / 2), Tile::cornerRadius - width / 2,
                             Tile::cornerRadius - width / 2);
        p.fillPath(shape, fill);
        p.setPen(QPen(border, width));
        p.drawPath(shape);
    }

    const QRectF pictureRect = Tile::pictureRect();
    const QImage image = picture();
    if (!image.isNull()) {
        const QSizeF fitted = image.deviceIndependentSize().scaled(pictureRect.size(), Qt::KeepAspectRatio);
        const QRectF target(pictureRect.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
        drawShadow(p, target);
        QPainterPath clip;
        clip.addRoundedRect(target, Tile::cornerRadius, Tile::cornerRadius);
        p.save();
        p.setClipPath(clip);
        p.drawImage(target, image);
        p.restore();
    }

    if (showsBusy()) {
        // Dimmed, with a turning ring of twelve strokes, the brightest leading.
        QPainterPath veil;
        veil.addRoundedRect(pictureRect, Tile::cornerRadius, Tile::cornerRadius);
        p.fillPath(veil, QColor(0, 0, 0, 140));
        const QPointF centre = pictureRect.center();
        for (int i = 0; i < 12; ++i) {
            p.save();
            p.translate(centre);
            p.rotate(30.0 * i);
            const int age = (m_spinnerStep - i + 12) % 12;
            p.setPen(QPen(QColor(255, 255, 255, 255 - age * 18), 3, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(0, -9), QPointF(0, -16));
            p.restore();
        }
    }

    p.setFont(nameFont());
    p.setPen(Qt::white);
    drawMiddleElidedText(p, Tile::nameRect(), tileName(), int(Tile::nameLines));
}
