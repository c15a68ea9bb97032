/*
 * Draws one search result and turns pointer input into reveal, open and copy actions on its file.
 * m_hovered switches at once and decides layout and hit-testing, while two timed transitions let
 * the drawn look catch up; hoverLook() combines both, and paintEvent() draws from it. Button
 * geometry comes from shared helpers, so painting and clicks use the same places. A first plain
 * press only starts a timer, which a further press of the series or a context menu stops. Whatever
 * ends an interaction goes through idleSoon(), which checks isBusy() later and then emits
 * becameIdle().
 */
#include "hub/FileResultRow.h"

#include "core/ColorHelpers.h"
#include "core/Symbols.h"
#include "core/TimedTransition.h"
#include "hub/HubColors.h"
#include "platform/Clipboard.h"
#include "platform/FileViewer.h"
#include "platform/UrlOpener.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleHints>
#include <QToolTip>
#include <QUrl>

namespace {

constexpr double kPadding = 6;
constexpr double kIconSide = 16;
constexpr double kRowSpacing = 7;
constexpr double kButtonSide = 14;
constexpr double kLineSpacing = 1;

// Sizes are whole pixels, not points, so a fractional size is rounded. The style hint asks for a
// fixed-pitch substitute where no family called "monospace" is found.
QFont rowFont(double size, QFont::Weight weight = QFont::Normal, bool monospace = false)
{
    QFont f = monospace ? QFont(QStringLiteral("monospace")) : QGuiApplication::font();
    if (monospace)
        f.setStyleHint(QFont::Monospace);
    f.setPixelSize(qRound(size));
    f.setWeight(weight);
    return f;
}

using HubColors::white;

} // namespace

// The transitions take their clock from m_s, which works because the header declares m_s before
// both of them: members are initialised in declaration order, whatever the order written here.
FileResultRow::FileResultRow(FileSearchResult result, QIcon icon, double rowHeight, Services services,
                             QWidget *parent)
    : QWidget(parent), m_result(std::move(result)), m_icon(std::move(icon)), m_rowHeight(rowHeight),
      m_s(std::move(services)), m_hoverMotion(new TimedTransition(*m_s.clock, hoverDuration, this)),
      m_lineSwap(new TimedTransition(*m_s.clock, lineSwapDuration, this))
{
    Q_ASSERT(m_s.clock);
    connect(m_hoverMotion, &TimedTransition::frame, this, qOverload<>(&QWidget::update));
    connect(m_lineSwap, &TimedTransition::frame, this, qOverload<>(&QWidget::update));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_Hover);
    setFixedHeight(int(std::lround(rowHeight)));
    m_singleClick = m_s.clock->createTimer(this);
    // reveal() stops this timer before anything else, so by the time the check queued by
    // idleSoon() runs, the click no longer counts as busy.
    connect(m_singleClick.get(), &pelmora::Timer::timeout, this, [this] {
        reveal();
        idleSoon();
    });
}

// Hover, the click series and a waiting click all carry on. reveal() reads m_result when the timer
// fires, so passing a different file here would redirect a click already made.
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

// The state is read when the queued call runs, not now, so a row that became busy again stays
// silent. Two calls queued close together can both find it idle and emit twice. The call is
// dropped if the row is destroyed first.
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

FileResultRow::TextLines FileResultRow::textLines(double rowHeight, bool pathLine)
{
    // The same few texts measured in the same fonts for every row: measured once per row
    // height and font (the letters' reach needs the font's fallbacks, which costs).
    struct Key {
        double rowHeight;
        bool pathLine;
        QString font;
        bool operator==(const Key &) const = default;
    };
    // Shared by all rows and unlocked, so it belongs to the GUI thread. The application font is
    // part of the key, so a font change measures afresh. Results are returned by value, which is
    // why clearing the list at eight entries leaves no caller with a dangling reference.
    static std::vector<std::pair<Key, TextLines>> measured;
    const Key key{rowHeight, pathLine, QGuiApplication::font().key()};
    for (const auto &[k, lines] : measured)
        if (k == key)
            return lines;
    if (measured.size() >= 8)
        measured.clear();
    const TextLines lines = measureTextLines(rowHeight, pathLine);
    measured.emplace_back(key, lines);
    return lines;
}

