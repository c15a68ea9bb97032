#pragma once

#include "core/PresenceTransition.h"

#include <QPointer>
#include <QWidget>

#include <optional>

// A place in one of the island's rows for a view the shell builds and hands in: the row
// adopts the view as its child, and the slot empties itself when the view is deleted.
class ViewSlot {
public:
    // Views of this slot come and go with a fade (and a growth from `fromScale`) on
    // `parameters`, while their row is on screen.
    void animate(pelmora::Clock &clock, Spring::Parameters parameters, double fromScale = 1)
    {
        m_motion = Motion{&clock, parameters, fromScale};
        adoptMotion();
    }

    void fill(QWidget *view, QWidget *row)
    {
        m_view = view;
        if (view)
            view->setParent(row);
        adoptMotion();
    }

    QWidget *view() const { return m_view; }
    explicit operator bool() const { return !m_view.isNull(); }
    QWidget *operator->() const { return m_view; }
    // The view's coming or going; null for a slot that does not animate.
    PresenceTransition *transition() const { return m_transition; }

    // Shows the view where `where()` puts it when `shown` and hides it otherwise; an empty
    // slot places nothing (and asks `where` nothing). An animated view on its way out is
    // still placed by `where()` until it has gone.
    template<class Where>
    void place(bool shown, Where &&where)
    {
        if (!m_view)
            return;
        if (m_transition) {
            const QWidget *row = m_view->parentWidget();
            m_transition->setPresent(shown, row && row->isVisible());
        } else {
            m_view->setVisible(shown);
        }
        if (!m_view->isHidden())
            m_view->setGeometry(where());
    }

private:
    struct Motion {
        pelmora::Clock *clock;
        Spring::Parameters parameters;
        double fromScale;
    };

    void adoptMotion()
    {
        if (!m_motion || !m_view || (m_transition && m_transition->parent() == m_view))
            return;
        m_transition = new PresenceTransition(*m_motion->clock, m_view, m_motion->parameters, m_motion->fromScale);
    }

    QPointer<QWidget> m_view;
    std::optional<Motion> m_motion;
    QPointer<PresenceTransition> m_transition;
};
