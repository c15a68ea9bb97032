#include "shell/Orvika/SkyLightOperator.h"

#include "platform/Diagnostics.h"

std::optional<SKL_CGSSpaceLevel> spaceLevelFromRaw(qint32 raw)
{
    switch (raw) {
    case 0: case 100: case 200: case 300: case 400: case 500: case 600:
        return SKL_CGSSpaceLevel(raw);
    default:
        return std::nullopt;
    }
}

SkyLightOperator::SkyLightOperator() = default;

void SkyLightOperator::delegateWindow(QWidget *)
{
    static bool told = false;
    if (!told) {
        told = true;
        // True of every X11 desktop and said in the README: a routine line, not a warning at
        // every start.
        pelmora::diag::line(pelmora::diag::Level::debug, pelmora::diag::Marker::Warning,
                            QStringLiteral("This desktop has no window layer above the lock screen; "
                                              "the island is not shown while the screen is locked"));
    }
}