FileResultRow::TextLines FileResultRow::measureTextLines(double rowHeight, bool pathLine)
{
    const QFontMetricsF name(rowFont(11, QFont::Medium));
    const QFontMetricsF second(rowFont(9, QFont::Normal, pathLine));
    const double block = name.height() + kLineSpacing + second.height();
    // The simple case: with font heights 13 and 11 the block is 25, so in a row of 32 the name
    // starts at 3.5 and the second line at 17.5.
    if (block <= rowHeight) {
        const double top = (rowHeight - block) / 2;
        return {top, top + name.height() + kLineSpacing};
    }
    // The letters' reach over and under the baseline: ascenders, capitals and CJK ideographs;
    // descenders.
    const QString high = QStringLiteral("bdfhklAT\u56fd\u7a7a");
    const QString low = QStringLiteral("gjpqy\u56fd");
    // Tight rectangles are relative to the baseline with y growing downwards, so the top is
    // negative and is negated to give a height.
    const double above = -name.tightBoundingRect(high).top();
    const double nameBelow = name.tightBoundingRect(low).bottom();
    const double secondAbove = -second.tightBoundingRect(high).top();
    const double below = second.tightBoundingRect(low).bottom();
    // Baseline to baseline: as the boxes say where there is room, never so close that the
    // lines touch, and never so far that a line reaches the pixel at the row's edge.
    const double natural = std::round(name.descent() + kLineSpacing + second.ascent());
    // The outer max wins over the row's limit: lines that cannot fit overflow rather than touch.
    // Take row 28, above 10, nameBelow 3, secondAbove 8, below 2 and natural 18: the row leaves 28
    // - 2 - 12 = 14, the minimum is 3 + 1 + 8 = 12, so the gap is 14.
    const double gap = std::max(nameBelow + kLineSpacing + secondAbove, std::min(natural, rowHeight - 2 - above - below));
    // Continuing those numbers, the lines cover 26 of 28 pixels, leaving 1 above, so the baseline
    // is at 11.
    const double nameBaseline = std::floor((rowHeight - (above + gap + below)) / 2) + above;
    // Turns baselines back into box tops, as drawing expects. With a name ascent of 14 the top is
    // 11 - 14 = -3: a negative value is normal here, since only the empty part of the box leaves
    // the row.
    return {nameBaseline - name.ascent(), nameBaseline + gap - second.ascent()};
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

// hoverLook() must be read before m_hovered changes, because it uses that flag as its target.
// revealOpacity and pathOpacity are the plain 0 to 1 shares of the two motions, so they serve
// directly as new starting points: leaving at a share of 0.4 fades from 0.4 to 0, not from 1.
void FileResultRow::setHovered(bool hovered, bool animated)
{
    if (m_hovered == hovered)
        return;
    // Each part turns from where it is drawn now, so a quick pass over the row reverses
    // smoothly.
    const HoverLook before = hoverLook();
    m_hovered = hovered;
    if (animated && isVisible()) {
        m_hoverFrom = before.revealOpacity;
        m_swapFrom = before.pathOpacity;
        m_hoverMotion->start();
        m_lineSwap->start();
    } else {
        m_hoverMotion->finish();
        m_lineSwap->finish();
    }
    update();
}

FileResultRow::HoverLook FileResultRow::hoverLook() const
{
    const double target = m_hovered ? 1 : 0;
    const double hover = m_hoverMotion->interpolate(m_hoverFrom, target);
    const double swap = m_lineSwap->interpolate(m_swapFrom, target);
    HoverLook look;
    look.background = 0.07 * hover;
    look.revealOpacity = hover;
    look.revealScale = 0.8 + 0.2 * hover;
    look.folderOpacity = 1 - swap;
    look.pathOpacity = swap;
    // The path line comes from the bottom edge: a whole line's height below its place.
    look.pathOffset = (1 - swap) * secondLineHeight(true);
    return look;
}

bool FileResultRow::isAnimating() const
{
    return m_hoverMotion->isRunning() || m_lineSwap->isRunning();
}

// Ends both motions so that none keeps running for a row that is not shown.
void FileResultRow::hideEvent(QHideEvent *)
{
    m_hoverMotion->finish();
    m_lineSwap->finish();
}

double FileResultRow::secondLineHeight(bool path) const
{
    return QFontMetricsF(rowFont(9, QFont::Normal, path)).height();
}

QString FileResultRow::secondLine() const
{
    return m_hovered ? m_result.displayPath(m_s.home) : m_result.displayDirectory(m_s.home);
}

// The null rectangle returned without hover contains no point, so callers can hit-test without
// checking m_hovered themselves.
QRectF FileResultRow::revealButtonRect() const
{
    return m_hovered ? hoveredRevealRect() : QRectF();
}

QRectF FileResultRow::copyButtonRect() const
{
    return m_hovered ? hoveredCopyRect() : QRectF();
}

QRectF FileResultRow::hoveredRevealRect() const
{
    return QRectF(width() - kPadding - kButtonSide, (height() - kButtonSide) / 2, kButtonSide, kButtonSide);
}

// The button follows the path's text but never passes the space reserved for it: 3 for the gap and
// 10 for the icon. In a row 300 wide the text runs from 29 to 273, leaving 231 for the path. A
// path 100 wide puts the button at 132; one 400 wide is cut to 231 and puts it at 263, ending at
// 273.
QRectF FileResultRow::hoveredCopyRect() const
{
    const double textLeft = kPadding + kIconSide + kRowSpacing;
    const double textRight = hoveredRevealRect().left() - kRowSpacing;
    const QFontMetricsF metrics(rowFont(9, QFont::Normal, true));
    const double available = textRight - textLeft - 3 - 10;
    const double pathWidth = std::min(available, metrics.horizontalAdvance(m_result.displayPath(m_s.home)));
    const QRectF second = QRectF(textLeft, height() / 2.0 + 0.5, pathWidth, metrics.height());
    return QRectF(second.right() + 3, second.center().y() - 5, 10, 10);
}

void FileResultRow::reveal()
{
    // A reveal from the button or the menu also cancels a waiting click, which would otherwise
    // reveal the file a second time.
    m_singleClick->stop();
    if (m_s.actions.viewer)
        m_s.actions.viewer->revealNativeFiles({m_result.localPath()});
}

// Unlike reveal(), this leaves the click timer alone. The mouse and menu handlers stop it
// themselves; another caller opening during a waiting click would get the reveal as well.
void FileResultRow::open()
{
    if (m_s.actions.opener)
        m_s.actions.opener->open(m_result.url());
}

namespace {

// The plain text in the bytes the file system has: a name that is not UTF-8, pasted, still
// names its file.
void copyBytes(const QByteArray &bytes)
{
    auto *data = new QMimeData;
    data->setData(QStringLiteral("text/plain"), bytes);
    pelmora::setClipboardMimeData(data);
}

} // namespace

void FileResultRow::copyPath()
{
    copyBytes(m_result.localPath());
}

void FileResultRow::copyFileName()
{
    const QByteArray path = m_result.localPath();
    // For "/tmp/a.txt" the last slash is at 4, so the copy starts at 5. Without a slash the index
    // is -1 and the whole text is copied.
    copyBytes(path.mid(path.lastIndexOf('/') + 1));
}

// The menu has no parent, so the caller owns it. Its entries are connected with the row as
// receiver, so they stop working, rather than dangle, once the row is gone.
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
    // If a click is still waiting, this check finds the row busy and emits nothing; the timer's
    // own idleSoon() reports it later.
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
    // The toolkit tells the second press of a series as a double click, the third as a plain
    // press again (and the fourth as a double click): a plain press that follows a press of
    // the series within the interval, where it was, still counts two or more and opens.
    const int interval = QApplication::doubleClickInterval();
    // Each press is compared with the one before it, not with the first. With an interval of 400
    // ms, presses at 0, 150 and 300 arrive as plain, double and plain: the first starts the timer,
    // the second opens with count 2, and the third, 150 ms later, opens with count 3.
    const bool inSeries = m_pressCount >= 2 && event->timestamp() - m_lastPressTime <= quint64(interval) &&
                          (at - m_lastPressAt).manhattanLength() <= QGuiApplication::styleHints()->mouseDoubleClickDistance();
    m_lastPressTime = event->timestamp();
    m_lastPressAt = at;
    if (inSeries) {
        ++m_pressCount;
        m_singleClick->stop();
        open();
        return;
    }
    m_pressCount = 1;
    // Revealed only when no second press comes within the double-click interval.
    m_singleClick->start(std::chrono::milliseconds(interval));
}

