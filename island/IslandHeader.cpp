/*
 * Lays out and draws the island's header row: the tab bar on the leading side, a black filler in
 * the middle, and the HUD, buttons and battery glyph on the trailing side. Every watched signal
 * leads to refresh(), which collects the current state into one value, has islandHeaderLayout()
 * decide what is shown, hands the looks to a fixed set of buttons and then positions everything. A
 * resize repeats just the positioning. Clicks change the view model or the coordinator, whose
 * signals bring the new state back through refresh(), so buttons do not alter their own look.
 */
#include "island/IslandHeader.h"

#include "core/ColorHelpers.h"
#include "core/PreferenceKeys.h"
#include "core/Symbols.h"
#include "island/IslandCoordinator.h"
#include "island/IslandViewModel.h"
#include "island/NotchShape.h"
#include "island/SettingsPresenter.h"
#include "core/Spring.h"
#include "platform/PreferenceStore.h"
#include "platform/ScreenUUIDCache.h"
#include "shelf/model/ShelfContents.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>

namespace {

constexpr Spring::Parameters kPinSpring{0.3, 0.825};
// Pinning flips the flag inside this spring: the capsule's fill and the icon's colour follow
// it (the turn of the icon keeps its own spring above).
constexpr Spring::Parameters kPinToggleSpring{0.3, 0.7};

QColor mixed(const QColor &from, const QColor &to, double t)
{
    // Held within the two: the spring's overshoot would make colours that are not there.
    t = std::clamp(t, 0.0, 1.0);
    const auto mix = [t](float a, float b) { return a + (b - a) * float(t); };
    // Both colours are brought to RGB first so that the channels are comparable. Alpha is mixed
    // too: from transparent to opaque, t = 0.25 gives an alpha of 0.25.
    const QColor a = from.toRgb(), b = to.toRgb();
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                            mix(a.alphaF(), b.alphaF()));
}
// The HUD comes in growing from 0.8 of its size while it fades in, and leaves the same way,
// with the sneak peek's spring.
constexpr Spring::Parameters kHudPresenceSpring{0.5, 1.0};
constexpr double kHudEntryScale = 0.8;
constexpr double kButtonSpacing = 4;
constexpr int kMediumSymbol = 15;
constexpr int kSmallSymbol = 12;

// What a child asks for, within the limits it was given.
QSize preferredSize(const QWidget *w)
{
    // The maximum is applied last and therefore wins. A widget fixed at 30 with a hint of 40 is
    // first kept at 40, then cut to 30.
    return w->sizeHint().expandedTo(w->minimumSize()).boundedTo(w->maximumSize());
}

} // namespace

// Two springs drive the button: m_rotation holds the icon's angle in degrees, and m_toggle holds
// the progress of a colour change, where 1 means the colours of m_look are fully reached. Both are
// children of the button, which deletes them.
HeaderButton::HeaderButton(pelmora::Clock &clock, QWidget *parent)
    : QWidget(parent), m_rotation(new Spring(clock, 1, this)), m_toggle(new Spring(clock, 1, this))
{
    setFixedSize(side, side);
    setCursor(Qt::ArrowCursor);
    m_rotation->jumpTo({0});
    m_toggle->jumpTo({1});
    // QWidget::update is overloaded; qOverload<> picks the version without arguments, which
    // repaints the whole button at each step of the spring.
    connect(m_rotation, &Spring::valuesChanged, this, qOverload<>(&QWidget::update));
    connect(m_toggle, &Spring::valuesChanged, this, qOverload<>(&QWidget::update));
}

void HeaderButton::setLook(const IslandHeaderLayout::Button &look)
{
    // Compared before m_look is overwritten below. A button that takes on another item must not
    // blend or turn from the state of the old one.
    const bool sameKind = look.item == m_look.item;
    const bool recoloured = look.fill != m_look.fill || look.iconColor != m_look.iconColor;
    if (sameKind && recoloured && look.item == IslandHeaderLayout::Item::pin && isVisible()) {
        // From wherever the colours stand now, so that a quick second press turns smoothly.
        m_fromFill = drawnFill();
        m_fromIconColor = drawnIconColor();
        // The progress restarts after both starting colours have been read, because drawnFill()
        // and drawnIconColor() depend on it: halfway through a blend they give the mixed colour,
        // but after this jump that position would be lost.
        m_toggle->jumpTo({0});
        m_toggle->animateTo({1}, kPinToggleSpring);
    } else if (recoloured || !sameKind) {
        // New colours without a blend take effect at once, ending any blend in progress. When the
        // colours are unchanged neither branch runs, so the frequent refreshes do not cut a
        // running blend short.
        m_toggle->jumpTo({1});
    }
    m_look = look;
    setToolTip(look.toolTip.isEmpty() ? QString()
                                      : QCoreApplication::translate("IslandHeader", look.toolTip.toUtf8().constData()));
    // The pin turns as it is pinned and unpinned.
    if (sameKind && isVisible())
        m_rotation->animateTo({look.rotation}, kPinSpring);
    else
        m_rotation->jumpTo({look.rotation});
    // Needed for changes that move no spring, such as another icon or size.
    update();
}

