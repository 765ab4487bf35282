// ServicesModule: the engine module that connects the services' background threads to the
// frame: each frame it writes what they reported to the log and hands remote values to the
// remote configuration (on the main thread, as everything the game sees); when the engine shuts
// down it gives the sender its short quit window and stops the threads.
#pragma once

#include "engine/core/module.h"

namespace Korvel {

class ServicesModule : public anvil::Module {
public:
    void onInput(anvil::Engine&) override;
    void onShutdown(anvil::Engine&) override;
};

}  // namespace Korvel
