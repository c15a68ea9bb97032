// The now-playing adapter: follows the MPRIS players on the session bus and prints what the
// followed one plays, one JSON object per line, for the island to read. A small program of
// its own on sd-bus, without the island's toolkit: it runs for as long as the island does.
//
//   pelmora-nowplaying-adapter stream   lines until killed or until standard input closes
//   pelmora-nowplaying-adapter test     exits 0 when a session bus answers, else 1
//
// Any other call exits with 2: 1 is the test's answer and must mean nothing else.
//
// stream also takes --call-timeout MS, how long a call to a player may go unanswered (for
// tests, which hold players silent for longer than any of their waits).
#include "media/adapter/MprisFollower.h"
#include "platform/WriteAll.h"

#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <limits.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint64_t testCallTimeoutUs = 5'000'000;

bool sessionBusAnswers()
{
    sd_bus *bus = nullptr;
    if (sd_bus_open_user(&bus) < 0)
        return false;
    sd_bus_message *call = nullptr;
    sd_bus_message *reply = nullptr;
    const bool answered =
        sd_bus_message_new_method_call(bus, &call, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", "ListNames")
            >= 0
        && sd_bus_call(bus, call, testCallTimeoutUs, nullptr, &reply) >= 0;
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    sd_bus_flush_close_unref(bus);
    return answered;
}

// One line, written at once. The reader acts on every line as it comes.
void writeLine(std::string &line)
{
    line += '\n';
    if (pelmora::writeAll(STDOUT_FILENO, line.data(), line.size()) != 0)
        std::exit(0); // the reader has gone
    line.pop_back();
}

// The island holds our standard input open; when it goes, so do we. Only a pipe or socket
// says that: a terminal or /dev/null would end us at once or never.
void quitWhenInputCloses(sd_event *event)
{
    struct stat st {};
    if (::fstat(STDIN_FILENO, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)))
        return;
    sd_event_add_io(
        event, nullptr, STDIN_FILENO, EPOLLIN,
        [](sd_event_source *source, int fd, uint32_t, void *) {
            char buffer[4096];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                sd_event_exit(sd_event_source_get_event(source), 0);
            return 0;
        },
        nullptr);
}

// The artwork fetcher sits beside this program, wherever that was installed.
std::string besideThisProgram(std::string_view name)
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    std::string folder = n > 0 ? std::string(path, size_t(n)) : std::string();
    folder.erase(folder.find_last_of('/') == std::string::npos ? 0 : folder.find_last_of('/'));
    return folder + '/' + std::string(name);
}

} // namespace

int main(int argc, char **argv)
{
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "test" && argc == 2)
        return sessionBusAnswers() ? 0 : 1;
    uint64_t callTimeoutUs = adapter::MprisFollower::defaultCallTimeoutUs;
    bool usage = mode != "stream" || (argc != 2 && argc != 4);
    if (!usage && argc == 4) {
        char *end = nullptr;
        const unsigned long long ms = std::strtoull(argv[3], &end, 10);
        usage = std::string_view(argv[2]) != "--call-timeout" || !end || *end != '\0' || ms == 0
                || ms > UINT64_MAX / 1000;
        callTimeoutUs = ms * 1000;
    }
    if (usage) {
        std::fprintf(stderr, "usage: %s stream [--call-timeout MS]|test\n", argv[0]);
        return 2;
    }

    // Artwork lines are megabytes now and then: their memory goes back when they are written,
    // rather than staying as heap that the allocator would keep for the next one.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    std::signal(SIGPIPE, SIG_IGN); // a closed reader is an error on write, handled there

    sd_event *event = nullptr;
    sd_bus *bus = nullptr;
    if (sd_event_default(&event) < 0 || sd_bus_open_user(&bus) < 0 || sd_bus_attach_event(bus, event, 0) < 0) {
        std::fprintf(stderr, "❌ no session bus\n");
        return 1;
    }
    // Without the bus there is nothing to follow.
    sd_bus_set_exit_on_disconnect(bus, 1);
    int status = 0;
    {
        adapter::MprisFollower follower(bus, event, writeLine, besideThisProgram("pelmora-nowplaying-artwork"),
                                        callTimeoutUs);
        if (!follower.start()) {
            std::fprintf(stderr, "❌ no session bus\n");
            status = 1;
        } else {
            quitWhenInputCloses(event);
            status = sd_event_loop(event) < 0 ? 1 : 0;
        }
    }
    sd_bus_flush_close_unref(bus);
    sd_event_unref(event);
    return status;
}
