#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>

// A system symbol by its name ("sparkle", "speaker.wave.2"): the desktop's icon theme's
// icon the program maps it to, or the program's own small drawing of it.
QIcon symbolIcon(const QString &name);

// Whether the program knows the symbol: it has a drawing of its own or a theme icon mapped
// to it. Views ask before choosing a symbol's variant ("mic.fill" over "mic").
bool hasSymbol(const QString &name);

// The same symbol for a panel (the tray): the icon theme's symbolic icon, which a panel
// recolours to suit itself, or else the program's own drawing made to read on light and
// dark panels alike.
QIcon panelSymbolIcon(const QString &name);

// The symbol drawn in one colour, `pixelSize` square at `devicePixelRatio`: symbols are
// shapes whose colour the view chooses, whatever colours the icon theme drew them in.
QImage symbolImage(const QString &name, int pixelSize, const QColor &color, qreal devicePixelRatio = 1);
