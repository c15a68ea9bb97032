#pragma once

#include <QIcon>
#include <QString>

// A system symbol by its name ("sparkle", "speaker.wave.2"): the desktop's icon theme's
// icon the program maps it to, or the program's own small drawing of it.
QIcon symbolIcon(const QString &name);

// The same symbol for a panel (the tray): the icon theme's symbolic icon, which a panel
// recolours to suit itself, or else the program's own drawing made to read on light and
// dark panels alike.
QIcon panelSymbolIcon(const QString &name);
