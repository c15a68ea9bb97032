#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>

// A system symbol by its name ("sparkle", "speaker.wave.2"): the program's own small
// drawing of it, else the desktop's icon theme's icon the program maps it to.
QIcon symbolIcon(const QString &symbol);

// The symbol drawn in `color` at the sizes a widget asks for: what a settings row shows
// beside its text, in the colour its background needs (the drawings' own colour is white,
// for the island's black).
QIcon symbolIcon(const QString &symbol, const QColor &color);

// Whether the program knows the symbol: it has a drawing of its own or a theme icon mapped
// to it. Views ask before choosing a symbol's variant ("mic.fill" over "mic").
bool hasSymbol(const QString &symbol);

// The same symbol for a panel (the tray): the icon theme's symbolic icon, which a panel
// recolours to suit itself, or else the program's own drawing made to read on light and
// dark panels alike. Looked up when the icon is first drawn, measured or named.
QIcon panelSymbolIcon(const QString &symbol);

// The symbol drawn in one colour, `pixelSize` square at `devicePixelRatio`: symbols are
// shapes whose colour the view chooses, whatever colours the icon theme drew them in.
QImage symbolImage(const QString &symbol, int pixelSize, const QColor &color, qreal devicePixelRatio = 1);
