// BlobShadow: its place in the RenderWorld while enabled.
#include "engine/render/blob_shadow.h"

#include "engine/core/engine.h"
#include "engine/render/render_world.h"

namespace anvil {

BlobShadow::~BlobShadow() {
    if (world_) world_->remove(*this);
}

void BlobShadow::onEnable() {
    RenderWorld::of(engine()).add(*this);
}

void BlobShadow::onDisable() {
    if (world_) world_->remove(*this);
}

}  // namespace anvil