double HeaderButton::rotation() const
{
    return m_rotation->value(0);
}

QColor HeaderButton::drawnFill() const
{
    // Once the spring rests, the target is returned as it is, so m_fromFill matters during a blend
    // and not after it.
    return m_toggle->isMoving() ? mixed(m_fromFill, m_look.fill, m_toggle->value(0)) : m_look.fill;
}

QColor HeaderButton::drawnIconColor() const
{
    return m_toggle->isMoving() ? mixed(m_fromIconColor, m_look.iconColor, m_toggle->value(0)) : m_look.iconColor;
}

void HeaderButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(drawnFill());
    // The button is a fixed square, so a radius of half its side makes a circle.
    p.drawRoundedRect(QRectF(rect()), side / 2.0, side / 2.0);
    const int size = m_look.small ? kSmallSymbol : kMediumSymbol;
    // The symbol is rendered for the screen's pixel ratio but drawn into a rectangle in logical
    // units, which keeps it sharp without making it larger.
    const QImage symbol = symbolImage(m_look.icon, size, drawnIconColor(), devicePixelRatioF());
    // The origin moves to the centre so that the icon turns about its own middle; a 15-unit icon
    // then spans -7.5 to 7.5. The background is drawn earlier and stays unturned.
    p.translate(width() / 2.0, height() / 2.0);
    p.rotate(m_rotation->value(0));
    p.drawImage(QRectF(-size / 2.0, -size / 2.0, size, size), symbol);
}

void HeaderButton::mousePressEvent(QMouseEvent *event)
{
    // Pressing another button while the left one is held clears the flag, so the later left
    // release no longer counts as a click.
    m_pressed = event->button() == Qt::LeftButton;
}

void HeaderButton::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    // Cleared before the signal goes out, so a slot that leads back into this button finds no
    // press pending.
    m_pressed = false;
    if (click)
        Q_EMIT clicked();
}

IslandHeader::IslandHeader(IslandViewModel *vm, Services services, QWidget *parent)
    : QWidget(parent), m_vm(vm), m_s(services)
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_hud.animate(*m_s.clock, kHudPresenceSpring, kHudEntryScale);
    using Item = IslandHeaderLayout::Item;
    // The buttons are made once and reused. The battery is missing here because its glyph is a
    // widget supplied through setBatteryGlyph().
    for (Item item : {Item::mirror, Item::pin, Item::systemHub, Item::settings}) {
        auto *button = new HeaderButton(*m_s.clock, this);
        // This first look gives the button its identity: refresh(), buttons() and place() find a
        // button by the item in its look, so without it none would be matched to the layout.
        button->setLook({item, {}, Qt::black, Qt::white, 0, false, {}});
        button->hide();
        connect(button, &HeaderButton::clicked, this, [this, item] { buttonClicked(item); });
        m_buttons.push_back(button);
    }
    // The slot rereads everything, so it does not matter which signal arrives or what it carries.
    // A new input to the layout needs its own connection here unless one of these already covers
    // it.
    connect(m_vm, &IslandViewModel::changed, this, &IslandHeader::refresh);
    connect(m_s.coordinator, &IslandCoordinator::currentViewChanged, this, &IslandHeader::refresh);
    connect(m_s.coordinator, &IslandCoordinator::isNotchPinnedChanged, this, &IslandHeader::refresh);
    connect(m_s.coordinator, &IslandCoordinator::sneakPeekChanged, this, &IslandHeader::refresh);
    connect(m_s.coordinator, &IslandCoordinator::alwaysShowTabsChanged, this, &IslandHeader::refresh);
    connect(m_s.coordinator, &IslandCoordinator::selectedScreenUUIDChanged, this, &IslandHeader::refresh);
    connect(m_s.preferences, &pelmora::PreferenceStore::valueChanged, this, &IslandHeader::refresh);
    refresh();
}

