#pragma once

#include <QObject>

#include <optional>

enum class NotchState { closed, open };

// The tabs of the open island. The coordinator stores the current one as its text.
enum class NotchViews { home, shelf, system };

enum class ContentType { normal = 0, menu = 1, settings = 2 };

inline std::optional<ContentType> contentTypeFromRaw(int raw)
{
    if (raw < 0 || raw > 2)
        return std::nullopt;
    return ContentType(raw);
}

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

#include "platform/RawEnum.h"

template<>
struct pelmora::RawEnumTraits<NotchViews> {
    static constexpr std::array table{
        std::pair{NotchViews::home, "home"},
        std::pair{NotchViews::shelf, "shelf"},
        std::pair{NotchViews::system, "system"},
    };
};
