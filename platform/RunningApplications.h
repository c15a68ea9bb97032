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
};

} // namespace pelmora
