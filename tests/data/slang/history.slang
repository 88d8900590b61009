#version 450
// Left half: the previous frame's input; right half: the one before.
#include "inc/header.inc"
#include "inc/vertex.inc"

#pragma stage fragment
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 FragColor;
layout(set = 0, binding = 2) uniform sampler2D OriginalHistory1;
layout(set = 0, binding = 3) uniform sampler2D OriginalHistory2;
void main() {
    FragColor = vTexCoord.x < 0.5 ? texture(OriginalHistory1, vTexCoord) : texture(OriginalHistory2, vTexCoord);
}
