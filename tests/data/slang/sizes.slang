#version 450
// Writes sizes as colours (one unit per pixel of size): the left half the
// pass outputs', the right half the others.
layout(push_constant) uniform Push {
    vec4 PassOutputSize0;
    vec4 PassOutputSize1;
    vec4 PassOutputSize2;
    vec4 MIDDLESize;
    vec4 SourceSize;
    vec4 OriginalSize;
} params;
layout(std140, set = 0, binding = 0) uniform UBO {
    mat4 MVP;
    vec4 OutputSize;
    vec4 FinalViewportSize;
} global;
#include "inc/vertex.inc"

#pragma stage fragment
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 FragColor;
layout(set = 0, binding = 2) uniform sampler2D Source;
void main() {
    vec4 left = vec4(params.PassOutputSize0.x, params.PassOutputSize1.x, params.PassOutputSize1.y, params.PassOutputSize2.x);
    vec4 right = vec4(params.MIDDLESize.y, params.OriginalSize.x, global.FinalViewportSize.x, global.OutputSize.y);
    vec4 c = vTexCoord.x < 0.5 ? left : right;
    // Source is sampled so pass 2 is used; its picture is white.
    FragColor = c / 255.0 * texture(Source, vTexCoord).a;
}
