#version 450
// Writes, on one colour, sizes a pass may know before any pass has drawn:
// its own output's (by alias and number) and a later pass's (by alias and
// number), one unit per pixel.
layout(push_constant) uniform Push {
    vec4 SELFSize;
    vec4 PassOutputSize0;
    vec4 PassOutputSize1;
    vec4 LATERSize;
} params;
layout(std140, set = 0, binding = 0) uniform UBO {
    mat4 MVP;
} global;
#include "inc/vertex.inc"

#pragma stage fragment
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 FragColor;
layout(set = 0, binding = 2) uniform sampler2D Source;
void main() {
    vec4 sizes = vec4(params.SELFSize.x, params.PassOutputSize1.x, params.LATERSize.y, params.PassOutputSize0.y);
    // Source is sampled so the pass has an input; the test picture is opaque.
    FragColor = sizes / 255.0 * texture(Source, vTexCoord).a;
}
