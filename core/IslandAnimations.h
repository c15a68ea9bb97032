#pragma once

#include <QObject>

enum class Style { notch, floating };

// The animation style an island view model (and the music model) animates with.
class IslandAnimations : public QObject {
    Q_OBJECT
    Q_PROPERTY(Style notchStyle READ notchStyle WRITE setNotchStyle NOTIFY notchStyleChanged)
public:
    using QObject::QObject;

    Style notchStyle() const { return m_notchStyle; }
    void setNotchStyle(Style style)
    {
        if (style == m_notchStyle)
            return;
        m_notchStyle = style;
        emit notchStyleChanged();
    }

signals:
    void notchStyleChanged();

private:
    Style m_notchStyle = Style::notch;
};
