/*
 * Runs a program for each URL and collects what it writes to standard output through a pipe,
 * driven by an sd-event loop. fetch() spawns the child and registers two event sources:
 * onReadable() gathers the bytes and onDeadline() gives up. Both end in finish(), which checks the
 * outcome and hands the bytes over. cancel() puts the state of a fetch back to idle, and it serves
 * a new fetch, a failed start, a finished fetch and destruction alike.
 */
#include "media/adapter/ArtworkFetcher.h"

#include "media/adapter/JsonLine.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <csignal>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace adapter {

ArtworkFetcher::ArtworkFetcher(sd_event *event, std::string program, size_t maxBytes)
    : m_event(event), m_program(std::move(program)), m_maxBytes(maxBytes)
{
}

ArtworkFetcher::~ArtworkFetcher()
{
    cancel();
}

bool ArtworkFetcher::fetch(const std::string &url, Done done)
{
    cancel();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    pelmora::UniqueFd reader(fds[0]);
    pelmora::UniqueFd writer(fds[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The copy made by dup2 is not close-on-exec, so the child keeps it as standard output while
    // the pipe's own descriptors close at exec.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // We ignore SIGPIPE; the child gets the default back.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    const std::string limit = std::to_string(m_maxBytes);
    char *argv[] = {m_program.data(), const_cast<char *>(url.c_str()), const_cast<char *>(limit.c_str()), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, m_program.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // Our write end has to go: while it is open, read() cannot report the end of the pipe.
    writer.reset();
    if (spawned != 0)
        return false;
    m_child = pid;
    m_fd = std::move(reader);
    ::fcntl(m_fd.get(), F_SETFL, ::fcntl(m_fd.get(), F_GETFL) | O_NONBLOCK);
    m_done = std::move(done);
    // If only the timer fails, m_io is already registered; cancel() undoes that too, kills the
    // child and drops m_done uncalled.
    if (sd_event_add_io(m_event, &m_io, m_fd.get(), EPOLLIN, &ArtworkFetcher::onReadable, this) < 0
        || sd_event_add_time_relative(m_event, &m_timer, CLOCK_MONOTONIC, deadlineUs, 0,
                                      &ArtworkFetcher::onDeadline, this) < 0) {
        cancel();
        return false;
    }
    return true;
}

int ArtworkFetcher::onReadable(sd_event_source *, int fd, uint32_t, void *self)
{
    auto *f = static_cast<ArtworkFetcher *>(self);
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            if (f->m_bytes.size() + size_t(n) > f->m_maxBytes) {
                f->finish(false);
                return 0;
            }
            f->m_bytes.append(buffer, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return 0;
        // The end: the child writes its bytes only once it has them all, then exits.
        f->finish(n == 0);
        // finish() has closed fd, and its callback may have begun another fetch, so the loop must
        // not go on.
        return 0;
    }
}

int ArtworkFetcher::onDeadline(sd_event_source *, uint64_t, void *self)
{
    static_cast<ArtworkFetcher *>(self)->finish(false);
    return 0;
}

// The end of the pipe alone does not prove success: exit status 0 and at least one byte are needed
// too. On failure `done` is dropped without a call.
void ArtworkFetcher::finish(bool ok)
{
    int status = 0;
    if (ok) {
        // The pipe closed as the child ended: its status is there, or a moment away.
        while (::waitpid(m_child, &status, 0) < 0 && errno == EINTR) {
        }
        // Reaped already: cancel() must not kill a pid that the system may have reused.
        m_child = -1;
        ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !m_bytes.empty();
    }
    // Both are moved out first because cancel() empties the members.
    std::string bytes = ok ? std::move(m_bytes) : std::string();
    Done done = std::move(m_done);
    cancel(); // before `done`, which may start the next fetch
    if (ok && done)
        done(std::move(bytes));
}

void ArtworkFetcher::stopChild()
{
    if (m_child <= 0)
        return;
    ::kill(m_child, SIGKILL);
    while (::waitpid(m_child, nullptr, 0) < 0 && errno == EINTR) {
    }
    m_child = -1;
}

void ArtworkFetcher::cancel()
{
    stopChild();
    // A null source is accepted and null comes back, so cancel() can be repeated.
    m_io = sd_event_source_disable_unref(m_io);
    m_timer = sd_event_source_disable_unref(m_timer);
    m_fd.reset();
    release(m_bytes);
    m_done = nullptr;
}

} // namespace adapter
