#pragma once

#include <chrono>
#include <functional>
#include <memory>

class QProcess;

namespace pelmora {
class Clock;
}

// Ends a child without blocking the GUI thread: terminate() at once, kill() if it still runs
// after `grace` on the clock. Until it has ended the process is kept alive as a child of the
// application, whatever happens to its former owner; then it is deleted (deleteLater) and
// `ended` runs, always from the event loop, never inside this call. A process that is not
// running is only deleted. The clock must outlive the wait.
void stopProcessWithin(std::unique_ptr<QProcess> process, pelmora::Clock &clock,
                       std::chrono::milliseconds grace = std::chrono::seconds(2), std::function<void()> ended = {});

// At the program's end, before the application object goes: waits for the children still
// being stopped to end (blocking, each at most `grace`, then killed), so that none is
// destroyed while it runs and none outlives the program.
void finishStoppingProcesses(std::chrono::milliseconds grace = std::chrono::seconds(2));
