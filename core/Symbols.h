#pragma once

#include <QIcon>
#include <QString>

// A system symbol by its name ("sparkle", "speaker.wave.2"): the desktop's icon theme's
// icon the program maps it to, or the program's own small drawing of it.
QIcon symbolIcon(const QString &name);