IslandHeader::~IslandHeader() = default;

// Like the other two slot setters, this refreshes right away, so the widget gets its place without
// waiting for the next change of state.
void IslandHeader::setTabBar(QWidget *tabBar)
{
    m_tabBar.fill(tabBar, this);
    refresh();
}

void IslandHeader::setHud(QWidget *hud)
{
    m_hud.fill(hud, this);
    refresh();
}

void IslandHeader::setBatteryGlyph(QWidget *glyph)
{
    m_battery.fill(glyph, this);
    refresh();
}

void IslandHeader::setBatteryPresent(bool present)
{
    if (present == m_batteryPresent)
        return;
    m_batteryPresent = present;
    refresh();
}

void IslandHeader::setHoldsOpenContent(bool hold)
{
    if (hold == m_holdsOpenContent)
        return;
    m_holdsOpenContent = hold;
    refresh();
}

IslandHeaderInputs IslandHeader::inputs() const
{
    const auto &prefs = *m_s.preferences;
    IslandHeaderInputs in;
    // The hold keeps the open layout in place even after the view model has left the open state.
    in.open = m_holdsOpenContent || m_vm->notchState() == NotchState::open;
    in.currentView = m_s.coordinator->currentView();
    in.isNotchPinned = m_s.coordinator->isNotchPinned();
    in.sneakPeek = m_s.coordinator->sneakPeek();
    // The shelf and the screen cache may be null. Without a shelf there are no items, and without
    // a cache the notch flag keeps its default.
    in.shelfHasItems = m_s.shelf && m_s.shelf->hasItems();
    in.alwaysShowTabs = m_s.coordinator->alwaysShowTabs();
    if (m_s.screens) {
        const auto screen = m_s.screens->screen(m_s.coordinator->selectedScreenUUID());
        // A screen counts as having a notch when its safe area leaves room at the top; a selected
        // UUID that finds no screen counts as having none.
        in.selectedScreenHasNotch = screen && screen->safeAreaTop > 0;
    }
    in.accent = Color::effectiveAccent(prefs, palette());
    in.vantelShelf = prefs.value(PreferenceKeys::vantelShelf);
    in.showMirror = prefs.value(PreferenceKeys::showMirror);
    in.showPinButton = prefs.value(PreferenceKeys::showPinButton);
    in.systemHubEnabled = prefs.value(PreferenceKeys::systemHubEnabled);
    in.settingsIconInNotch = prefs.value(PreferenceKeys::settingsIconInNotch);
    in.showBatteryIndicator = m_batteryPresent && prefs.value(PreferenceKeys::showBatteryIndicator);
    in.showOpenNotchHUD = prefs.value(PreferenceKeys::showOpenNotchHUD);
    return in;
}

// Answers from the layout, in its order from leading to trailing, rather than from which widgets
// are visible.
QList<HeaderButton *> IslandHeader::buttons() const
{
    QList<HeaderButton *> shown;
    for (const auto &look : m_layout.buttons) {
        for (HeaderButton *button : m_buttons) {
            if (button->look().item == look.item && look.item != IslandHeaderLayout::Item::battery)
                shown.append(button);
        }
    }
    return shown;
}

void IslandHeader::refresh()
{
    m_layout = islandHeaderLayout(inputs());
    for (HeaderButton *button : m_buttons) {
        const auto look = std::find_if(m_layout.buttons.cbegin(), m_layout.buttons.cend(),
                                       [&](const auto &b) { return b.item == button->look().item; });
        // A button absent from the layout keeps its last look, and with it the item by which it is
        // found when it returns.
        if (look != m_layout.buttons.cend())
            button->setLook(*look);
    }
    // Must follow the looks: a button that is just coming back is still hidden during setLook(),
    // so it jumps to its angle and colours. If it were shown first, it would visibly turn into
    // place.
    place();
    update();
}

