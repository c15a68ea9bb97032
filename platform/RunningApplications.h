#pragma once

#include <optional>

namespace pelmora {

// The applications the user runs, as the desktop lists them.
class RunningApplications {
public:
    virtual ~RunningApplications() = default;
    // How many regular applications run now (those with a normal window on the desktop's
    // client list); none when the desktop cannot be asked. Blocking; callable from any
    // one thread at a time.
    virtual std::optional<int> regularApplicationCount() = 0;
    // No more questions for a while: let go of what keeps the last answer fresh between
    // them. The next question finds out afresh. Same thread rules as the count.
    virtual void stopFollowing() {}
};

} // namespace pelmora
