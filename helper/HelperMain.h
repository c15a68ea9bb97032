#pragma once
// The helper program's body, shared by its builds (the build tree's, the installed one and
// the tests'); each build's entry is a line that names the callers it serves.

#include <span>

namespace helper {

// Serves the session bus until the helper has been idle for a while. `allowedCallers` are
// the executables whose calls are answered: fixed when the helper is built, never taken from
// the environment. `fixtureOptions` is true only in the tests' build, whose command line
// points the helper at a fixture sysfs tree, a private system bus and a short idle time.
int runHelper(int argc, char **argv, std::span<const char *const> allowedCallers, bool fixtureOptions);

} // namespace helper
