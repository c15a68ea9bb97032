#pragma once

#include "core/SneakPeek.h"

#include <QString>

// How the music model and the indicators raise a transient indicator on the island. The
// island's coordinator is the real one; the composition root hands it down.
class SneakPeekPresenter {
public:
    virtual ~SneakPeekPresenter() = default;

    // The time a raised sneak peek stays, in seconds.
    virtual void setSneakPeekDuration(double seconds) = 0;
    // Raises (status true) or clears the sneak peek. The record is written on the next
    // turn of the event loop; the hide timer is restarted (or cancelled) at once.
    virtual void toggleSneakPeek(bool status, SneakContentType type, double duration = 1.5, double value = 0,
                                 const QString &icon = {}) = 0;
    // Writes the expanding view at once.
    virtual void toggleExpandingView(bool status, SneakContentType type, double value = 0,
                                     BrowserType browser = BrowserType::chromium) = 0;
    // Hides the expanding view of `type` `delay` seconds from now, replacing any pending hide.
    virtual void hideExpandingViewAfterDelay(SneakContentType type, double delay = 3.0) = 0;
};
