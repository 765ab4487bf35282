// StartupTask: a piece of start-up work run on a thread of its own while the main thread does
// other start-up work that shares nothing with it (the game's content is prepared while SDL and
// the GL driver open the window). join() waits for it and hands over its result, or rethrows
// what it threw; the destructor joins as well, so no way out of the caller (an error, an early
// return) leaves the thread running or the work half done behind it.
#pragma once

#include <exception>
#include <functional>
#include <thread>

namespace app {

class StartupTask {
public:
    explicit StartupTask(std::function<int()> work);
    ~StartupTask();
    StartupTask(const StartupTask&) = delete;
    StartupTask& operator=(const StartupTask&) = delete;

    // Waits for the work (returns at once when it is done) and returns its result, or throws
    // what it threw; later calls give the same.
    int join();
    bool joined() const { return !thread_.joinable(); }

private:
    int result_ = 0;
    std::exception_ptr failure_;
    std::thread thread_;  // last: it starts once the fields it writes exist
};

}  // namespace app
