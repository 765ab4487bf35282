// Bad content and bad saves, as a mutation run finds them: each row mutates one real asset (or
// the save file) in a copy of assets/, then checks the loader, build/tools/validate-content and
// build/craftstrike --headless on it. Every row ends in a clear message naming the file and the
// field, exit status 1, no crash and no hang (each program runs under `timeout`), and nothing lost.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "engine/content/asset_database.h"
#include "engine/content/reflect.h"
#include "tools/register_all_types.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Reads in binary so the bytes come back unchanged, NULs included; the bad-save test compares a
// kept file with its source text this way. A file that can't be opened gives an empty string, not
// an exception.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The parent folders come first because an ofstream does not create them. The stream is a
// temporary, so it is flushed and closed by the end of the statement, before a test starts a
// program that reads the file.
void writeFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

struct ProcessRun {
    // Stays -1 when popen fails, which no test accepts as an exit status.
    int status = -1;
    std::string output;
};

// Runs a command line with a time limit; its output and exit status (124 when it hung).
ProcessRun run(const std::string& command) {
    ProcessRun r;
    // popen hands the text to a shell, so paths in the command have to go through quote(). The
    // redirect puts stderr into the same pipe, since messages are searched for without regard to
    // the stream they were written to.
    FILE* p = ::popen(("timeout 60 " + command + " 2>&1").c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf;
    // Drains the pipe to its end before pclose waits for the program; closing earlier could cut
    // the program off while it is still writing. The explicit length keeps NUL bytes in the
    // output.
    for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;) r.output.append(buf.data(), n);
    int status = ::pclose(p);
    // A death by signal becomes 128 plus its number, so a segmentation fault (signal 11) gives 139
    // and can't be mistaken for the status 1 the tests expect.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

// Single quotes keep spaces and shell characters in a path literal. The path itself must not
// contain a single quote.
std::string quote(const fs::path& p) {
    return "'" + p.string() + "'";
}

// A copy of the real assets in a scratch folder, with a data folder beside it.
class Fixture {
public:
    Fixture() {
        static int counter = 0;
        // The process id separates test processes running at the same time, and the counter
        // separates the fixtures within one process.
        dir_ = fs::temp_directory_path() /
               ("cs-mutation-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        // Process ids are reused, so a folder left by an earlier run may have this name; its files
        // would otherwise mix with the fresh copy.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::copy(CS_ASSETS_DIR, dir_ / "assets", fs::copy_options::recursive);
        fs::create_directories(dir_ / "data");
    }
    ~Fixture() {
        // The error_code overload reports failure without throwing. An exception leaving a
        // destructor would end the whole test program.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path assets() const { return dir_ / "assets"; }
    fs::path data() const { return dir_ / "data"; }

private:
    fs::path dir_;
};

// A JSON edit whose placeholder "@RAW@" is then replaced by raw text (a token no JSON library
// writes, such as 1e400 or a 100,000-deep array).
struct Edit {
    std::string file;  // relative to the asset root
    // May be null when the row damages just the bytes after the JSON.
    std::function<void(json&)> change;
    std::string raw;      // replaces "@RAW@" (with its quotes)
    std::string trailer;  // appended bytes
};

// Works in a fixed order: parse, change, write as text, put in the raw token, append the trailer.
// Raw text comes after the dump because the JSON library could not hold or print such a value.
// Returns void because ASSERT_NE requires it; when the placeholder is missing, the file is left
// unwritten.
void apply(const Fixture& f, const Edit& e) {
    const fs::path p = f.assets() / e.file;
    // A file the assets lack starts as an empty object, which lets a row create new content.
    json doc = fs::exists(p) ? json::parse(readFile(p)) : json::object();
    if (e.change) e.change(doc);
    std::string text = doc.dump(1);
    if (!e.raw.empty()) {
        auto at = text.find("\"@RAW@\"");
        ASSERT_NE(at, std::string::npos) << "the edit of " << e.file << " has no placeholder";
        // The 7 characters are @RAW@ plus its two quotes, so the raw text stands as a bare JSON
        // token and not as a string. The first placeholder is the one replaced.
        text.replace(at, 7, e.raw);
    }
    writeFile(p, text + e.trailer);
}

// The brackets balance, so the text is well-formed JSON and its depth is what has to be refused.
const std::string kDeep = std::string(100000, '[') + std::string(100000, ']');

// Searches the top-level objects, not their children, and returns a reference into the scene, so a
// change made through it lands in the document that apply() writes out.
json& object(json& scene, const std::string& name) {
    for (auto& o : scene["objects"])
        if (o["name"] == name) return o;
    // Fails the test if the real level no longer has the object, where a silent miss would leave
    // the row testing an undamaged file.
    throw std::runtime_error("no object " + name);
}

// The first object of a real level, in which mutations are placed.
json& light(json& level) {
    return object(level, "Directional Light");
}

enum class Game {
    Flow,     // a plain headless run with crafting skipped: the start scene, then Level1
    Scene,    // --scene <the row's scene>
    Mended,   // as Flow, but the loader mends the value: the run plays on (status 0) and says so
    Skipped,  // the current game does not load this file
};

struct Row {
    const char* name;
    Edit edit;
    std::vector<std::string> expect;  // fragments of the report: file, object, field, reason
    bool clamped = false;             // the loader mends it with a warning; the validator reports it
    Game game = Game::Flow;
    std::string scene;       // Game::Scene
    bool loaderSees = true;  // false: a rule of the game and the validator, not of the bare loader
    std::string gameSays;    // what the game's output holds besides the file (default: nothing more)
};

json& component(json& object, const std::string& type) {
    for (auto& c : object["components"])
        if (c["type"] == type) return c;
    throw std::runtime_error("no component " + type);
}

std::vector<Row> rows() {
    const std::string level = "scenes/Level1.scene.json";
    const std::string view = "resources/UI/TransitionView/TransitionView.json";
    auto preloader = [](json& d) -> json& {
        return d["objects"][0]["children"][5]["components"][1]["fields"];
    };
    return {
        {"a 100,000-deep array as an object's id",
         {level, [](json& d) { light(d)["id"] = "@RAW@"; }, kDeep},
         {"scenes/Level1.scene.json", "nested deeper than 512 levels"}},
        {"a 100,000-deep array as a component's id",
         {"scenes/Start.scene.json", [](json& d) { d["objects"][0]["components"][0]["id"] = "@RAW@"; },
          kDeep},
         {"scenes/Start.scene.json", "nested deeper than 512 levels"}},
        {"a 100,000-deep array as an object's layer",
         {level, [](json& d) { light(d)["layer"] = "@RAW@"; }, kDeep},
         {"scenes/Level1.scene.json", "nested deeper than 512 levels"}},
        {"a number too large for a double in a field",
         {level, [](json& d) { light(d)["components"][0]["fields"]["intensity"] = "@RAW@"; }, "1e400"},
         {"scenes/Level1.scene.json", "object \"Directional Light\"", "field \"Light.intensity\"", "1e400"}},
        {"a number too large for a double in a vector",
         {level, [](json& d) { light(d)["rotation"] = "@RAW@"; }, "[1e400, 0, 0]"},
         {"object \"Directional Light\"", "field \"rotation\"", "element 0", "1e400"}},
        {"a 40-digit integer as a layer",
         {level, [](json& d) { light(d)["layer"] = "@RAW@"; }, "1234567890123456789012345678901234567890"},
         {"object \"Directional Light\"", "field \"layer\"", "unknown layer"}},
        {"a layer past 32 bits",
         {level, [](json& d) { light(d)["layer"] = 4294967301ull; }},
         {"object \"Directional Light\"", "field \"layer\"", "unknown layer 4294967301"}},
        {"text after a NUL byte",
         {level, nullptr, "", std::string("\0garbage", 8)},
         {"scenes/Level1.scene.json", "NUL byte"}},
        {"a broken resource a level uses",
         {"resources/Materials/Levels/MeadowGround.json", [](json& d) { d["fields"]["color"] = "@RAW@"; },
          "[1e400, 0, 0]"},
         {"resources/Materials/Levels/MeadowGround.json", "1e400"}},
        {"a preloader of 20,000,000 dots",
         {view, [&](json& d) { preloader(d)["count"] = 20000000; }},
         {view, "object \"TransitionView/Preloader\"", "field \"PreloaderView.count\"", "20000000",
          "using 64"},
         true,
         Game::Skipped},
        {"a preloader of 2^31 - 1 dots",
         {view, [&](json& d) { preloader(d)["count"] = 2147483647; }},
         {view, "field \"PreloaderView.count\"", "using 64"},
         true,
         Game::Skipped},
        {"a pool preset of 65,535 objects",
         {"data/Pools.json",
          [](json& d) {
              d = {{"type", "HivePoolPreset"},
                   {"fields",
                    {{"items",
                      {{{"prefab", "resources/UI/TransitionView/PreloaderDot"}, {"initialSize", 65535}}}}}}};
          }},
         {"data/Pools.json", "field \"HivePoolPreset.items[0].initialSize\"", "using 10000"},
         true,
         Game::Skipped},
        {"an animator transition to a state it lacks",
         {level,
          [](json& d) {
              d["objects"].push_back({{"name", "Dancer"},
                                      {"components",
                                       {{{"type", "Animator"},
                                         {"fields",
                                          {{"states", {{{"name", "Idle"}}}},
                                           {"transitions", {{{"from", "Idle"}, {"to", "Dance"}}}}}}}}}});
          }},
         {"scenes/Level1.scene.json", "object \"Dancer\"", "field \"Animator.transitions\"",
          "unknown state 'Dance'"}},
        {"an animator state with an unknown clip and a duplicate parameter",
         {level,
          [](json& d) {
              d["objects"].push_back({{"name", "Dancer"},
                                      {"components",
                                       {{{"type", "Animator"},
                                         {"fields",
                                          {{"states", {{{"name", "Twirl"}}}},
                                           {"parameters", {{{"name", "Go"}}, {{"name", "Go"}}}}}}}}}});
          }},
         {"object \"Dancer\"", "field \"Animator.states\"", "unknown clip 'Twirl'",
          "field \"Animator.parameters\"", "declared twice"}},
        {"a ragdoll joint limit of 400 degrees",
         {level,
          [](json& d) {
              d["objects"].push_back(
                  {{"name", "Dummy"},
                   {"components",
                    {{{"type", "RagdollController"},
                      {"fields",
                       {{"description",
                         {{"muscles",
                           {{{"name", "Pelvis"}},
                            {{"name", "Spine"}, {"parent", "Pelvis"}, {"swingLimit", 400}}}}}}}}}}}});
          }},
         {"object \"Dummy\"", "field \"RagdollController.description\"",
          "muscles[1].swingLimit must be 0 to 180"}},
        {"a ragdoll on a layer nobody defined",
         {level,
          [](json& d) {
              d["objects"].push_back(
                  {{"name", "Dummy"},
                   {"components",
                    {{{"type", "RagdollController"}, {"fields", {{"muscleLayer", "Clouds"}}}}}}});
          }},
         {"object \"Dummy\"", "field \"RagdollController.muscleLayer\"", "unknown layer \"Clouds\""}},
        // A failure logged at assert level fails a headless run too.
        {"the in-game view's file broken",
         {"resources/UI/InGameView/InGameView.json", nullptr, "", std::string("\0garbage", 8)},
         {"resources/UI/InGameView/InGameView.json", "NUL byte"}},
        {"a level without its Stage",
         {level, [](json& d) { object(d, "Stage")["name"] = "Stag"; }},
         {"scenes/Level1.scene.json", "needs an object named \"Stage\" holding its entities"},
         false,
         Game::Flow,
         "",
         false,
         "could not be loaded"},
        // A level copied from the start scene would load the game again inside the game, for ever.
        {"a level that holds a game root",
         {level,
          [](json& d) {
              d = json::parse(readFile(std::string(CS_ASSETS_DIR) + "/scenes/Start.scene.json"));
          }},
         {"scenes/Level1.scene.json", "object \"Game\"", "may not hold a game root"},
         false,
         Game::Flow,
         "",
         false,
         "could not be loaded"},
        // A level list naming a scene that is not there (found by the mutation run): both name
        // the list's file and field, and the game goes on to the next level.
        {"a level list naming a path out of the root",
         {"data/LevelsPreset.json",
          [](json& d) { d["fields"]["levels"][0]["sceneName"] = "../../etc/passwd"; }},
         {"data/LevelsPreset.json", "levels[0].sceneName"},
         false,
         Game::Flow,
         "",
         false,
         "could not be loaded"},
        // Counts and numbers have bounds the loader and the validator share.
        {"a coin pool of 100,000,000",
         {"resources/UI/FlyingCoinsView/FlyingCoinsView.json",
          [](json& d) {
              component(d["objects"][0], "FlyingCoinsView")["fields"]["coins"][0]["quantity"] = 100000000;
          }},
         {"resources/UI/FlyingCoinsView/FlyingCoinsView.json", "field \"FlyingCoinsView.coins[0].quantity\"",
          "using 1000"},
         true,
         Game::Mended},
        {"a delay after loading of 1.8e19 s",
         {"scenes/Start.scene.json",
          [](json& d) {
              component(d["objects"][0], "LevelLoader")["fields"]["delayAfterSceneLoading"] = 1.8e19;
          }},
         {"scenes/Start.scene.json", "field \"LevelLoader.delayAfterSceneLoading\"", "1.8e+19",
          "the most a content number may be"}},
        {"a collider 1.8e19 long",
         {level,
          [](json& d) {
              d["objects"].push_back(
                  {{"name", "Wall"},
                   {"components", {{{"type", "BoxCollider"}, {"fields", {{"size", {1.8e19, 1, 1}}}}}}}});
          }},
         {"scenes/Level1.scene.json", "object \"Wall\"", "field \"BoxCollider.size\"", "element 0",
          "the most a content number may be"},
         false,
         Game::Flow,
         "",
         true,
         "could not be loaded"},
        // A file a content file names must be there.
        {"a font that does not exist",
         {"resources/UI/InGameView/InGameView.json",
          [](json& d) {
              std::function<bool(json&)> first = [&](json& j) {
                  if (j.is_object() && j.contains("font")) {
                      j["font"] = "NoSuchFont";
                      return true;
                  }
                  if (j.is_structured())
                      for (auto& v : j)
                          if (first(v)) return true;
                  return false;
              };
              first(d);
          }},
         {"resources/UI/InGameView/InGameView.json", "names the font \"NoSuchFont\"",
          "no file fonts/NoSuchFont.ttf"},
         true,
         Game::Mended},
        {"a state-machine state without its state component",
         {"data/Machine.json",
          [](json& d) {
              d = {{"type", "HiveFsmPreset"},
                   {"fields",
                    {{"states",
                      {{{"name", "Idle"}, {"prefab", "resources/UI/TransitionView/PreloaderDot"}}}}}}};
          }},
         {"data/Machine.json", "field \"HiveFsmPreset.states[0].prefab\"", "has no HiveFsmState component"},
         false,
         Game::Skipped},
    };
}

class Mutations : public ::testing::Test {
protected:
    // Runs once before the first test and fills the global registry that both in-process databases
    // use. The validator and the game are separate processes and are untouched by it.
    static void SetUpTestSuite() { tools::registerAllContentTypes(anvil::TypeRegistry::global()); }

    static void expectAll(const std::string& text, const std::vector<std::string>& fragments,
                          const char* who) {
        // EXPECT lets one run list each missing fragment. Their order in the text is not checked,
        // and the quoted output is cut to 3000 characters to keep failures readable.
        for (auto& f : fragments)
            EXPECT_NE(text.find(f), std::string::npos) << who << " does not say \"" << f << "\":\n"
                                                       << text.substr(0, 3000);
    }
};

TEST_F(Mutations, EachIsAClearErrorInTheLoaderTheValidatorAndTheGame) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        Fixture f;
        apply(f, row.edit);

        // The loader, as the game uses it.
        {
            anvil::AssetDatabase db(f.assets(), anvil::TypeRegistry::global());
            anvil::ContentErrors errors;
            const std::string& file = row.edit.file;
            bool loaded = false;
            if (file.starts_with("scenes/")) {
                std::vector<std::unique_ptr<anvil::GameObject>> roots;
                loaded = db.buildScene(file.substr(7, file.size() - 7 - 11), roots, errors);
            } else if (row.name == std::string("a broken resource a level uses")) {
                std::vector<std::unique_ptr<anvil::GameObject>> roots;
                loaded = db.buildScene("Level1", roots, errors);
            } else {
                loaded = bool(db.load(file.substr(0, file.size() - 5), errors));
            }
            if (row.loaderSees) {
                EXPECT_EQ(loaded, row.clamped) << anvil::joinErrors(errors);
                ASSERT_FALSE(errors.empty());
                // The row's own problem (other problems of the assets may come first) is an error, or a
                // warning when the loader mends it.
                bool found = false;
                for (const auto& e : errors)
                    if (e.text().find(row.expect.back()) != std::string::npos) {
                        found = true;
                        EXPECT_EQ(e.warning, row.clamped) << e.text();
                    }
                EXPECT_TRUE(found) << anvil::joinErrors(errors);
                expectAll(anvil::joinErrors(errors), row.expect, "the loader");
            }
        }

        // The validator agrees.
        ProcessRun v = run(quote(CS_VALIDATOR_BIN) + " " + quote(f.assets()));
        EXPECT_EQ(v.status, 1) << v.output.substr(0, 3000);
        expectAll(v.output, row.expect, "validate-content");

        // The game: a headless run that met the problem ends with status 1 and says so.
        if (row.game == Game::Skipped) continue;
        std::string cmd = quote(CS_GAME_BIN) + " --headless --frames 180 --seed 1 --data-dir " +
                          quote(f.data()) + " --assets " + quote(f.assets());
        if (row.game == Game::Scene) cmd += " --scene " + row.scene;
        if (row.game != Game::Scene) cmd += " --skip-crafting";  // the level loads without a station
        ProcessRun g = run(cmd);
        EXPECT_EQ(g.status, row.game == Game::Mended ? 0 : 1) << g.output.substr(0, 3000);
        expectAll(g.output, {row.expect.front()}, "craftstrike");
        if (!row.gameSays.empty()) expectAll(g.output, {row.gameSays}, "craftstrike");
        EXPECT_EQ(g.output.find("unexpected error"), std::string::npos) << g.output.substr(0, 3000);
    }
}

// Places that are not content files: a folder where a scene should be, a link out of the root.
TEST_F(Mutations, FoldersAndLinksInPlaceOfContentAreRefused) {
    Fixture f;
    fs::create_directories(f.assets() / "scenes/Level99.scene.json/inside");
    fs::create_directories(f.assets() / "templates");
    fs::create_symlink("/", f.assets() / "templates/Outside");
    ProcessRun v = run(quote(CS_VALIDATOR_BIN) + " " + quote(f.assets()));
    EXPECT_EQ(v.status, 1) << v.output;
    expectAll(v.output,
              {"scenes/Level99.scene.json: is a folder where a content file is expected",
               "templates/Outside: is a link to a folder outside the asset root; it is not followed"},
              "validate-content");
    // The link leads to the file system root, so a path under /proc in the output would show that
    // the validator had walked through it.
    EXPECT_EQ(v.output.find("/proc"), std::string::npos) << v.output.substr(0, 3000);
    // Two misplaced entries should give a short report, not a line for each thing found behind
    // them.
    EXPECT_LT(std::count(v.output.begin(), v.output.end(), '\n'), 10) << v.output.substr(0, 3000);

    anvil::AssetDatabase db(f.assets(), anvil::TypeRegistry::global());
    std::vector<std::unique_ptr<anvil::GameObject>> roots;
    anvil::ContentErrors errors;
    EXPECT_FALSE(db.buildScene("Level99", roots, errors));
    expectAll(anvil::joinErrors(errors), {"scenes/Level99.scene.json is a folder, not a file"}, "the loader");

    ProcessRun g = run(quote(CS_GAME_BIN) + " --headless --frames 10 --data-dir " + quote(f.data()) +
                       " --assets " + quote(f.assets()) + " --scene Level99");
    EXPECT_EQ(g.status, 1) << g.output;
    expectAll(g.output, {"Level99.scene.json is a folder"}, "craftstrike");
}

// Bad saves: the game says what is wrong with the file, keeps it aside untouched, plays on from
// defaults and (headless) ends with status 1. A data folder it cannot write is said once.
TEST_F(Mutations, BadSavesAreKeptAsideAndTheRunSaysSo) {
    const std::string good = R"({"version": 1, "entries": {"coins": {"int": 250}}})";
    struct SaveRow {
        const char* name;
        std::string text;
        const char* reason;
    };
    const SaveRow saves[] = {
        {"text after a NUL byte", good + std::string("\0garbage", 8), "NUL byte"},
        {"a float of 1e300", R"({"version": 1, "entries": {"volume": {"float": 1e300}}})",
         "bad float value 1e+300"},
        {"a version past 32 bits", R"({"version": 4294967297, "entries": {}})", "version 4294967297"},
        {"a version of 2^64 - 1", R"({"version": 18446744073709551615, "entries": {}})",
         "version 18446744073709551615"},
        {"a negative version", R"({"version": -7, "entries": {}})", "version -7"},
        {"an int past 32 bits", R"({"version": 1, "entries": {"coins": {"int": 4294967296}}})",
         "bad int value"},
        {"version 0", R"({"version": 0, "entries": {"coins": {"int": 250}}})", "version 0"},
        {"entries of the wrong type",
         R"({"version": 1, "entries": {"coins": {"float": 750.0}, "levelIndex": {"string": "3"}, "displayLevelIndex": {"int": 5}}})",
         "entry \"levelIndex\" holds a string where the record reads an int, entry \"coins\" holds a float"},
    };
    for (const SaveRow& s : saves) {
        SCOPED_TRACE(s.name);
        Fixture f;
        writeFile(f.data() / "prefs.json", s.text);
        ProcessRun g = run(quote(CS_GAME_BIN) + " --headless --frames 30 --data-dir " + quote(f.data()) +
                           " --assets " + quote(f.assets()));
        EXPECT_EQ(g.status, 1) << g.output;
        expectAll(g.output, {"prefs.json", s.reason, "kept as"}, "craftstrike");
        int kept = 0;
        for (auto& e : fs::directory_iterator(f.data()))
            if (e.path().filename().string().starts_with("prefs.json.corrupt-"))
                kept += readFile(e.path()) == s.text;
        EXPECT_EQ(kept, 1) << "the damaged save is not kept as it was";
    }

    Fixture f;
    writeFile(f.data() / "blocked", "x");
    ProcessRun g = run(quote(CS_GAME_BIN) + " --headless --frames 30 --data-dir " +
                       quote(f.data() / "blocked") + " --assets " + quote(f.assets()));
    EXPECT_EQ(g.status, 1) << g.output;
    expectAll(g.output, {"blocked is a file, not a folder", "without saving"}, "craftstrike");
    EXPECT_EQ(readFile(f.data() / "blocked"), "x");
}

// The progress record through the program: a bad level index is mended and stored mended, values
// at the 32-bit limit stay there (two wins, never a wrapped number), a repeated key is said by name,
// and all of it the same when the values come in through a recording's start record.
TEST_F(Mutations, TheProgressRecordIsMendedAndNeverWraps) {
    Fixture f;
    writeFile(f.data() / "prefs.json",
              R"({"version": 1, "entries": {"levelIndex": {"int": -7}, "coins": {"int": 2147483600},)"
              R"( "displayLevelIndex": {"int": 2147483647}, "coins": {"int": 2147483600}}})");
    const fs::path rec = f.data() / "run.rec";
    ProcessRun g = run(quote(CS_GAME_BIN) + " --headless --bot --cycles 2 --seed 3 --data-dir " +
                       quote(f.data()) + " --assets " + quote(f.assets()) + " --record " + quote(rec));
    EXPECT_EQ(g.status, 0) << g.output.substr(0, 3000);
    expectAll(
        g.output,
        {"\"entries.coins\" more than once", "The stored levelIndex -7 is out of range; it is mended to 0",
         "won=2", "coins=2147483647 level=2147483647"},
        "craftstrike");
    const json saved = json::parse(readFile(f.data() / "prefs.json"));
    EXPECT_EQ(saved["entries"]["levelIndex"]["int"], 2);
    EXPECT_EQ(saved["entries"]["coins"]["int"], 2147483647);
    EXPECT_EQ(saved["entries"]["displayLevelIndex"]["int"], 2147483647);

    // The recording starts from the record as it was read (mended), and replays to the same end.
    const std::string text = readFile(rec);
    EXPECT_NE(text.find("start-record levelIndex=0 displayLevelIndex=2147483647 coins=2147483600"),
              std::string::npos)
        << text.substr(0, 600);
    const fs::path replayData = f.data() / "replay";
    ProcessRun r = run(quote(CS_GAME_BIN) + " --headless --replay " + quote(rec) + " --data-dir " +
                       quote(replayData) + " --assets " + quote(f.assets()));
    EXPECT_EQ(r.status, 0) << r.output.substr(0, 3000);
    const json replayed = json::parse(readFile(replayData / "prefs.json"));
    EXPECT_EQ(replayed["entries"]["coins"]["int"], 2147483647);
    EXPECT_EQ(replayed["entries"]["levelIndex"]["int"], 2);
}

// A level that cannot be loaded: the player is not left on the cover. The game says so on screen,
// the station comes back, the record is as it was, and the next cycle offers the next level.
TEST_F(Mutations, ALevelThatFailsToLoadGivesTheStationBackAndTheNextLevel) {
    Fixture f;
    writeFile(f.assets() / "scenes/Level1.scene.json",
              readFile(f.assets() / "scenes/Level1.scene.json") + std::string("\0garbage", 8));
    const std::string record = R"({"version": 1, "entries": {"coins": {"int": 100}}})";
    writeFile(f.data() / "prefs.json", record);
    // Up to a little after the failure (the bot forges a weapon, the load fails, a new station).
    ProcessRun early = run(quote(CS_GAME_BIN) + " --headless --bot --seed 1 --frames 700 --data-dir " +
                           quote(f.data()) + " --assets " + quote(f.assets()));
    EXPECT_EQ(early.status, 1) << early.output.substr(0, 3000);
    expectAll(early.output,
              {"scenes/Level1.scene.json", "NUL byte", "Level `Level1` could not be loaded",
               "the next cycle offers another level"},
              "craftstrike");
    // The station stored the forged weapon; the failed level changed nothing of the progress.
    const json saved = json::parse(readFile(f.data() / "prefs.json"));
    EXPECT_EQ(saved["entries"]["coins"]["int"], 100);
    EXPECT_FALSE(saved["entries"].contains("levelIndex") && saved["entries"]["levelIndex"]["int"] != 0);
    EXPECT_FALSE(saved["entries"].contains("displayLevelIndex") &&
                 saved["entries"]["displayLevelIndex"]["int"] != 1);
    EXPECT_GE(std::count(early.output.begin(), early.output.end(), '\n'), 5);
    // The whole cycle: the bot forges again at the new station and plays Level2.
    ProcessRun cycle = run(quote(CS_GAME_BIN) + " --headless --bot --cycles 1 --seed 1 --data-dir " +
                           quote(f.data()) + " --assets " + quote(f.assets()));
    EXPECT_EQ(cycle.status, 1) << cycle.output.substr(0, 3000);  // an error was logged
    expectAll(cycle.output, {"bot: cycle 1: Level2", "won=1"}, "craftstrike");
    EXPECT_EQ(cycle.output.find("stuck"), std::string::npos) << cycle.output.substr(0, 3000);

    // Every level broken: the bot's run goes round station after station without play, and says so
    // instead of running for ever.
    for (auto& e : fs::directory_iterator(f.assets() / "scenes"))
        if (e.path().filename().string().starts_with("Level"))
            writeFile(e.path(), readFile(e.path()) + std::string("\0x", 2));
    ProcessRun stuck = run(quote(CS_GAME_BIN) + " --headless --bot --cycles 1 --seed 1 --data-dir " +
                           quote(f.data() / "all") + " --assets " + quote(f.assets()));
    EXPECT_EQ(stuck.status, 1) << stuck.output.substr(0, 3000);
    expectAll(stuck.output, {"bot: stuck: 7 crafting stations without play"}, "craftstrike");
}

}  // namespace
