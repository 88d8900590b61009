#version 450
// A handheld LCD's pixel grid: the right and bottom edge of every source
// pixel darkened.
#include "inc/common.inc"
#pragma parameter GRID_DEPTH "Grid depth" 0.35 0.0 1.0 0.05

#pragma stage fragment
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 FragColor;
layout(set = 0, binding = 2) uniform sampler2D Source;
void main() {
    vec3 colour = texture(Source, vTexCoord).rgb;
    vec2 within = fract(vTexCoord * params.SourceSize.xy);
    float edge = (within.x > 0.8 || within.y > 0.8) ? 1.0 - params.GRID_DEPTH : 1.0;
    FragColor = vec4(colour * edge, 1.0);
}
