#pragma once

#include <QtGlobal>

#include <optional>

class QWidget;

// The absolute levels of window-server spaces the library knows.
enum class SKL_CGSSpaceLevel : qint32 {
    kCGSSpaceAbsoluteLevelDefault = 0,
    kCGSSpaceAbsoluteLevelSetupAssistant = 100,
    kCGSSpaceAbsoluteLevelSecurityAgent = 200,
    kCGSSpaceAbsoluteLevelScreenLock = 300,
    kSLSSpaceAbsoluteLevelNotificationCenterAtScreenLock = 400,
    kCGSSpaceAbsoluteLevelBootProgress = 500,
    kCGSSpaceAbsoluteLevelVoiceOver = 600,
};

std::optional<SKL_CGSSpaceLevel> spaceLevelFromRaw(qint32 raw);

// Lifts windows into a space above the lock screen. X11 has no such space: a screen
// locker covers every window, so here the operator reports itself unavailable and moving
// a window into the space changes nothing on screen. The island windows still keep their
// bookkeeping of whether they were asked to be there.
class SkyLightOperator {
public:
    SkyLightOperator();

    bool isAvailable() const { return false; }
    qint32 connection() const { return 0; }
    qint32 space() const { return 0; }

    void delegateWindow(QWidget *window);
};
