#pragma once

#include <QPointer>
#include <QWidget>

// A place in one of the island's rows for a view the shell builds and hands in: the row
// adopts the view as its child, and the slot empties itself when the view is deleted.
class ViewSlot {
public:
    void fill(QWidget *view, QWidget *row)
    {
        m_view = view;
        if (view)
            view->setParent(row);
    }

    QWidget *view() const { return m_view; }
    explicit operator bool() const { return !m_view.isNull(); }
    QWidget *operator->() const { return m_view; }

    // Shows the view where `where()` puts it when `shown` and hides it otherwise; an empty
    // slot places nothing (and asks `where` nothing).
    template<class Where>
    void place(bool shown, Where &&where)
    {
        if (!m_view)
            return;
        m_view->setVisible(shown);
        if (shown)
            m_view->setGeometry(where());
    }

private:
    QPointer<QWidget> m_view;
};
