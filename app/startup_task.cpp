// Start-up work beside the main thread (see startup_task.h).
#include "app/startup_task.h"

#include <utility>

namespace app {

StartupTask::StartupTask(std::function<int()> work)
    : thread_([this, work = std::move(work)] {
          try {
              result_ = work();
          } catch (...) {
              failure_ = std::current_exception();
          }
      }) {}

StartupTask::~StartupTask() {
    // Reached without a join only on a way out that already failed: what the work threw is
    // dropped, since the first failure is the one being reported.
    if (thread_.joinable()) thread_.join();
}

int StartupTask::join() {
    if (thread_.joinable()) thread_.join();
    if (failure_) std::rethrow_exception(failure_);
    return result_;
}

}  // namespace app
