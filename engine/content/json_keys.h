// Keys a JSON text gives twice in one object. The JSON library keeps the last one without a
// word; the save file and the services settings warn instead, naming each such key.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace anvil {

// The dotted path of every key that repeats in its object ("entries.coins", "delivery.batch"),
// in the order the repeats appear; empty for text that is not JSON. Memory is proportional to
// the keys of the objects open at a time, so a hostile file costs no more than its size.
std::vector<std::string> duplicateJsonKeys(std::string_view text);

}  // namespace anvil
