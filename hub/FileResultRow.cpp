#include "hub/FileResultRow.h"

#include "core/ColorHelpers.h"
#include "core/Symbols.h"
#include "hub/HubColors.h"
#include "platform/FileViewer.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QUrl>

namespace {

constexpr double kPadding = 6;
constexpr double kIconSide = 16;
constexpr double kRowSpacing = 7;
constexpr double kButtonSide = 14;
constexpr double kLineSpacing = 1;
constexpr double kTextMargin = 2;

QFont rowFont(double size, QFont::Weight weight = QFont::Normal, bool monospace = false)
{
    QFont f = monospace ? QFont(QStringLiteral("monospace")) : QGuiApplication::font();
    if (monospace)
        f.setStyleHint(QFont::Monospace);
    f.setPointSizeF(size);
    f.setWeight(weight);
    return f;
}

using hub::white;

} // namespace

FileResultRow::FileResultRow(FileSearchResult result, QIcon icon, double rowHeight, Services services,
                             QWidget *parent)
    : QWidget(parent), m_result(std::move(result)), m_icon(std::move(icon)), m_rowHeight(rowHeight),
      m_s(std::move(services))
{
    Q_ASSERT(m_s.clock);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_Hover);
    setFixedHeight(int(std::lround(rowHeight)));
    m_singleClick = m_s.clock->createTimer(this);
    connect(m_singleClick.get(), &pelmora::Timer::timeout, this, [this] {
        reveal();
        idleSoon();
    });
}

void FileResultRow::setResult(const FileSearchResult &result, const QIcon &icon)
{
    m_result = result;
    m_icon = icon;
    update();
}

void FileResultRow::setRowHeight(double rowHeight)
{
    m_rowHeight = rowHeight;
    setFixedHeight(int(std::lround(rowHeight)));
}

bool FileResultRow::isMenuOpen() const
{
    return m_menu && m_menu->isVisible();
}

bool FileResultRow::isBusy() const
{
    return m_hovered || m_singleClick->isActive() || isMenuOpen();
}

void FileResultRow::idleSoon()
{
    // Later: a menu hides before it runs the chosen entry, and a leave may be followed by
    // an enter in the same turn.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!isBusy())
                emit becameIdle();
        },
        Qt::QueuedConnection);
}

double FileResultRow::minimumRowHeight()
{
    const double name = QFontMetricsF(rowFont(11, QFont::Medium)).height();
    const double second = std::max(QFontMetricsF(rowFont(9)).height(), QFontMetricsF(rowFont(9, QFont::Normal, true)).height());
    // A little air above and below, so that neither line touches the next row.
    return std::ceil(name + kLineSpacing + second + 2 * kTextMargin);
}

FileResultRow::~FileResultRow() = default;

QString FileResultRow::revealText()
{
    return tr("在文件管理器中显示");
}

QString FileResultRow::copyPathText()
{
    return tr("复制路径");
}

QSize FileResultRow::sizeHint() const
{
    return QSize(200, int(std::lround(m_rowHeight)));
}

void FileResultRow::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    update();
}

QString FileResultRow::secondLine() const
{
    return m_hovered ? m_result.displayPath(m_s.home) : m_result.displayDirectory(m_s.home);
}

QRectF FileResultRow::revealButtonRect() const
{
    if (!m_hovered)
        return {};
    return QRectF(width() - kPadding - kButtonSide, (height() - kButtonSide) / 2, kButtonSide, kButtonSide);
}

QRectF FileResultRow::copyButtonRect() const
{
    if (!m_hovered)
        return {};
    const double textLeft = kPadding + kIconSide + kRowSpacing;
    const double textRight = revealButtonRect().left() - kRowSpacing;
    const QFontMetricsF metrics(rowFont(9, QFont::Normal, true));
    const double available = textRight - textLeft - 3 - 10;
    const double pathWidth = std::min(available, metrics.horizontalAdvance(secondLine()));
    const QRectF second = QRectF(textLeft, height() / 2.0 + 0.5, pathWidth, metrics.height());
    return QRectF(second.right() + 3, second.center().y() - 5, 10, 10);
}

void FileResultRow::reveal()
{
    m_singleClick->stop();
    if (m_s.actions.viewer)
        m_s.actions.viewer->revealNativeFiles({m_result.localPath()});
}

void FileResultRow::open()
{
    if (m_s.actions.open)
        m_s.actions.open(m_result.url());
    else
        QDesktopServices::openUrl(m_result.url());
}

