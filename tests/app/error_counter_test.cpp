// The headless run's failure count comes from the log: hooks that throw, routines that throw and
// destroy hooks that throw during teardown are all counted, without a list of call sites.
#include "app/error_counter.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "engine/core/engine.h"

namespace {
struct Faulty : anvil::Component {
    ANVIL_COMPONENT(Faulty)
public:
    anvil::Routine failLater() {
        co_await anvil::Wait::NextFrame();
        throw std::runtime_error("routine broke");
    }

protected:
    void onUpdate() override { throw std::runtime_error("update broke"); }
    void onDestroy() override { throw std::runtime_error("destroy broke"); }
};
}  // namespace

TEST(ErrorCounter, CountsEveryFailureTheGameLogs) {
    auto counter = std::make_shared<app::ErrorCounter>();
    anvil::ScopedLogCapture capture;  // keeps the expected failures off the test's output
    anvil::Log::addSink(counter);
    {
        anvil::Engine engine;
        auto& f = engine.createObject("Broken").addComponent<Faulty>();
        f.startRoutine(f.failLater());
        engine.step(1.0f / 60);  // update and routine throw
        EXPECT_EQ(counter->errors, 2u);
        engine.step(1.0f / 60);  // update throws again; the routine is over
        EXPECT_EQ(counter->errors, 3u);
        anvil::Log::warning("a warning is not a failure");
        EXPECT_EQ(counter->failures(), 3u);
        // Content that cannot be created is logged as an assertion: a failure too.
        anvil::Log::assertion(false, "ObjectFactory > Can't create UI/InGameView/InGameView");
        anvil::Log::assertion(true, "holds");
        EXPECT_EQ(counter->asserts, 1u);
        EXPECT_EQ(counter->failures(), 4u);
    }
    EXPECT_EQ(counter->errors, 4u);  // the destroy hook at teardown
    anvil::Log::removeSink(counter);
}
