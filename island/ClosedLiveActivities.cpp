#include "island/ClosedLiveActivities.h"

#include "core/ColorHelpers.h"

#include <algorithm>

namespace {

bool isLevelPeek(SneakContentType type)
{
    return type != SneakContentType::music && type != SneakContentType::battery;
}

} // namespace

ClosedRowLayout closedRowLayout(const ClosedRowInputs &in)
{
    using Main = ClosedRowLayout::Main;
    using Indicator = ClosedRowLayout::Indicator;
    ClosedRowLayout out;
    const double w = in.closedWidth;
    const double h = in.closedHeight;
    out.wing = std::max(0.0, h - 12);
    out.height = h;
    const bool musicPresent = in.isPlaying || !in.isPlayerIdle;
    const bool musicExpanding = in.expandingView.show && in.expandingView.type == SneakContentType::music;
    out.trackColor = in.coloredSpectrogram ? in.averageColor : QColor(Qt::gray);
    out.trackPeekColor = in.playerColorTinting ? Color::adjustedToLuminance(in.averageColor, 0.6) : QColor(Qt::gray);

    if (in.expandingView.show && in.expandingView.type == SneakContentType::battery && in.closed
        && in.showPowerStatusNotifications) {
        out.main = Main::battery;
        out.middleWidth = w + 10;
    } else if (in.sneakPeek.show && in.inlineHUD && isLevelPeek(in.sneakPeek.type) && in.closed) {
        out.main = Main::inlineHUD;
    } else if ((!in.expandingView.show || in.expandingView.type == SneakContentType::music) && in.closed && musicPresent
               && in.musicLiveActivityEnabled && !in.hideOnClosed) {
        out.main = Main::music;
        const bool inlineStyle = in.sneakPeekStyle == SneakPeekStyle::inline_;
        out.trackTextsShown = musicExpanding;
        out.trackTextOpacity = inlineStyle ? 1 : 0;
        out.middleWidth = musicExpanding && inlineStyle ? 380 : w - 6;
        out.visualizerWidth = std::max(0.0, h - 12 + 0.5 * in.gestureProgress);
    } else if (!in.expandingView.show && in.closed && !in.isPlaying && in.isPlayerIdle && in.showNotHumanFace
               && !in.hideOnClosed) {
        out.main = Main::face;
        out.middleWidth = w - 20;
    } else if (!in.closed) {
        out.main = Main::header;
        out.height = std::max(24.0, h);
    } else {
        out.main = Main::clear;
        out.middleWidth = w - 20;
    }

    if (in.sneakPeek.show && isLevelPeek(in.sneakPeek.type) && !in.inlineHUD && in.closed)
        out.indicator = Indicator::systemEvent;
    else if (in.sneakPeek.show && in.sneakPeek.type == SneakContentType::music && in.closed && !in.hideOnClosed
             && in.sneakPeekStyle == SneakPeekStyle::standard)
        out.indicator = Indicator::trackPeek;
    return out;
}
