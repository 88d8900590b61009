#version 450
// Vertical 5-tap blur of Source.
#include "inc/common.inc"

#pragma stage fragment
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 FragColor;
layout(set = 0, binding = 2) uniform sampler2D Source;
void main() {
    float dy = params.SourceSize.w;
    vec3 sum = texture(Source, vTexCoord).rgb * 0.4;
    sum += texture(Source, vTexCoord + vec2(0.0, dy)).rgb * 0.2;
    sum += texture(Source, vTexCoord - vec2(0.0, dy)).rgb * 0.2;
    sum += texture(Source, vTexCoord + vec2(0.0, 2.0 * dy)).rgb * 0.1;
    sum += texture(Source, vTexCoord - vec2(0.0, 2.0 * dy)).rgb * 0.1;
    FragColor = vec4(sum, 1.0);
}
