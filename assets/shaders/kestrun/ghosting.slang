#version 450
// An LCD's slow response: each frame keeps part of the last one shown.
#include "inc/common.inc"
#pragma parameter GHOSTING "Ghosting" 0.4 0.0 0.9 0.05

#pragma stage fragment
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 FragColor;
layout(set = 0, binding = 2) uniform sampler2D Source;
layout(set = 0, binding = 3) uniform sampler2D PassFeedback0;
void main() {
    vec3 now = texture(Source, vTexCoord).rgb;
    vec3 before = texture(PassFeedback0, vTexCoord).rgb;
    FragColor = vec4(mix(now, before, params.GHOSTING), 1.0);
}
