#version 450
// Both look-up textures read at x = 1.25, beyond their right edge: the
// left half through RAMP (repeat), the right through EDGE (clamp to edge).
// Alpha carries RAMPSize.x times 50.
layout(push_constant) uniform Push {
    vec4 RAMPSize;
} params;
layout(std140, set = 0, binding = 0) uniform UBO {
    mat4 MVP;
} global;
#include "inc/vertex.inc"

#pragma stage fragment
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 FragColor;
layout(set = 0, binding = 2) uniform sampler2D RAMP;
layout(set = 0, binding = 3) uniform sampler2D EDGE;
void main() {
    vec3 c = vTexCoord.x < 0.5 ? texture(RAMP, vec2(1.25, 0.5)).rgb : texture(EDGE, vec2(1.25, 0.5)).rgb;
    FragColor = vec4(c, params.RAMPSize.x * 50.0 / 255.0);
}
