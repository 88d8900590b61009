#version 450
// Reads its own output of this frame, which the format forbids (its own
// last picture is PassFeedback0).
#include "inc/header.inc"
#include "inc/vertex.inc"

#pragma stage fragment
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 FragColor;
layout(set = 0, binding = 2) uniform sampler2D Source;
layout(set = 0, binding = 3) uniform sampler2D PassOutput0;
void main() { FragColor = 0.5 * (texture(Source, vTexCoord) + texture(PassOutput0, vTexCoord)); }
