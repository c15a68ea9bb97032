/*
 * Turns a snapshot of island state and preferences into a description of the header row, without
 * keeping state or touching a widget. islandHeaderLayout() sets the flags that apply open or
 * closed, returns early for a closed island and again for a level HUD, and only then appends the
 * buttons in display order. systemHubTarget() gives the tab the System Hub button leads to.
 */
#include "island/IslandHeaderLayout.h"

#include <QtGlobal>

namespace {

QColor white(double opacity)
{
    QColor c(Qt::white);
    c.setAlphaF(float(opacity));
    return c;
}

bool isLevelHud(SneakContentType type)
{
    return type == SneakContentType::brightness || type == SneakContentType::volume
        || type == SneakContentType::backlight || type == SneakContentType::mic;
}

} // namespace

IslandHeaderLayout islandHeaderLayout(const IslandHeaderInputs &in)
{
    using Item = IslandHeaderLayout::Item;
    IslandHeaderLayout out;
    out.tabBarShown = (in.shelfHasItems || in.alwaysShowTabs) && in.vantelShelf;
    out.fillerShown = in.open;
    out.fillerBlack = in.selectedScreenHasNotch;
    out.sidesOpacity = in.open ? 1 : 0;
    out.sidesBlur = in.open ? 0 : 20;
    // The tab bar flag is settled above, so it does not depend on the island being open; a closed
    // island gets no HUD and no buttons.
    if (!in.open)
        return out;
    // This return keeps the HUD and the buttons exclusive. A volume peek with showOpenNotchHUD off
    // falls through and leaves the buttons in place.
    if (isLevelHud(in.sneakPeek.type) && in.sneakPeek.show && in.showOpenNotchHUD) {
        out.hudShown = true;
        return out;
    }
    if (in.showMirror)
        out.buttons.append({Item::mirror, QStringLiteral("web.camera"), Qt::black, Qt::white, 0, false, {}});
    // QT_TRANSLATE_NOOP only marks the tooltip for extraction: whoever displays it must translate
    // it in the "IslandHeader" context.
    if (in.showPinButton) {
        if (in.isNotchPinned)
            out.buttons.append({Item::pin, QStringLiteral("pin.fill"), white(0.18), in.accent, 0, true,
                                QStringLiteral(QT_TRANSLATE_NOOP("IslandHeader", "取消固定（已固定）"))});
        else
            out.buttons.append({Item::pin, QStringLiteral("pin"), Qt::black, white(0.6), 45, true,
                                QStringLiteral(QT_TRANSLATE_NOOP("IslandHeader", "固定灵动岛"))});
    }
    if (in.systemHubEnabled) {
        const bool onSystem = in.currentView == NotchViews::system;
        out.buttons.append({Item::systemHub, QStringLiteral("laptopcomputer"), onSystem ? white(0.15) : QColor(Qt::black),
                            onSystem ? QColor(Qt::white) : white(0.7), 0, true,
                            QStringLiteral(QT_TRANSLATE_NOOP("IslandHeader", "System Hub"))});
    }
    if (in.settingsIconInNotch)
        out.buttons.append({Item::settings, QStringLiteral("gear"), Qt::black, Qt::white, 0, false, {}});
    if (in.showBatteryIndicator)
        out.buttons.append({Item::battery, {}, Qt::transparent, Qt::white, 0, false, {}});
    return out;
}

NotchViews systemHubTarget(NotchViews current)
{
    return current == NotchViews::system ? NotchViews::home : NotchViews::system;
}
