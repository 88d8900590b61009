#version 450
// Horizontal 5-tap blur of Source.
#include "inc/common.inc"

#pragma stage fragment
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 FragColor;
layout(set = 0, binding = 2) uniform sampler2D Source;
void main() {
    float dx = params.SourceSize.z;
    vec3 sum = texture(Source, vTexCoord).rgb * 0.4;
    sum += texture(Source, vTexCoord + vec2(dx, 0.0)).rgb * 0.2;
    sum += texture(Source, vTexCoord - vec2(dx, 0.0)).rgb * 0.2;
    sum += texture(Source, vTexCoord + vec2(2.0 * dx, 0.0)).rgb * 0.1;
    sum += texture(Source, vTexCoord - vec2(2.0 * dx, 0.0)).rgb * 0.1;
    FragColor = vec4(sum, 1.0);
}
