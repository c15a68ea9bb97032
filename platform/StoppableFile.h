#pragma once

#include <QIODevice>

#include <atomic>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmora {

// An open file read in place (pread at the device's position) whose every read fails once
// `stop` is true: a reader that goes through a huge file in many reads (an image decoder,
// the PDF library) ends at its next read. Does not own the descriptor. Header-only, so that
// the program's modules share it.
class StoppableFile final : public QIODevice {
public:
    StoppableFile(int fd, const std::atomic<bool> *stop) : m_fd(fd), m_stop(stop) {}
    ~StoppableFile() override { close(); }

    bool isSequential() const override { return false; }
    qint64 size() const override
    {
        struct stat st {};
        return ::fstat(m_fd, &st) == 0 ? qint64(st.st_size) : 0;
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (m_stop && m_stop->load())
            return -1;
        for (;;) {
            const ssize_t n = ::pread(m_fd, data, size_t(maxSize), off_t(pos()));
            if (n < 0 && errno == EINTR)
                continue;
            return n;
        }
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    int m_fd;
    const std::atomic<bool> *m_stop;
};

} // namespace pelmora
