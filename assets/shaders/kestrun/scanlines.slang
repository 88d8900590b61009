#version 450
// Darkens the lower part of every source line, as a CRT's gaps between lines.
#include "inc/common.inc"
#pragma parameter SCANLINE_DEPTH "Scanline depth" 0.5 0.0 1.0 0.05

#pragma stage fragment
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 FragColor;
layout(set = 0, binding = 2) uniform sampler2D Source;
void main() {
    vec3 colour = texture(Source, vTexCoord).rgb;
    float within = fract(vTexCoord.y * params.SourceSize.y);
    float shade = within < 0.5 ? 1.0 : 1.0 - params.SCANLINE_DEPTH;
    FragColor = vec4(colour * shade, 1.0);
}
