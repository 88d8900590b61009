#version 450
// Writes 2.0 to red and 0.003 to green, for the next pass to scale down.
#include "inc/header.inc"
#include "inc/vertex.inc"

#pragma stage fragment
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 FragColor;
void main() { FragColor = vec4(2.0, 0.003, 0.0, 1.0); }
