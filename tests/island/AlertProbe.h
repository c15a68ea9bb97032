#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

// The message box on screen, if any.
inline QMessageBox *shownMessageBox()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            return box;
    }
    return nullptr;
}

// The box's button of `role`; the desktop's style decides where it stands.
inline QAbstractButton *buttonOf(QMessageBox *box, QMessageBox::ButtonRole role)
{
    for (QAbstractButton *button : box->buttons()) {
        if (box->buttonRole(button) == role)
            return button;
    }
    return nullptr;
}
