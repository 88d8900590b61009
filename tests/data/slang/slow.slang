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
#pragma parameter STEPS "Steps" 2500.0 1.0 60000.0 1.0
#include "inc/vertex.inc"

#pragma stage fragment
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 FragColor;
layout(set = 0, binding = 2) uniform sampler2D Source;
#define STEP x = fract(x * 1.618 + 0.31);
#define STEP8 STEP STEP STEP STEP STEP STEP STEP STEP
#define STEP64 STEP8 STEP8 STEP8 STEP8 STEP8 STEP8 STEP8 STEP8
void main() {
    vec3 c = texture(Source, vTexCoord).rgb;
    float x = c.r + vTexCoord.x;
    // The bound is a parameter, so the compiler can neither unroll nor fold
    // it; each turn does 64 steps, since a software renderer caps the turns
    // of a shader's loops (Mesa's llvmpipe at 65535).
    for (int i = 0; i < int(params.STEPS); ++i) {
        STEP64
    }
    FragColor = vec4(c + x * 1e-6, 1.0);
}
