// The real game, headless, with a services settings file pointing at a loopback collector: the
// start scene's facades start, the game root's GameStarted reaches both services, and the session
// is closed when the game quits.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "loopback_collector.h"
#include "services_fixture.h"

using nlohmann::json;
using services_test::HttpReply;
using services_test::HttpRequest;

TEST(GameRun, TheHeadlessGameDeliversGameStartedToBothServices) {
    if (std::string(CS_GAME_BINARY).empty()) GTEST_SKIP() << "the game is not part of this build";
    const std::filesystem::path dir = services_test::FreshDir("game");
    services_test::LoopbackCollector collector;
    collector.setResponder([](const HttpRequest& r, int) {
        return HttpReply{200, r.path.find("/init") != std::string::npos ? R"({"enabled": true})" : "{}"};
    });
    collector.up();
    const std::string settings = (dir / "settings.json").string();
    services_test::WriteFile(
        settings, json({{"amplitude", {{"apiKey", "game-run-amp-key"}, {"url", collector.url() + "/amp"}}},
                        {"gameAnalytics",
                         {{"gameKey", "gamerungamekey"},
                          {"secretKey", "game-run-secret"},
                          {"url", collector.url() + "/ga"}}}})
                      .dump());
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string dataDir = (dir / "data").string();
        execl(CS_GAME_BINARY, CS_GAME_BINARY, "--headless", "--frames", "30", "--seed", "1", "--data-dir",
              dataDir.c_str(), "--assets", CS_ASSETS_DIR, "--services", settings.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // The game sends within its quit window; a loopback collector answers well inside it.
    ASSERT_TRUE(collector.waitFor(
        [](const std::vector<HttpRequest>& rs) {
            bool amplitude = false, design = false, end = false;
            for (const HttpRequest& r : rs) {
                amplitude = amplitude || (r.path == "/amp" &&
                                          r.body.find("\"event_type\":\"GameStarted\"") != std::string::npos);
                design = design || (r.path == "/ga/v2/gamerungamekey/events" &&
                                    r.body.find("\"event_id\":\"GameStarted\"") != std::string::npos);
                end = end || r.body.find("\"category\":\"session_end\"") != std::string::npos;
            }
            return amplitude && design && end;
        },
        5));
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
