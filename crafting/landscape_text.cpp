#include "crafting/landscape_text.h"

#include "engine/core/engine.h"
#include "engine/core/screen.h"
#include "engine/render/text_mesh.h"

namespace Korvel::FpsEngine::ECS {

void LandscapeText::onStart() {
    if (anvil::TextMesh* text = _text.get()) _baseSize = text->characterSize();
    _landscape = false;
}

void LandscapeText::onUpdate() {
    anvil::TextMesh* text = _text.get();
    if (!text) return;
    const anvil::Screen& screen = engine().screen();
    const bool landscape = screen.width() > screen.height();
    if (landscape == *_landscape) return;
    _landscape = landscape;
    text->setCharacterSize(*_baseSize * (landscape ? _landscapeScale : 1.0f));
}

}  // namespace Korvel::FpsEngine::ECS
