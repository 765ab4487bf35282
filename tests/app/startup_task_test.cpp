// Start-up work beside the main thread: it runs while the caller goes on, and whichever way the
// caller leaves (a join, an early return, a failure) the work is over and its thread gone.
#include "app/startup_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>

namespace {

TEST(StartupTask, RunsBesideTheCallerAndHandsOverItsResult) {
    std::promise<void> go;
    std::shared_future<void> released = go.get_future().share();
    std::atomic<bool> done = false;
    app::StartupTask task([&] {
        released.wait();  // the caller's own start-up work is under way meanwhile
        done = true;
        return 7;
    });
    EXPECT_FALSE(done);
    EXPECT_FALSE(task.joined());
    go.set_value();
    EXPECT_EQ(task.join(), 7);
    EXPECT_TRUE(done);
    EXPECT_TRUE(task.joined());
    EXPECT_EQ(task.join(), 7);  // a second join gives the same
}

TEST(StartupTask, LeavingWithoutAJoinWaitsForTheWork) {
    // An early return of the caller (the window could not be made) must not leave the work
    // writing into what the caller is about to free.
    std::promise<void> go;
    std::shared_future<void> released = go.get_future().share();
    std::atomic<bool> done = false;
    {
        app::StartupTask task([&] {
            released.wait();
            done = true;
            return 1;
        });
        go.set_value();
    }
    EXPECT_TRUE(done);
}

TEST(StartupTask, AFailureOfTheWorkIsThrownByEveryJoin) {
    app::StartupTask task([]() -> int { throw std::runtime_error("scene broke"); });
    EXPECT_THROW(task.join(), std::runtime_error);
    EXPECT_THROW(task.join(), std::runtime_error);  // never a quiet 0 after the first
    {
        // Unjoined, the failure is dropped on the way out rather than ending the process.
        app::StartupTask unjoined([]() -> int { throw std::runtime_error("dropped"); });
    }
}

}  // namespace
