#version 450
// Rotation, FrameDirection, the sub-frames and OriginalAspect as colours.
layout(push_constant) uniform Push {
    uint Rotation;
    int FrameDirection;
    uint TotalSubFrames;
    uint CurrentSubFrame;
    float OriginalAspect;
} params;
layout(std140, set = 0, binding = 0) uniform UBO {
    mat4 MVP;
} global;
#include "inc/vertex.inc"

#pragma stage fragment
layout(location = 0) out vec4 FragColor;
void main() {
    FragColor = vec4(float(params.Rotation) * 10.0 + float(params.FrameDirection) * 20.0 + 100.0,
                     float(params.TotalSubFrames) * 30.0, float(params.CurrentSubFrame) * 40.0,
                     params.OriginalAspect * 100.0) / 255.0;
}
