// Registers every folder's component and data-asset types (the list lives in tools/CMakeLists.txt).
#pragma once

#include "engine/content/reflect.h"

namespace tools {
void registerAllContentTypes(anvil::TypeRegistry& registry);
}
