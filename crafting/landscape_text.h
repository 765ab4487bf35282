// LandscapeText: the station's 3D texts keep a readable size in landscape. The station is framed
// for portrait; on a wider-than-tall screen the same view fills a screen half as high, so its
// texts would shrink to about 8 px. While the screen is wider than tall, the text's character
// size is `_landscapeScale` times its own (the breathing and the weapon name's tweens work on the
// scale and the font size, which this leaves alone).
#pragma once

#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/ref.h"
#include "engine/core/transient.h"
#include "engine/render/text_mesh.h"

namespace Korvel::FpsEngine::ECS {

class LandscapeText : public anvil::Component {
    ANVIL_COMPONENT(LandscapeText)
public:
    static void reflect(anvil::TypeBuilder<LandscapeText>& t) {
        t.field("_text", &LandscapeText::_text);
        t.field("_landscapeScale", &LandscapeText::_landscapeScale);
    }

    anvil::Ref<anvil::TextMesh> _text;
    float _landscapeScale = 1.5f;

protected:
    void onStart() override;
    void onUpdate() override;

private:
    anvil::Transient<float> _baseSize;
    anvil::Transient<bool> _landscape;
};

}  // namespace Korvel::FpsEngine::ECS
