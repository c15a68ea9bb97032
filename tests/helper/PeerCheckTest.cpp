// The process handle the peer check holds: it names its process while that lives, and
// nothing once it has exited, whoever is given the id afterwards.
#include "helper/PeerCheck.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace PeerCheckTests {

int openProcessHandle(pid_t process)
{
    return int(::syscall(SYS_pidfd_open, process, 0));
}

TEST(PeerCheckProcessHandle, NamesItsProcessOnlyWhileItLives)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    const int handle = openProcessHandle(child);
    ASSERT_GE(handle, 0) << "pidfd_open: " << std::strerror(errno);
    EXPECT_EQ(helper::processOfHandle(handle), child);

    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(helper::processOfHandle(handle), std::nullopt) << "a reaped process still has an id";
    ::close(handle);
}

TEST(PeerCheckProcessHandle, WhatIsNoProcessHandleNamesNoProcess)
{
    const int file = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    EXPECT_EQ(helper::processOfHandle(file), std::nullopt);
    ::close(file);
    EXPECT_EQ(helper::processOfHandle(-1), std::nullopt);
    EXPECT_EQ(helper::processOfHandle(9999), std::nullopt);
}

} // namespace PeerCheckTests
