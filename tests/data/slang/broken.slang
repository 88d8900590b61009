#version 450
#include "inc/header.inc"
#include "inc/vertex.inc"

#pragma stage fragment
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 FragColor;
void main() {
    FragColor = vec4(undeclared_colour, 1.0);
}
