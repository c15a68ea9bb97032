#pragma once

#include <QList>
#include <QObject>
#include <QRect>
#include <QStringList>

namespace pelmora {

// One monitor whose current desktop shows a full-screen window.
struct FullScreenWindowSpace {
    QString monitorName;      // the output's name, as ScreenInfo::connector gives it
    QRect monitorGeometry;    // device-independent pixels
    QStringList applications; // desktop-entry ids: the full-screen window's owner first, no duplicates

    bool operator==(const FullScreenWindowSpace &) const = default;
};

// The full-screen windows of the current desktop, per monitor.
class FullScreenWindows : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~FullScreenWindows() override = default;

    virtual QList<FullScreenWindowSpace> scan() const = 0;

signals:
    // Something that can change the answer happened (desktop switched, windows restacked,
    // a window entered or left full screen, monitors changed): scan again.
    void changed();
};

} // namespace pelmora
