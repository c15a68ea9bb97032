#pragma once

class QAction;
class QMenu;
class QString;

namespace Color {

// Draws the end of an entry's title, `suffix`, in the menu's secondary text colour (the
// palette's placeholder text), the rest in its label colour: " (default)" after an
// application's name. The entry's text stays whole, for keyboard search and accessibility.
// A highlighted entry is drawn in one colour, as every highlighted entry is.
void setSecondarySuffix(QMenu *menu, QAction *action, const QString &suffix);

} // namespace Color
