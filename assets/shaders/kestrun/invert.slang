#version 450
// One minus each colour.
#include "inc/common.inc"

#pragma stage fragment
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 FragColor;
layout(set = 0, binding = 2) uniform sampler2D Source;
void main() { FragColor = vec4(vec3(1.0) - texture(Source, vTexCoord).rgb, 1.0); }
