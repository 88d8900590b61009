#version 450
// Red times 0.25, green times 50: what survives of the previous pass's target.
#include "inc/header.inc"
#include "inc/vertex.inc"

#pragma stage fragment
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 FragColor;
layout(set = 0, binding = 2) uniform sampler2D Source;
void main() {
    vec4 c = texture(Source, vTexCoord);
    FragColor = vec4(c.r * 0.25, c.g * 50.0, 0.0, 1.0);
}
