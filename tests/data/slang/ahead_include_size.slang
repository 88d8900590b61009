#version 450
// Copies Source. Its shared include declares the size of its own and the
// next pass's output and a sampler of the next pass's picture; none is
// used.
#include "inc/every_size.inc"
#include "inc/vertex.inc"

#pragma stage fragment
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 FragColor;
layout(set = 0, binding = 2) uniform sampler2D Source;
void main() { FragColor = texture(Source, vTexCoord); }
