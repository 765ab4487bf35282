// The state hash printed at the end of a bot, recorded or replayed run: the stored progress
// record and every live object's name and rounded position, in the world's order. Two runs that
// played the same give the same 16 hex digits; a replay that drifted gives other ones.
#pragma once

#include <cstdint>
#include <string>

namespace anvil {
class Engine;
}

namespace app {

std::uint64_t stateHash(anvil::Engine& engine);
std::string hashText(std::uint64_t hash);  // 16 lower-case hex digits

}  // namespace app