void FileResultRow::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A double click counts as at least the second press even if no first one was recorded, as
    // when that landed on a hover button: 0 and 1 both become 2, and 3 becomes 4.
    m_pressCount = std::max(m_pressCount, 1) + 1;
    m_lastPressTime = event->timestamp();
    m_lastPressAt = event->position();
    m_singleClick->stop();
    open();
}

void FileResultRow::contextMenuEvent(QContextMenuEvent *event)
{
    m_singleClick->stop();
    // popup() returns at once, so the menu must outlive this function: ownership passes from the
    // unique_ptr to the delete-on-close attribute. m_menu is a QPointer and becomes null when the
    // menu is deleted.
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
        // Reported as handled in every case, so QWidget's own tooltip handling does not run for
        // the row.
        return true;
    }
    return QWidget::event(event);
}

void FileResultRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const HoverLook look = hoverLook();
    if (look.background > 0) {
        QPainterPath background;
        background.addRoundedRect(QRectF(rect()), 6, 6);
        p.fillPath(background, white(look.background));
    }
    const double h = height();
    const QRectF iconRect(kPadding, (h - kIconSide) / 2, kIconSide, kIconSide);
    m_icon.paint(&p, iconRect.toAlignedRect());

    const double textLeft = iconRect.right() + kRowSpacing;
    // Taken from the hovered geometry even when not hovered, because the path and the buttons are
    // still drawn while they fade out.
    const double hoveredRight = hoveredRevealRect().left() - kRowSpacing;
    const double restRight = width() - kPadding;
    const double textRight = m_hovered ? hoveredRight : restRight;
    const QFont nameFont = rowFont(11, QFont::Medium);
    const QFontMetricsF nameMetrics(nameFont);
    // The block is laid out for the line that is coming; the leaving one keeps that place.
    if (m_drawnLines.rowHeight != h || m_drawnLines.pathLine != m_hovered)
        m_drawnLines = {h, m_hovered, textLines(h, m_hovered)};
    const TextLines lines = m_drawnLines.lines;
    const double top = lines.nameTop;

    p.setFont(nameFont);
    p.setPen(white(0.88));
    p.drawText(QRectF(textLeft, top, textRight - textLeft, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
               nameMetrics.elidedText(m_result.fileName(), Qt::ElideRight, textRight - textLeft));

    const double secondTop = lines.secondTop;
    const qreal dpr = devicePixelRatioF();
    if (look.pathOpacity > 0) {
        const QFont pathFont = rowFont(9, QFont::Normal, true);
        const QFontMetricsF pathMetrics(pathFont);
        // Must stay the same width as in hoveredCopyRect(), or the copy button would no longer sit
        // right after the elided path.
        const double available = hoveredRight - textLeft - 3 - 10;
        p.save();
        p.setOpacity(look.pathOpacity);
        // The shift moves the path and its copy icon together, but only in the drawing:
        // copyButtonRect() already answers with the final place.
        p.translate(0, look.pathOffset);
        p.setFont(pathFont);
        p.setPen(white(0.5));
        p.drawText(QRectF(textLeft, secondTop, available, pathMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   pathMetrics.elidedText(m_result.displayPath(m_s.home), Qt::ElideMiddle, available));
        const QRectF copy = hoveredCopyRect();
        p.drawImage(copy, symbolImage(QStringLiteral("doc.on.doc"), int(std::ceil(copy.width() * dpr)), white(0.45), dpr));
        p.restore();
    }
    // Not an alternative to the path block: midway through the swap both lines are drawn, each at
    // its own opacity.
    if (look.folderOpacity > 0) {
        const QFont folderFont = rowFont(9);
        const QFontMetricsF folderMetrics(folderFont);
        p.save();
        p.setOpacity(look.folderOpacity);
        p.setFont(folderFont);
        p.setPen(white(0.3));
        p.drawText(QRectF(textLeft, secondTop, restRight - textLeft, folderMetrics.height()),
                   Qt::AlignLeft | Qt::AlignVCenter,
                   folderMetrics.elidedText(m_result.displayDirectory(m_s.home), Qt::ElideRight, restRight - textLeft));
        p.restore();
    }
    if (look.revealOpacity > 0) {
        // Scaled about its centre.
        const QRectF full = hoveredRevealRect();
        // Requested at the full size in device pixels, 14 at a ratio of 1.25 giving 18, so the
        // frames of the growth share one symbol size and only the target rectangle changes.
        const QImage symbol = symbolImage(QStringLiteral("folder.badge.magnifyingglass"),
                                          int(std::ceil(full.width() * dpr)), white(0.4), dpr);
        // At scale 0.8 the side is 11.2, and moving the centre back leaves 1.4 free on each side.
        QRectF reveal(0, 0, full.width() * look.revealScale, full.height() * look.revealScale);
        reveal.moveCenter(full.center());
        p.save();
        p.setOpacity(look.revealOpacity);
        p.drawImage(reveal, symbol);
        p.restore();
    }
}
