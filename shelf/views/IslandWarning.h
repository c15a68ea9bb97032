#pragma once

#include <QString>

class QMessageBox;
class QWidget;

// Says a failure where the user is looking: a warning box just under the island that
// `anchor` belongs to (the island stays above every other window and would hide a box
// centred on it), or on its own without one. The box deletes itself when closed.
QMessageBox *showWarningUnderIsland(QWidget *anchor, const QString &title, const QString &text,
                                    const QString &details);

// A warning with `title` as its text, `message` below it and one "OK" button; modal to the
// program. Returns at once; the box deletes itself when dismissed.
QMessageBox *showWarningAlert(const QString &title, const QString &message);
