// ExplosionBarrel: one burst, however often it is touched.
#include "gameplay/props/explosion_barrel.h"

#include "engine/core/game_object.h"
#include "engine/core/log.h"

namespace Props {

void ExplosionBarrel::Explode() {
    if (*_exploded) return;
    *_exploded = true;
    if (Enemy::BlowUpPartsController* burst = _blowUpPartsController.get())
        burst->ChainBlowUp();
    else
        anvil::Log::warning("barrel " + gameObject().path() +
                            ": _blowUpPartsController is not set; it cannot burst");
}

}  // namespace Props
