// The owner of the reads of the user's files: each owner counts and stops its own reads, so
// that a test, or a second program part, never sees another's quit.
#include "platform/FileReads.h"
#include "tests/support/PumpEvents.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A stop reaches the reads and the waits of its owner, at once, and nothing of another owner;
// the reads under way are counted until they end.
TEST(FileReadsTest, AStopReachesItsOwnersReadsAndWaitsAlone)
{
    pelmora::FileReads quitting;
    pelmora::FileReads other;
    pelmora::FileReadPool quittingPool(quitting, 1);
    pelmora::FileReadPool otherPool(other, 1);

    std::atomic<bool> waitWoke = false;
    std::atomic<bool> sawStop = false;
    std::atomic<bool> otherSawStop = false;
    std::atomic<bool> release = false;
    std::atomic<int> entered = 0;
    quittingPool.start([&](const pelmora::FileReadPool::Stop &stop) {
        ++entered;
        // A wait for a file another program writes: the quit ends it.
        waitWoke = quitting.waitUnlessStopped(1h);
        sawStop = stop.load();
    });
    otherPool.start([&](const pelmora::FileReadPool::Stop &stop) {
        ++entered;
        while (!release)
            std::this_thread::sleep_for(1ms);
        otherSawStop = stop.load();
    });
    ASSERT_TRUE(pumpEventsUntil([&] { return entered == 2; }));
    EXPECT_EQ(quitting.underWay(), 1);
    EXPECT_EQ(other.underWay(), 1);

    // The long file jobs handed a token see their owner's quit alone.
    const std::stop_token quittingToken = quitting.stopToken();
    const std::stop_token otherToken = other.stopToken();
    quitting.stop();
    EXPECT_TRUE(quitting.stopped());
    EXPECT_FALSE(other.stopped());
    EXPECT_TRUE(quittingToken.stop_requested());
    EXPECT_TRUE(pelmora::waitUnlessStopped(quittingToken, 1h));
    EXPECT_FALSE(otherToken.stop_requested());
    EXPECT_FALSE(pelmora::waitUnlessStopped(otherToken, 1ms));
    EXPECT_TRUE(quitting.waitUnlessStopped(1h));
    ASSERT_TRUE(pumpEventsUntil([&] { return quitting.underWay() == 0; }));
    EXPECT_TRUE(waitWoke);
    EXPECT_TRUE(sawStop);
    EXPECT_EQ(other.underWay(), 1);

    // A pool made after the stop starts nothing.
    std::atomic<bool> lateRan = false;
    {
        pelmora::FileReadPool late(quitting, 1);
        late.start([&](const pelmora::FileReadPool::Stop &) { lateRan = true; });
    }

    release = true;
    ASSERT_TRUE(pumpEventsUntil([&] { return other.underWay() == 0; }));
    EXPECT_FALSE(otherSawStop);
    EXPECT_FALSE(other.waitUnlessStopped(1ms));
    EXPECT_FALSE(lateRan);
}

// A read that outlives its pool and its owner (a file on a mount that stopped answering)
// still ends soundly: what it counts on lives as long as it does.
TEST(FileReadsTest, AReadMayOutliveItsPoolAndItsOwner)
{
    std::atomic<bool> release = false;
    std::atomic<bool> entered = false;
    std::atomic<bool> sawStop = false;
    std::atomic<bool> ended = false;
    {
        pelmora::FileReads reads;
        pelmora::FileReadPool pool(reads, 1);
        pool.start([&](const pelmora::FileReadPool::Stop &stop) {
            entered = true;
            while (!release)
                std::this_thread::sleep_for(1ms);
            sawStop = stop.load();
            ended = true;
        });
        ASSERT_TRUE(pumpEventsUntil([&] { return entered.load(); }));
    }
    release = true;
    ASSERT_TRUE(pumpEventsUntil([&] { return ended.load(); }));
    EXPECT_TRUE(sawStop);
}

} // namespace
