// The game killed with SIGKILL while it is sending: after the next start every event that was
// stored arrives, each insert id at least once and a resent event with its first insert id.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <set>

#include "loopback_collector.h"
#include "services_fixture.h"

using nlohmann::json;
using services_test::HttpReply;
using services_test::HttpRequest;

namespace {

struct Child {
    pid_t pid = -1;
    int in = -1;   // its standard input (closing it lets it quit)
    int out = -1;  // its standard output
};

Child Spawn(const std::vector<std::string>& aArgs) {
    int in[2], out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    Child c;
    c.pid = fork();
    if (c.pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        close(in[1]);
        close(out[0]);
        std::vector<char*> argv;
        for (const std::string& a : aArgs) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    c.in = in[1];
    c.out = out[0];
    return c;
}

std::string ReadLine(int aFd) {
    std::string line;
    char ch;
    while (read(aFd, &ch, 1) == 1 && ch != '\n') line += ch;
    return line;
}

std::map<std::string, std::set<std::string>> IdsByNumber(const std::vector<HttpRequest>& aRequests) {
    std::map<std::string, std::set<std::string>> ids;
    for (const HttpRequest& r : aRequests) {
        const json body = json::parse(r.body, nullptr, false);
        if (body.is_discarded() || !body.contains("events")) continue;
        for (const json& e : body["events"])
            if (e["event_properties"].contains("n")) ids[e["event_properties"]["n"]].insert(e["insert_id"]);
    }
    return ids;
}

}  // namespace

TEST(Crash, KilledWhileSendingEverythingArrivesAfterTheNextStart) {
    const std::filesystem::path dir = services_test::FreshDir("crash");
    services_test::LoopbackCollector collector;
    collector.setResponder([](const HttpRequest&, int aIndex) {
        // The first batch is held in flight: the game is killed while it waits for the answer.
        return aIndex == 0 ? HttpReply{200, "", true} : HttpReply{200, "{}"};
    });
    collector.up();
    const std::string settings = (dir / "services.json").string();
    services_test::WriteFile(
        settings, json({{"amplitude", {{"apiKey", "crash-test-key"}, {"url", collector.url() + "/amp"}}},
                        {"gameAnalytics", false},
                        {"delivery",
                         {{"batchSize", 5},
                          {"retryBaseSeconds", 0.005},
                          {"retryMaxSeconds", 0.02},
                          {"timeoutSeconds", 5}}}})
                      .dump());
    constexpr int kEvents = 20;
    Child first = Spawn({CS_SERVICES_DRIVER, dir.string(), settings, "track", std::to_string(kEvents)});
    ASSERT_EQ(ReadLine(first.out), "stored");
    ASSERT_TRUE(collector.waitFor([](const std::vector<HttpRequest>& rs) { return !rs.empty(); }));
    kill(first.pid, SIGKILL);
    int status = 0;
    waitpid(first.pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    close(first.in);
    close(first.out);
    EXPECT_EQ(IdsByNumber(collector.requests()).size(), 5u) << "only the first batch was on its way";

    Child second = Spawn({CS_SERVICES_DRIVER, dir.string(), settings, "resume"});
    const bool all = collector.waitFor(
        [](const std::vector<HttpRequest>& rs) { return IdsByNumber(rs).size() == std::size_t(kEvents); });
    close(second.in);
    waitpid(second.pid, &status, 0);
    close(second.out);
    ASSERT_TRUE(all);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (const auto& [n, ids] : IdsByNumber(collector.requests()))
        EXPECT_EQ(ids.size(), 1u) << "event " << n << " came back with another insert id";
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
