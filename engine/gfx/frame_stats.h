// FrameStats: what the GL backend did in one frame (draw calls, triangles, instances) and how
// long building and submitting it took on the CPU.
#pragma once

#include <cstdint>

namespace anvil {

struct FrameStats {
    int drawCalls = 0;
    std::int64_t triangles = 0;
    std::int64_t instances = 0;
    double cpuMilliseconds = 0;    // build and submit, without waiting for the GPU
    double sceneMilliseconds = 0;  // of which the 3D pass
    double buildMilliseconds =
        0;                      // of which collecting, sorting and batching the 3D pass (before any GL call)
    double uiMilliseconds = 0;  // of which the UI: the toolkit's draw list and its submission
    bool sceneHidden = false;   // the scene and the sky were not drawn: the UI covered them whole
    void reset() { *this = FrameStats{}; }
};

}  // namespace anvil
