#version 450
// Reads the output of the pass named LATER, which runs after this one.
#include "inc/header.inc"
#include "inc/vertex.inc"

#pragma stage fragment
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 FragColor;
layout(set = 0, binding = 2) uniform sampler2D Source;
layout(set = 0, binding = 3) uniform sampler2D LATER;
void main() { FragColor = 0.5 * (texture(Source, vTexCoord) + texture(LATER, vTexCoord)); }
