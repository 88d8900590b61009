#version 450
// The sharp picture with the blurred one added over it.
#include "inc/common.inc"
#pragma parameter GLOW_STRENGTH "Glow strength" 0.4 0.0 1.0 0.05

#pragma stage fragment
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 FragColor;
layout(set = 0, binding = 2) uniform sampler2D Source;
layout(set = 0, binding = 3) uniform sampler2D Original;
void main() {
    vec3 sharp = texture(Original, vTexCoord).rgb;
    vec3 glow = texture(Source, vTexCoord).rgb;
    FragColor = vec4(min(sharp + glow * params.GLOW_STRENGTH, vec3(1.0)), 1.0);
}
