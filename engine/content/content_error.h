// ContentError: one problem found in a content file, naming the file, the object path and the
// field, so a designer can go straight to it. Loads collect every problem rather than stopping.
#pragma once

#include <string>
#include <vector>

namespace anvil {

struct ContentError {
    std::string file;        // relative to the asset root: "scenes/Level1.scene.json"
    std::string objectPath;  // "Level/Stage/Enemy", empty for file-level problems
    std::string field;       // "Enemy.speed", "components[1]", empty when not about a field
    std::string message;
    // A problem the loader mended (a value clamped into its limit): the load goes on, the game
    // logs it as a warning, the validator reports it like any other.
    bool warning = false;
    // file: object "path", field "field": message
    std::string text() const;
};

using ContentErrors = std::vector<ContentError>;

// All messages, one a line.
std::string joinErrors(const ContentErrors& errors);
// How many of errors[from..] fail a load (warnings do not).
std::size_t countFailures(const ContentErrors& errors, std::size_t from = 0);

}  // namespace anvil
