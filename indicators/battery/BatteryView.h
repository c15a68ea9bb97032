#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

// What the battery glyph shows.
struct BatteryGlyphInputs {
    float levelBattery = 0; // percent
    bool isPluggedIn = false;
    bool isCharging = false;
    bool isInLowPowerMode = false;
    double batteryWidth = 30;
    bool isForNotification = false; // in the live activity rather than the header
    bool showPowerStatusIcons = true;
};

// The glyph's numbers, in its own coordinates: the outline, the fill that follows the level
// and whose colour tells the state, and the bolt or plug over it.
struct BatteryGlyphLook {
    QSizeF size;     // the whole glyph: the outline's width by the icon box's height
    QRectF outline;  // the battery's body and its terminal
    QRectF fill;
    QColor fillColor;
    QString powerIcon; // "bolt", "plug" or empty
    QRectF powerIconRect;

    static const QColor yellow;
    static const QColor red;
    static const QColor green;
};

BatteryGlyphLook batteryGlyphLook(const BatteryGlyphInputs &in);

class QPainter;
// Draws the glyph at the painter's origin.
void paintBatteryGlyph(QPainter &p, const BatteryGlyphLook &look);
