#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>

#include <optional>

class QScreen;

namespace pelmora {

// What the program knows of one attached screen.
struct ScreenInfo {
    QString connector;       // the output's name, for example "DP-1"
    QRect geometry;          // device-independent pixels, global coordinates
    QRect availableGeometry; // the geometry minus the desktop's panels
    // Identity data: the raw EDID where the output gives one, and what it says.
    QByteArray edid;
    QString manufacturer;
    QString model;
    QString serialNumber;
    // A camera housing: Linux screens report none, so these stay empty.
    double safeAreaTop = 0;
    std::optional<double> auxiliaryTopLeftWidth;
    std::optional<double> auxiliaryTopRightWidth;
    QScreen *qscreen = nullptr; // the toolkit's screen, where there is one

    // The height of the top panel (the menu bar): how far the available geometry's top
    // edge lies below the screen's. 0 when there is no top panel.
    int topStrut() const { return std::max(0, availableGeometry.top() - geometry.top()); }

    // The name people know the screen by: its model where the monitor says, else the connector.
    QString displayName() const { return model.isEmpty() ? connector : model; }

    bool operator==(const ScreenInfo &other) const = default;
};

// The attached screens, in the toolkit's order, and the main one.
class ScreenProvider : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ScreenProvider() override = default;

    virtual QList<ScreenInfo> screens() const = 0;
    // The screen the program treats as main (the primary screen); none when no screen.
    virtual std::optional<ScreenInfo> mainScreen() const = 0;

signals:
    // Screens were added or removed, or a screen's geometry changed.
    void screensChanged();
};

} // namespace pelmora
