#pragma once

#include <functional>

// The helper service's answer about accessibility trust. A failed call is not an
// answer: it must never be taken for "not trusted".
enum class TrustAnswer { trusted, notTrusted, failed };

// Whether the program may take the media keys: on Linux a check of the session type (an X11
// session is trusted, a Wayland or console one is not), answered by the helper service.
class AccessibilityTrust {
public:
    virtual ~AccessibilityTrust() = default;
    // Each calls `done` exactly once, later, on the main thread.
    virtual void isAccessibilityAuthorized(std::function<void(TrustAnswer)> done) = 0;
    virtual void ensureAccessibilityAuthorization(bool promptIfNeeded, std::function<void(TrustAnswer)> done) = 0;
};
