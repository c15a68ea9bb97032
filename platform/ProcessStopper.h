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
