#version 450
// Red from the aliased pass, green from Original, blue from PassOutput0.
#include "inc/header.inc"
#include "inc/vertex.inc"

#pragma stage fragment
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 FragColor;
layout(set = 0, binding = 2) uniform sampler2D FIRST;
layout(set = 0, binding = 3) uniform sampler2D Original;
layout(set = 0, binding = 4) uniform sampler2D PassOutput0;
void main() {
    FragColor = vec4(texture(FIRST, vTexCoord).r, texture(Original, vTexCoord).g, texture(PassOutput0, vTexCoord).b, 1.0);
}
