// The logging facade: verbosity filtering, layout of the decorated text, stripping, assertions.
#include "engine/core/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/log/a.h"

using anvil::LogLevel;

namespace {
class LogFacade : public ::testing::Test {
protected:
    void SetUp() override {
        A::verbosity = Verbosity::Normal;
        A::editorVerbosity = Verbosity::Normal;
        A::enabled = true;
        A::stripHtmlTags = false;
    }
    void TearDown() override { SetUp(); }
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (auto& l : capture.sink().lines) out.push_back(l.text);
        return out;
    }
    anvil::ScopedLogCapture capture;
};

// Which of the operations write at each verbosity: Log, Verbose, Warning, Error, LogForce.
struct FilterCase {
    Verbosity verbosity;
    std::vector<std::string> written;
};
}  // namespace

TEST_F(LogFacade, VerbosityDecidesWhatIsWritten) {
    const std::vector<FilterCase> cases = {
        {Verbosity::Normal, {"log", "warning", "error", "force"}},
        {Verbosity::Verbose, {"log", "verbose", "warning", "error", "force"}},
        {Verbosity::ErrorsAndWarnings, {"warning", "error", "force"}},
        {Verbosity::Errors, {"error", "force"}},
        {Verbosity::None, {"force"}},
    };
    A::stripHtmlTags = true;
    for (auto& c : cases) {
        capture.sink().lines.clear();
        A::verbosity = c.verbosity;
        A::Log("log");
        A::Verbose("verbose");
        A::Warning("warning");
        A::Error("error");
        A::LogForce("force");
        EXPECT_EQ(texts(), c.written) << "verbosity " << int(c.verbosity);
    }
    // A forced verbose message is still dropped at Normal.
    capture.sink().lines.clear();
    A::verbosity = Verbosity::Normal;
    A::Editor::Verbose("x");
    EXPECT_TRUE(texts().empty());
}

TEST_F(LogFacade, LevelsReachTheEngineLog) {
    A::Log("i");
    A::Warning("w");
    A::Error("e");
    auto& lines = capture.sink().lines;
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].level, LogLevel::Info);
    EXPECT_EQ(lines[1].level, LogLevel::Warning);
    EXPECT_EQ(lines[2].level, LogLevel::Error);
}

TEST_F(LogFacade, SenderAndColourLayout) {
    A::Log("hello", "Game", nullptr, "ff0000");
    A::stripHtmlTags = true;
    A::Log("hello", "Game", nullptr, "#ff0000");
    EXPECT_EQ(texts(), (std::vector<std::string>{
                           "<color=#ff0000><color=#6b854a>Game</color> \u25BA hello</color>",
                           "Game \u25BA hello",
                       }));
}

TEST_F(LogFacade, ImportantAndEditorDecoration) {
    A::Important::Log("a", "S");
    A::Important::High("b");
    A::Editor::Warning("c", "S");
    EXPECT_EQ(
        texts(),
        (std::vector<std::string>{
            "<b><color=#f4c560><size=14>\u2605 </size></color></b><b><color=#785814>S</color> \u25BA a</b>",
            "<b><color=#f4c560><size=14>\u2605 </size></color></b><size=14><b>b</b></size>",
            "[Editor] <color=#6b854a>S</color> \u25BA c",
        }));
    capture.sink().lines.clear();
    A::stripHtmlTags = true;
    A::Important::High("b");
    EXPECT_EQ(texts(), (std::vector<std::string>{"\u2605 b"}));
}

TEST_F(LogFacade, GameSetUpShowsSenderArrowAndMessage) {
    A::verbosity = Verbosity::Verbose;
    A::stripHtmlTags = true;
    A::Verbose("Level loaded", "LevelLoader");
    A::Verbose(42);
    struct LevelLoader {
    } sender;
    A::Verbose(true, sender);  // a plain object prints its type's name
    EXPECT_EQ(texts(),
              (std::vector<std::string>{"LevelLoader \u25BA Level loaded", "42", "LevelLoader \u25BA True"}));
}

TEST_F(LogFacade, EditorMessagesFollowTheirOwnVerbosity) {
    A::verbosity = Verbosity::None;
    A::editorVerbosity = Verbosity::Verbose;
    A::Log("game");
    A::Editor::Verbose("tool");
    A::stripHtmlTags = true;
    A::Editor::Log("tool2");
    EXPECT_EQ(texts(), (std::vector<std::string>{"<color=#666666>[Editor] tool</color>", "[Editor] tool2"}));
}

TEST_F(LogFacade, AssertReportsOnTrueCondition) {
    A::verbosity = Verbosity::None;  // assertions ignore verbosity
    A::Assert(false, "not written");
    A::Assert(true, "Level list is missing");
    A::Assert(true, "broken", "LevelManager");
    auto& lines = capture.sink().lines;
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, LogLevel::Assert);
    EXPECT_EQ(lines[0].text, "Level list is missing");
    EXPECT_EQ(lines[1].text, "<b>LevelManager</b> \u25BA broken");
}

TEST_F(LogFacade, DisabledSilencesEverything) {
    A::enabled = false;
    A::LogForce("f");
    A::Important::HighForce("h");
    A::Assert(true, "a");
    EXPECT_TRUE(texts().empty());
    EXPECT_FALSE(A::CompileMessage(-1, false, A::LogKind::Error, std::nullopt, "e", false, "", true).success);
}

TEST_F(LogFacade, StrippingRemovesEveryTag) {
    std::string s = "<b>a</b> < b <c> d <unclosed";
    A::StripTags(s);
    EXPECT_EQ(s, "a  d <unclosed");
    auto r = A::CompileMessage(-1, false, A::LogKind::Normal, std::string_view("S"), "m", false, "", false);
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.message, "<color=#6b854a>S</color> \u25BA m");
}
