#pragma once

#include "platform/UniqueFd.h"

#include <systemd/sd-event.h>

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace adapter {

// Fetches artwork over http(s) in a child program (pelmora-nowplaying-artwork), one at a time.
// The child holds the HTTP and TLS libraries for the few seconds a fetch takes, so the adapter
// itself never loads them and stays small while it idles.
class ArtworkFetcher {
public:
    // `done` gets the bytes, or nothing when the fetch failed, was too big or too slow.
    using Done = std::function<void(std::string bytes)>;

    ArtworkFetcher(sd_event *event, std::string program, size_t maxBytes);
    ~ArtworkFetcher();
    ArtworkFetcher(const ArtworkFetcher &) = delete;
    ArtworkFetcher &operator=(const ArtworkFetcher &) = delete;

    // Starts fetching `url`; a fetch under way is dropped without a word. False when the
    // child could not be started (then `done` is never called).
    bool fetch(const std::string &url, Done done);
    void cancel();

    // A child that neither finishes nor fails is stopped after this long.
    static constexpr uint64_t deadlineUs = uint64_t(30) * 1000 * 1000;

private:
    static int onReadable(sd_event_source *, int fd, uint32_t events, void *self);
    static int onDeadline(sd_event_source *, uint64_t, void *self);
    void finish(bool ok);
    void stopChild();

    sd_event *m_event;
    std::string m_program;
    size_t m_maxBytes;
    pid_t m_child = -1;
    pelmora::UniqueFd m_fd{-1};
    sd_event_source *m_io = nullptr;
    sd_event_source *m_timer = nullptr;
    std::string m_bytes;
    Done m_done;
};

} // namespace adapter
