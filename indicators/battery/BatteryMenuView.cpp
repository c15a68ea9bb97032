#include "indicators/battery/BatteryMenuView.h"

#include "core/Symbols.h"
#include "core/TextStyle.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

namespace {

constexpr double kPadding = 16;
constexpr double kColumnSpacing = 16;
constexpr double kRowSpacing = 8;
constexpr double kDetailPadding = 8;
constexpr double kSymbolSide = 13;
constexpr double kLabelGap = 6;
constexpr double kArrowGap = 6;
// The popover's arrow, pointing up at the battery it opened from.
constexpr double kArrowHeight = 9;
constexpr double kArrowHalfWidth = 10;
constexpr double kCornerRadius = 10;
const QColor kPopoverBackground(38, 38, 40);

QFont font(TextStyle style, QFont::Weight weight)
{
    return islandFont(style, weight);
}

QFont headlineFont() { return font(TextStyle::headline, QFont::DemiBold); }
QFont rowFont() { return font(TextStyle::subheadline, QFont::Normal); }

double lineHeight(const QFont &f)
{
    return std::ceil(QFontMetricsF(f).height());
}

double rowHeight()
{
    return std::max(lineHeight(rowFont()), kSymbolSide);
}

// A row's label: the symbol, then the text.
void drawLabel(QPainter &p, const QRectF &rect, const QString &text, const QString &symbol, Qt::Alignment align)
{
    const QFont f = rowFont();
    const double textWidth = QFontMetricsF(f).horizontalAdvance(text);
    const double labelWidth = (symbol.isEmpty() ? 0 : kSymbolSide + kLabelGap) + textWidth;
    double x = align & Qt::AlignHCenter ? rect.center().x() - labelWidth / 2 : rect.left();
    if (!symbol.isEmpty()) {
        const QImage image = symbolImage(symbol, int(kSymbolSide), Qt::white, p.device()->devicePixelRatioF());
        p.drawImage(QPointF(x, rect.center().y() - kSymbolSide / 2), image);
        x += kSymbolSide + kLabelGap;
    }
    p.setFont(f);
    p.drawText(QRectF(x, rect.top(), textWidth + 1, rect.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
}

} // namespace

BatteryMenuView::Content BatteryMenuView::content(const Inputs &in)
{
    Content c;
    c.title = tr("Battery Status");
    c.level = QStringLiteral("%1%").arg(qint64(in.levelBattery));
    c.rows.append({tr("Max Capacity: ") + QStringLiteral("%1%").arg(qint64(in.maxCapacity)), {}});
    if (in.isInLowPowerMode)
        c.rows.append({tr("Low Power Mode"), QStringLiteral("bolt.circle")});
    if (in.isCharging)
        c.rows.append({tr("Charging"), QStringLiteral("bolt.fill")});
    if (in.isPluggedIn)
        c.rows.append({tr("Plugged In"), QStringLiteral("powerplug.fill")});
    if (in.timeToFullCharge >= 1)
        c.rows.append({tr("Time to Full Charge: ") + QString::number(in.timeToFullCharge) + tr(" min"),
                       QStringLiteral("clock")});
    if (in.isPluggedIn && !in.isCharging && in.levelBattery >= 80)
        c.rows.append({tr("Charging on Hold: Desktop Mode"), QStringLiteral("desktopcomputer")});
    c.settingsTitle = tr("Battery Settings");
    return c;
}

BatteryMenuView::BatteryMenuView(std::function<bool()> openSettings, std::function<void()> onDismiss, QWidget *parent)
    : QWidget(parent), m_openSettings(std::move(openSettings)), m_onDismiss(std::move(onDismiss))
{
}

void BatteryMenuView::setInputs(const Inputs &in)
{
    m_in = in;
    updateGeometry();
    update();
}

QRectF BatteryMenuView::settingsRect() const
{
    const double detail = kDetailPadding * 2 + content().rows.size() * (rowHeight() + kRowSpacing) - kRowSpacing;
    const double top = kPadding + lineHeight(headlineFont()) + kColumnSpacing + detail + kColumnSpacing + 1
                       + kColumnSpacing;
    return QRectF(kPadding, top, width - 2 * kPadding, rowHeight() + 2 * kDetailPadding);
}

QSize BatteryMenuView::sizeHint() const
{
    return QSize(int(width), int(std::ceil(settingsRect().bottom() + kPadding)));
}

void BatteryMenuView::paintEvent(QPaintEvent *)
{
    const Content c = content();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::white);
    const double inner = width - 2 * kPadding;

    double y = kPadding;
    const double headline = lineHeight(headlineFont());
    p.setFont(withHeavierFaceWhereMissing(headlineFont(), c.title));
    p.drawText(QRectF(kPadding, y, inner, headline), Qt::AlignLeft | Qt::AlignVCenter, c.title);
    p.drawText(QRectF(kPadding, y, inner, headline), Qt::AlignRight | Qt::AlignVCenter, c.level);
    y += headline + kColumnSpacing + kDetailPadding;

    for (const Row &row : c.rows) {
        drawLabel(p, QRectF(kPadding, y, inner, rowHeight()), row.text, row.symbol, Qt::AlignLeft);
        y += rowHeight() + kRowSpacing;
    }
    y += kDetailPadding - kRowSpacing + kColumnSpacing;
    p.fillRect(QRectF(kPadding, y, inner, 1), Qt::white);

    const QRectF button = settingsRect();
    if (m_settingsPressed) {
        QPainterPath shade;
        shade.addRoundedRect(button, 6, 6);
        p.fillPath(shade, QColor(255, 255, 255, 30));
    }
    drawLabel(p, button, c.settingsTitle, QStringLiteral("gearshape"), Qt::AlignHCenter);
}

void BatteryMenuView::mousePressEvent(QMouseEvent *event)
{
    m_settingsPressed = event->button() == Qt::LeftButton && settingsRect().contains(event->position());
    update();
}

void BatteryMenuView::mouseReleaseEvent(QMouseEvent *event)
{
    const bool activate = m_settingsPressed && settingsRect().contains(event->position());
    m_settingsPressed = false;
    update();
    if (activate)
        openSettings();
}

// The popover closes once the settings were asked for, whether or not they came up; when
// nothing could be asked (no settings program), it stays.
void BatteryMenuView::openSettings()
{
    if (!m_openSettings || !m_openSettings())
        return;
    if (m_onDismiss)
        m_onDismiss();
}

BatteryPopover::BatteryPopover(BatteryMenuView *menu, QWidget *anchor)
    : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint), m_menu(menu), m_anchor(anchor)
{
    menu->setParent(this);
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
}