void FileResultRow::copyPath()
{
    QGuiApplication::clipboard()->setText(m_result.path);
}

void FileResultRow::copyFileName()
{
    QGuiApplication::clipboard()->setText(m_result.fileName());
}

std::unique_ptr<QMenu> FileResultRow::makeMenu()
{
    auto menu = std::make_unique<QMenu>();
    Color::makeDarkPopup(menu.get());
    menu->addAction(revealText(), this, &FileResultRow::reveal);
    menu->addAction(tr("打开"), this, &FileResultRow::open);
    menu->addSeparator();
    menu->addAction(copyPathText(), this, &FileResultRow::copyPath);
    menu->addAction(tr("复制文件名"), this, &FileResultRow::copyFileName);
    return menu;
}

void FileResultRow::enterEvent(QEnterEvent *)
{
    setHovered(true);
}

void FileResultRow::leaveEvent(QEvent *)
{
    setHovered(false);
    idleSoon();
}

void FileResultRow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF at = event->position();
    if (copyButtonRect().contains(at)) {
        copyPath();
        return;
    }
    if (revealButtonRect().contains(at)) {
        reveal();
        return;
    }
    // Revealed only when no second press comes within the double-click interval.
    m_singleClick->start(std::chrono::milliseconds(QApplication::doubleClickInterval()));
}

void FileResultRow::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_singleClick->stop();
    open();
}

void FileResultRow::contextMenuEvent(QContextMenuEvent *event)
{
    m_singleClick->stop();
    QMenu *menu = makeMenu().release();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    m_menu = menu;
    connect(menu, &QMenu::aboutToHide, this, &FileResultRow::idleSoon);
    menu->popup(event->globalPos());
}

bool FileResultRow::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        if (copyButtonRect().contains(help->pos()))
            QToolTip::showText(help->globalPos(), copyPathText(), this);
        else if (revealButtonRect().contains(help->pos()))
            QToolTip::showText(help->globalPos(), revealText(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void FileResultRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_hovered) {
        QPainterPath background;
        background.addRoundedRect(QRectF(rect()), 6, 6);
        p.fillPath(background, white(0.07));
    }
    const double h = height();
    const QRectF iconRect(kPadding, (h - kIconSide) / 2, kIconSide, kIconSide);
    m_icon.paint(&p, iconRect.toAlignedRect());

    const double textLeft = iconRect.right() + kRowSpacing;
    const double textRight = m_hovered ? revealButtonRect().left() - kRowSpacing : width() - kPadding;
    const QFont nameFont = rowFont(11, QFont::Medium);
    const QFontMetricsF nameMetrics(nameFont);
    const QFont secondFont = rowFont(9, QFont::Normal, m_hovered);
    const QFontMetricsF secondMetrics(secondFont);
    const double block = nameMetrics.height() + kLineSpacing + secondMetrics.height();
    const double top = (h - block) / 2;

    p.setFont(nameFont);
    p.setPen(white(0.88));
    p.drawText(QRectF(textLeft, top, textRight - textLeft, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
               nameMetrics.elidedText(m_result.fileName(), Qt::ElideRight, textRight - textLeft));

    const double secondTop = top + nameMetrics.height() + kLineSpacing;
    p.setFont(secondFont);
    if (m_hovered) {
        const double available = textRight - textLeft - 3 - 10;
        p.setPen(white(0.5));
        p.drawText(QRectF(textLeft, secondTop, available, secondMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   secondMetrics.elidedText(secondLine(), Qt::ElideMiddle, available));
        const qreal dpr = devicePixelRatioF();
        const QRectF copy = copyButtonRect();
        p.drawImage(copy, symbolImage(QStringLiteral("doc.on.doc"), int(std::ceil(copy.width() * dpr)), white(0.45), dpr));
        const QRectF reveal = revealButtonRect();
        p.drawImage(reveal, symbolImage(QStringLiteral("folder.badge.magnifyingglass"),
                                        int(std::ceil(reveal.width() * dpr)), white(0.4), dpr));
    } else {
        p.setPen(white(0.3));
        p.drawText(QRectF(textLeft, secondTop, textRight - textLeft, secondMetrics.height()),
                   Qt::AlignLeft | Qt::AlignVCenter,
                   secondMetrics.elidedText(secondLine(), Qt::ElideRight, textRight - textLeft));
    }
}
