/*
 * Draws a bar of tab buttons with a highlight that slides behind the selected one. The coordinator
 * owns the selection: a click only asks it for a view, and its change signal brings the bar back
 * in step through follow(). The layout is computed afresh from the tab list and the current view,
 * and its cells, the tabs and the buttons share one order, so an index means the same tab in all
 * three.
 */
#include "island/TabSelectionView.h"

#include "island/IslandCoordinator.h"
#include "core/Symbols.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>

const QList<TabModel> &tabList()
{
    // Built at the first call and kept, so the ids hold for one run of the program and differ in
    // the next. The labels are only marked for translation here; the button looks the translation
    // up.
    static const QList<TabModel> tabs{
        {QUuid::createUuid(), QStringLiteral(QT_TRANSLATE_NOOP("TabSelectionView", "Home")), QStringLiteral("house.fill"),
         NotchViews::home},
        {QUuid::createUuid(), QStringLiteral(QT_TRANSLATE_NOOP("TabSelectionView", "Shelf")), QStringLiteral("tray.fill"),
         NotchViews::shelf},
    };
    return tabs;
}

QColor TabSelectionLayout::highlightColor()
{
    // The secondary fill of dark interfaces: a faint grey over the black island.
    return QColor(120, 120, 128, 82);
}

TabSelectionLayout tabSelectionLayout(NotchViews current)
{
    // The highlight stays unset when no tab shows the current view, which callers must allow for.
    TabSelectionLayout layout;
    const double cellWidth = TabSelectionLayout::iconSide + 2 * TabSelectionLayout::padding;
    double x = 0;
    for (const TabModel &tab : tabList()) {
        const bool selected = tab.view == current;
        const QRectF frame(x, 0, cellWidth, TabSelectionLayout::height);
        layout.cells.append({frame, selected ? QColor(Qt::white) : QColor(142, 142, 147), selected});
        if (selected)
            layout.highlight = frame;
        // Cells touch without a gap: the second starts at one cell width, and after two tabs x is
        // the bar's whole width.
        x += cellWidth;
    }
    layout.size = QSizeF(x, TabSelectionLayout::height);
    return layout;
}

// --- TabButton ----------------------------------------------------------------

TabButton::TabButton(const QString &label, const QString &icon, QWidget *parent)
    : QAbstractButton(parent), m_label(label), m_icon(icon)
{
    // The context has to match the one the labels were marked with in tabList(), or the lookup
    // finds no translation.
    setAccessibleName(QCoreApplication::translate("TabSelectionView", label.toUtf8().constData()));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The callback may be unset, in which case a click does nothing more.
        if (m_onClick)
            m_onClick();
    });
}

void TabButton::setIconColor(const QColor &color)
{
    if (m_iconColor == color)
        return;
    m_iconColor = color;
    update();
}

QSize TabButton::sizeHint() const
{
    return QSize(int(TabSelectionLayout::iconSide + 2 * TabSelectionLayout::padding), int(TabSelectionLayout::height));
}

void TabButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const int side = int(TabSelectionLayout::iconSide);
    const QImage symbol = symbolImage(m_icon, side, m_iconColor, devicePixelRatioF());
    // Dividing by 2.0 keeps half pixels, so an odd difference still centres the symbol: 5 spare
    // pixels leave 2.5 on each side.
    p.drawImage(QPointF((width() - side) / 2.0, (height() - side) / 2.0), symbol);
}

// Limits clicks to the rounded shape, so the corners of the button's rectangle do not react. The
// half pixel tests each pixel at its centre: at height 26, pixel (0, 0) is tested at (0.5, 0.5),
// about 17.7 from the centre of a corner arc of radius 13, and so misses.
bool TabButton::hitButton(const QPoint &pos) const
{
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    return capsule.contains(QPointF(pos) + QPointF(0.5, 0.5));
}

// --- TabSelectionView ---------------------------------------------------------

TabSelectionView::TabSelectionView(IslandCoordinator *coordinator, pelmora::Clock &clock, QWidget *parent)
    : QWidget(parent), m_coordinator(coordinator), m_highlightX(clock, 1)
{
    // The coordinator is used at once and must not be null. Only colours, selection and highlight
    // depend on the view passed in; the cell frames do not, so the buttons are placed once.
    const TabSelectionLayout layout = tabSelectionLayout(coordinator->currentView());
    for (int i = 0; i < tabList().size(); ++i) {
        const TabModel &tab = tabList().at(i);
        auto *button = new TabButton(tab.label, tab.icon, this);
        button->setGeometry(layout.cells.at(i).frame.toRect());
        const NotchViews view = tab.view;
        // The same tab again is written too (it counts as the last tab); nothing moves, since
        // the coordinator signals only a change.
        button->setOnClick([this, view] { m_coordinator->setCurrentView(view); });
        m_buttons.append(button);
    }
    setFixedSize(layout.size.toSize());
    connect(&m_highlightX, &Spring::valuesChanged, this, qOverload<>(&QWidget::update));
    connect(coordinator, &IslandCoordinator::currentViewChanged, this, [this] { follow(true); });
    // Comes after the buttons exist, since follow() sets their state; without animation the
    // highlight starts in place.
    follow(false);
}

QSize TabSelectionView::sizeHint() const
{
    return tabSelectionLayout(m_coordinator->currentView()).size.toSize();
}

void TabSelectionView::follow(bool animated)
{
    const TabSelectionLayout layout = tabSelectionLayout(m_coordinator->currentView());
    for (int i = 0; i < m_buttons.size(); ++i) {
        m_buttons[i]->setSelected(layout.cells.at(i).selected);
        m_buttons[i]->setIconColor(layout.cells.at(i).iconColor);
    }
    if (!layout.highlight) {
        // Besides hiding the highlight, this makes the next selected tab jump rather than slide
        // from a stale position.
        m_highlightShown = false;
        update();
        return;
    }
    // The width changes at once and only x is animated, which shows no step because the cells are
    // equally wide.
    m_highlightWidth = layout.highlight->width();
    // From no tab of the bar the highlight appears in place; between tabs it slides.
    if (animated && m_highlightShown)
        m_highlightX.animateTo({layout.highlight->x()}, selectionSpring);
    else
        m_highlightX.jumpTo({layout.highlight->x()});
    m_highlightShown = true;
    update();
}

std::optional<QRectF> TabSelectionView::drawnHighlight() const
{
    if (!m_highlightShown)
        return std::nullopt;
    // Uses the spring's present value, so in mid-slide the rectangle lies between two cells.
    return QRectF(m_highlightX.value(0), 0, m_highlightWidth, TabSelectionLayout::height);
}

void TabSelectionView::paintEvent(QPaintEvent *)
{
    const auto highlight = drawnHighlight();
    if (!highlight)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath strip;
    strip.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    // Keeps the highlight inside the bar's rounded outline, even if the spring carries it past an
    // end cell. The buttons are child widgets, painted after this one, so their icons lie on top.
    p.setClipPath(strip);
    p.setPen(Qt::NoPen);
    p.setBrush(TabSelectionLayout::highlightColor());
    p.drawRoundedRect(*highlight, highlight->height() / 2.0, highlight->height() / 2.0);
}