void BatteryPopover::place()
{
    const QSize size = m_menu->sizeHint();
    const int arrow = int(kArrowHeight);
    resize(size.width(), size.height() + arrow);
    m_menu->setGeometry(0, arrow, size.width(), size.height());
    m_arrowX = size.width() / 2.0;
    if (!m_anchor)
        return;
    const QPoint below = m_anchor->mapToGlobal(QPoint(m_anchor->width() / 2, m_anchor->height()));
    QPoint topLeft(below.x() - size.width() / 2, below.y() + int(kArrowGap));
    if (const QScreen *screen = m_anchor->screen()) {
        const QRect area = screen->geometry();
        topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
    }
    move(topLeft);
    // Kept on the anchor even when the panel was pushed aside by the screen's edge, but
    // clear of the rounded corners.
    const double inset = kCornerRadius + kArrowHalfWidth;
    m_arrowX = std::clamp(double(below.x() - topLeft.x()), inset, std::max(inset, size.width() - inset));
}

QPainterPath BatteryPopover::outline() const
{
    const QRectF body = QRectF(rect()).adjusted(0.5, kArrowHeight + 0.5, -0.5, -0.5);
    QPainterPath panel;
    panel.addRoundedRect(body, kCornerRadius, kCornerRadius);
    QPainterPath arrow;
    arrow.moveTo(m_arrowX - kArrowHalfWidth, body.top() + 1);
    arrow.lineTo(m_arrowX, 0.5);
    arrow.lineTo(m_arrowX + kArrowHalfWidth, body.top() + 1);
    arrow.closeSubpath();
    return panel.united(arrow);
}

void BatteryPopover::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath panel = outline();
    p.fillPath(panel, kPopoverBackground);
    p.setPen(QPen(QColor(255, 255, 255, 40), 1));
    p.drawPath(panel);
}

void BatteryPopover::enterEvent(QEnterEvent *)
{
    emit hoverChanged(true);
}

void BatteryPopover::leaveEvent(QEvent *)
{
    emit hoverChanged(false);
}

void BatteryPopover::mousePressEvent(QMouseEvent *event)
{
    // A press on the battery button closes the popover and ends there: replayed to the
    // button, it would open the popover again.
    if (!rect().contains(event->position().toPoint()) && m_anchor
        && QRect(m_anchor->mapToGlobal(QPoint(0, 0)), m_anchor->size()).contains(event->globalPosition().toPoint()))
        setAttribute(Qt::WA_NoMouseReplay);
    QWidget::mousePressEvent(event);
}

void BatteryPopover::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    setAttribute(Qt::WA_NoMouseReplay, false);
    emit closed();
}
