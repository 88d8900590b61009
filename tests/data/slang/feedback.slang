#version 450
// Adds 16 to red each frame from the pass's own last picture, read once by
// number and once by alias; FrameCount (mod 4) times 10 goes to blue.
#include "inc/header.inc"
#include "inc/vertex.inc"

#pragma stage fragment
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 FragColor;
layout(set = 0, binding = 2) uniform sampler2D PassFeedback0;
layout(set = 0, binding = 3) uniform sampler2D ACCFeedback;
void main() {
    float previous = vTexCoord.x < 0.5 ? texture(PassFeedback0, vTexCoord).r : texture(ACCFeedback, vTexCoord).r;
    FragColor = vec4(previous + 16.0 / 255.0, 0.0, float(global.FrameCount) * 10.0 / 255.0, 1.0);
}
