/*
 * Both functions show a heap-allocated message box without waiting for an answer and hand back its
 * pointer, which a caller must not use once the box has closed.
 */
#include "shelf/views/IslandWarning.h"

#include <QMessageBox>
#include <QWidget>

QMessageBox *showWarningUnderIsland(QWidget *anchor, const QString &title, const QString &text,
                                    const QString &details)
{
    QWidget *window = anchor ? anchor->window() : nullptr;
    auto *box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, window);
    box->setInformativeText(details);
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (window) {
        // Sized before the move, because centring reads the width: a box 300 wide under an island
        // centred at x 960 starts at 810.
        box->adjustSize();
        const QRect island = window->frameGeometry();
        box->move(island.center().x() - box->width() / 2, island.bottom() + 8);
    }
    box->show();
    return box;
}

QMessageBox *showWarningAlert(const QString &title, const QString &message)
{
    auto *box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::Ok);
    box->setInformativeText(message);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(true);
    box->show();
    return box;
}
