// FNV-1a over the record's fields and the world's objects (see state_hash.h).
#include "app/state_hash.h"

#include <cmath>
#include <cstdio>

#include "engine/content/preferences.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "framework/prefs/save_box.h"

namespace app {

namespace {

struct Fnv {
    std::uint64_t h = 0xcbf29ce484222325ull;
    void bytes(const void* data, std::size_t n) {
        auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    }
    void text(const std::string& s) {
        bytes(s.data(), s.size());
        bytes("", 1);  // a separator, so "ab"+"c" and "a"+"bc" differ
    }
    void number(std::int64_t v) { bytes(&v, sizeof v); }
};

// Centimetres: fine enough to tell a drifted replay, coarse enough to ignore the last bits of a
// float that the same build computes the same anyway.
std::int64_t rounded(float v) { return std::isfinite(v) ? std::llround(double(v) * 100) : INT64_MIN; }

void object(Fnv& f, const anvil::Transform& t) {
    f.text(t.gameObject().name());
    const anvil::Vec3 p = t.position();
    f.number(rounded(p.x));
    f.number(rounded(p.y));
    f.number(rounded(p.z));
    for (std::size_t i = 0; i < t.childCount(); ++i) object(f, t.child(i));
}

}  // namespace

std::uint64_t stateHash(anvil::Engine& engine) {
    Fnv f;
    if (anvil::PreferencesStore::currentOrNull()) {
        Korvel::SaveBox box = Korvel::SaveBoxLoader::Load();
        for (std::int64_t v : {box.levelIndex, box.displayLevelIndex, box.coins, box.craftedItemId,
                               box.lockedWeaponIdInProgress, box.progressOnLockedWeaponInProgress})
            f.number(v);
        for (auto* list : {&box.lockedWeapons, &box.unlockedWeapons}) {
            f.number(std::int64_t(list->size()));
            for (std::int32_t id : *list) f.number(id);
        }
    }
    for (anvil::SceneId id : engine.scenes()) {
        if (const anvil::SceneInfo* info = engine.sceneInfo(id)) f.text(info->name);
        for (anvil::GameObject* root : engine.roots(id)) object(f, root->transform());
    }
    return f.h;
}

std::string hashText(std::uint64_t hash) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(hash));
    return buf;
}

}  // namespace app
