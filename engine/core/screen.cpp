// Screen size changes and their listeners.
#include "engine/core/screen.h"

namespace anvil {

void Screen::setSize(int width, int height) {
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    resized.invoke(width, height);
}

}  // namespace anvil
