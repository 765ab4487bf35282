// Keeping a window test's frame as a PNG in CS_SCREENSHOT_DIR when that variable is set (the
// pictures are for looking at a test set-up, e.g. under build/; docs/screenshots/ holds only real runs);
// without it nothing is written.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/gfx/image.h"

namespace testshot {

// Writes the image to CS_SCREENSHOT_DIR/aName when that variable is set.
inline void keepScreenshot(const anvil::Image& aImage, const std::string& aName) {
    const char* dir = std::getenv("CS_SCREENSHOT_DIR");
    if (!dir || !*dir) return;
    std::filesystem::create_directories(dir);
    std::string error;
    EXPECT_TRUE(anvil::writePng((std::filesystem::path(dir) / aName).string(), aImage, &error)) << error;
}

}  // namespace testshot
