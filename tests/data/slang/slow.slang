#version 450
// Draws the source after a long loop per pixel: a pass that compiles at
// once and draws slowly, as a heavy preset does on a software renderer.
layout(push_constant) uniform Push {
    vec4 SourceSize;
    float STEPS;
} params;
layout(std140, set = 0, binding = 0) uniform UBO {
    mat4 MVP;
} global;
#pragma parameter STEPS "Steps" 80000.0 1.0 1000000.0 1.0
#include "inc/vertex.inc"

#pragma stage fragment
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 FragColor;
layout(set = 0, binding = 2) uniform sampler2D Source;
void main() {
    vec3 c = texture(Source, vTexCoord).rgb;
    float x = c.r + vTexCoord.x;
    // The bound is a parameter, so the compiler can neither unroll nor fold it.
    for (int i = 0; i < int(params.STEPS); ++i) x = fract(x * 1.618 + 0.31);
    FragColor = vec4(c + x * 1e-6, 1.0);
}
