// BlobShadow: listing enabled shadows for the backend, and registration.
#include "engine/gfx/blob_shadow.h"

#include <vector>

namespace anvil {

namespace {
// Keeps a shared list of enabled shadows, where each entry remembers its own index so that
// disabling needs no search. Removal reorders the list.
std::vector<BlobShadow*>& list() {
    static std::vector<BlobShadow*> l;
    return l;
}
}  // namespace

const std::vector<BlobShadow*>& BlobShadow::all() {
    return list();
}

void BlobShadow::onEnable() {
    if (listed_) return;
    index_ = list().size();
    list().push_back(this);
    listed_ = true;
}

void BlobShadow::onDisable() {
    if (!listed_) return;
    auto& l = list();
    if (index_ < l.size() && l[index_] == this) {
        // The last entry fills the gap and takes over its index: disabling A in A, B, C leaves C,
        // B.
        l[index_] = l.back();
        l[index_]->index_ = *index_;
        l.pop_back();
    }
    listed_ = false;
}

void registerEngineGfxTypes(TypeRegistry& registry) {
    registry.addComponent<BlobShadow>();
}

}  // namespace anvil
