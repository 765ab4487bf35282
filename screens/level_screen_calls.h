// Installs the level's calls into the screens and overlays (gameplay/interfaces/level_screens.h): the
// level logic decides when a screen opens, these say what opening it means.
#pragma once

namespace Korvel {
void InstallLevelScreenCalls();
}