void IslandHeader::place()
{
    using Item = IslandHeaderLayout::Item;
    const double fillerWidth = m_layout.fillerShown ? m_vm->closedNotchSize().width() : 0;
    // Each side gets half of what the filler leaves: a row of 600 with a filler of 200 leaves 200
    // per side. The lower bound covers a filler wider than the row.
    const double side = std::max(0.0, (width() - fillerWidth) / 2);
    const bool sidesShown = m_layout.sidesOpacity > 0;

    m_tabBar.place(sidesShown && m_layout.tabBarShown, [&] {
        const QSize hint = preferredSize(m_tabBar.view());
        return QRect(0, (height() - hint.height()) / 2, std::min(int(side), hint.width()), hint.height());
    });

    // The trailing group, laid out from the trailing edge.
    double x = width();
    // Each call takes the next place inwards and moves x past it. In a row of 600, two items 30
    // wide land at 570 and, after the gap of 4, at 536, so the order of calls decides the order on
    // screen.
    const auto trailing = [&](QSize size) {
        x -= size.width();
        const QRect at(int(x), (height() - size.height()) / 2, size.width(), size.height());
        x -= kButtonSpacing;
        return at;
    };
    const auto placeTrailing = [&](QWidget *w, QSize size) {
        w->setGeometry(trailing(size));
        w->show();
    };
    // A HUD on its way out keeps the trailing end, over the buttons that come back.
    const bool hudShown = sidesShown && m_layout.hudShown;
    // Placed ahead of the buttons so that a shown HUD takes the outermost position. A leaving one
    // gets the same edge without moving x, so the buttons are laid out as if it were already gone.
    m_hud.place(hudShown, [&] {
        const QSize size = preferredSize(m_hud.view()).boundedTo(QSize(int(side), height()));
        return hudShown ? trailing(size)
                        : QRect(width() - size.width(), (height() - size.height()) / 2, size.width(), size.height());
    });
    // Everything is hidden first, so items that dropped out of the layout disappear without being
    // tracked; those still in it are shown again below.
    for (HeaderButton *button : m_buttons)
        button->hide();
    if (m_battery)
        m_battery->hide();
    if (!sidesShown)
        return;
    // Walked backwards because places are handed out from the trailing edge: the last entry of the
    // layout ends up outermost.
    for (auto look = m_layout.buttons.crbegin(); look != m_layout.buttons.crend(); ++look) {
        if (look->item == Item::battery) {
            // If the layout asks for the battery but no glyph was supplied, no space or gap is
            // used up.
            if (m_battery)
                placeTrailing(m_battery.view(), preferredSize(m_battery.view()));
            continue;
        }
        for (HeaderButton *button : m_buttons) {
            if (button->look().item == look->item)
                placeTrailing(button, button->size());
        }
    }
}

void IslandHeader::buttonClicked(IslandHeaderLayout::Item item)
{
    using Item = IslandHeaderLayout::Item;
    switch (item) {
    case Item::mirror:
        m_vm->toggleCameraPreview();
        break;
    case Item::pin:
        // Desktop pointers give no haptic feedback, so the pin only flips.
        m_s.coordinator->setNotchPinned(!m_s.coordinator->isNotchPinned());
        break;
    case Item::systemHub:
        // The target depends on the current tab, so what a click does changes with where the user
        // is.
        m_s.coordinator->setCurrentView(systemHubTarget(m_s.coordinator->currentView()));
        break;
    case Item::settings:
        if (m_s.settings) {
            // On the next turn: the click that asked must end before a window comes up.
            SettingsPresenter *settings = m_s.settings;
            QPointer<IslandHeader> self(this);
            QMetaObject::invokeMethod(
                this, [self, settings] { if (self) settings->showWindow(); }, Qt::QueuedConnection);
        }
        break;
    // No button is created for the battery, so there is nothing to act on; the case is listed to
    // keep the switch complete.
    case Item::battery:
        break;
    }
}

void IslandHeader::paintEvent(QPaintEvent *)
{
    if (!m_layout.fillerShown || !m_layout.fillerBlack)
        return;
    // The filler follows the notch's outline on a screen that has one.
    const double w = m_vm->closedNotchSize().width();
    // Uses the same width that place() subtracts, so the filler exactly fills the gap between the
    // sides: 200 wide in a row of 600, it runs from 200 to 400.
    const QRectF filler((width() - w) / 2, 0, w, height());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(NotchShape{6, 14}.path(filler), Qt::black);
}

void IslandHeader::resizeEvent(QResizeEvent *)
{
    // The size is not an input to the layout, so the stored one still holds and only the positions
    // are worked out again.
    place();
}
