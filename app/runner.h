// Runs the game with the given options; returns the process exit status.
#pragma once

#include "app/options.h"

namespace app {
int run(const Options& options);
}
