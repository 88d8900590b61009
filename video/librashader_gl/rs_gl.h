// The GL entry points the filter chains call, taken from the loader the
// caller hands over (the context's own functions), never linked directly.
#pragma once

#include <GLES3/gl3.h>

#include <string>

#include "video/librashader/lrs_api.h"

namespace rs {

#define RS_GL_FUNCTIONS(X)                                                                                      \
    X(ActiveTexture) X(AttachShader) X(BindBuffer) X(BindFramebuffer) X(BindSampler) X(BindTexture)          \
    X(BindVertexArray) X(BlitFramebuffer) X(BufferData) X(CheckFramebufferStatus) X(Clear) X(ClearColor)     \
    X(CompileShader) X(CreateProgram) X(CreateShader) X(DeleteBuffers) X(DeleteFramebuffers)                 \
    X(DeleteProgram) X(DeleteSamplers) X(DeleteShader) X(DeleteTextures) X(DeleteVertexArrays) X(Disable)    \
    X(Enable) X(IsEnabled) X(DrawArrays) X(EnableVertexAttribArray) X(FramebufferTexture2D) X(GenBuffers)    \
    X(GenFramebuffers) X(GenSamplers) X(GenTextures) X(GenVertexArrays) X(GenerateMipmap)                   \
    X(GetActiveUniform) X(GetError) X(GetIntegerv) X(GetProgramBinary) X(GetProgramInfoLog) X(GetProgramiv) \
    X(GetShaderInfoLog) X(GetShaderiv) X(GetString) X(GetUniformLocation) X(LinkProgram) X(ProgramBinary)   \
    X(ProgramParameteri) X(SamplerParameteri) X(ShaderSource) X(TexImage2D) X(TexParameteri)               \
    X(TexStorage2D) X(TexSubImage2D) X(Uniform1f) X(Uniform1i) X(Uniform1ui) X(Uniform4fv)                   \
    X(UniformMatrix4fv) X(UseProgram) X(VertexAttribPointer) X(Viewport) X(PixelStorei) X(ColorMask)        \
    X(CopyTexSubImage2D) X(GetFloatv)

struct Gl {
#define RS_GL_SLOT(name) decltype(&gl##name) name = nullptr;
    RS_GL_FUNCTIONS(RS_GL_SLOT)
#undef RS_GL_SLOT
    bool es = true;         // an OpenGL ES context
    int glsl_version = 300; // the GLSL the translator writes for it
    bool border_clamp = false;
    bool program_binary = false;
    bool float_targets = false;
    std::string renderer;   // vendor, renderer and version: a cached binary is only for the same
};

// Fills every slot; false names the first function the loader did not give.
bool load_gl(libra_gl_loader_t loader, Gl* gl, std::string* missing);

}  // namespace rs
