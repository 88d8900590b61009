#version 450
// 1 - colour, then scaled by GAIN and raised by OFFSET.
#include "inc/header.inc"
#pragma parameter GAIN "Gain" 1.0 0.0 2.0 0.05
#pragma parameter OFFSET "Offset" 0.0 0.0 1.0 0.01
#pragma name Inverted
#include "inc/vertex.inc"

#pragma stage fragment
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 FragColor;
layout(set = 0, binding = 2) uniform sampler2D Source;
void main() {
    vec3 c = texture(Source, vTexCoord).rgb;
    FragColor = vec4((vec3(1.0) - c) * params.GAIN + params.OFFSET, 1.0);
}
