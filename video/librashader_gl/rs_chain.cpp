#include "video/librashader_gl/rs_chain.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#include <stb/stb_image.h>

#include "host/host_files.h"
#include "video/librashader_gl/rs_cache.h"
#include "video/librashader_gl/rs_compile.h"

namespace rs {

bool load_gl(libra_gl_loader_t loader, Gl* gl, std::string* missing) {
    if (!loader) {
        *missing = "no GL loader";
        return false;
    }
#define RS_GL_LOAD(name)                                                                     \
    gl->name = reinterpret_cast<decltype(gl->name)>(const_cast<void*>(loader("gl" #name))); \
    if (!gl->name) {                                                                         \
        *missing = "gl" #name;                                                               \
        return false;                                                                        \
    }
    RS_GL_FUNCTIONS(RS_GL_LOAD)
#undef RS_GL_LOAD
    return true;
}

namespace {

constexpr GLenum kClampToBorder = 0x812D;
constexpr GLenum kFramebufferSrgb = 0x8DB9;
// The largest look-up texture file read; real presets ship pictures of a few MiB.
constexpr size_t kMaxLutBytes = size_t(64) << 20;

enum class Src { None, Original, Source, History, Output, Feedback, Lut };
struct TexRef {
    Src kind = Src::None;
    int index = 0;
};

enum class Sem {
    MVP, OutputSize, FinalViewportSize, FrameCount, FrameDirection, Rotation, TotalSubFrames, CurrentSubFrame,
    OriginalAspect, OriginalFPS, FrameTimeDelta, TextureSize, Param
};

struct UniformSlot {
    GLint location;
    GLenum type;
    Sem sem;
    TexRef tex;
    std::string param;
};

struct SamplerSlot {
    GLint unit;
    TexRef tex;
};

struct Surface {
    Texture texture;
    GLenum format = GL_RGBA8;
    int levels = 1;
};

struct Pass {
    PassSettings settings;
    GLuint program = 0;
    std::vector<UniformSlot> uniforms;
    std::vector<SamplerSlot> samplers;
    Surface out[2];  // the second only for a pass whose feedback is read
    int current = 0;
    bool feedback = false;
    int levels = 1;
    GLenum format = GL_RGBA8;
    int width = 0, height = 0;
};

struct Lut {
    LutSettings settings;
    Texture texture;
    int levels = 1;
};

bool digits(const std::string& text, size_t from, int* out) {
    if (from >= text.size() || text.size() - from > 4) return false;
    for (size_t i = from; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    *out = std::atoi(text.c_str() + from);
    return true;
}

bool starts(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// A test run of the program names a descriptor (KESTRUN_SHADER_PROGRESS_FD)
// on which it tells its parent how far the compile is: "pass <done> <total>".
void tell_progress(size_t done, size_t total) {
    static const int fd = [] {
        const char* text = std::getenv("KESTRUN_SHADER_PROGRESS_FD");
        return text && text[0] >= '0' && text[0] <= '9' ? std::atoi(text) : -1;
    }();
    if (fd < 0) return;
    char line[64];
    const int n = std::snprintf(line, sizeof(line), "pass %zu %zu\n", done, total);
    if (n > 0 && ::write(fd, line, static_cast<size_t>(n)) < 0) return;  // best effort
}

}  // namespace

struct Chain::Impl {
    Gl gl;
    std::vector<Pass> passes;
    std::vector<Lut> luts;
    std::vector<Surface> history;
    int history_head = 0;
    int history_needed = 0;
    std::vector<Parameter> declared;
    std::map<std::string, float> params;
    GLuint vao = 0, vbo = 0, fbo = 0, read_fbo = 0;
    std::map<int, GLuint> samplers;
    int max_texture = 4096;
    int units_used = 0;

    ~Impl() {
        for (Pass& p : passes) {
            if (p.program) gl.DeleteProgram(p.program);
            for (Surface& t : p.out) drop(&t.texture);
        }
        for (Lut& l : luts) drop(&l.texture);
        for (Surface& t : history) drop(&t.texture);
        for (auto& [key, sampler] : samplers) gl.DeleteSamplers(1, &sampler);
        if (vao) gl.DeleteVertexArrays(1, &vao);
        if (vbo) gl.DeleteBuffers(1, &vbo);
        if (fbo) gl.DeleteFramebuffers(1, &fbo);
        if (read_fbo) gl.DeleteFramebuffers(1, &read_fbo);
    }

    void drop(Texture* t) {
        if (t->name) gl.DeleteTextures(1, &t->name);
        *t = Texture{};
    }

    bool has_extension(const char* name) {
        auto get_stringi = reinterpret_cast<const GLubyte* (*)(GLenum, GLuint)>(gl_stringi);
        GLint count = 0;
        gl.GetIntegerv(GL_NUM_EXTENSIONS, &count);
        for (GLint i = 0; get_stringi && i < count; ++i) {
            const char* ext = reinterpret_cast<const char*>(get_stringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
            if (ext && std::strcmp(ext, name) == 0) return true;
        }
        return false;
    }
    const void* gl_stringi = nullptr;

    void describe_context() {
        const char* version = reinterpret_cast<const char*>(gl.GetString(GL_VERSION));
        const std::string v = version ? version : "";
        gl.es = v.find("OpenGL ES") != std::string::npos;
        int major = 3, minor = 0;
        const size_t digit = v.find_first_of("0123456789");
        if (digit != std::string::npos) std::sscanf(v.c_str() + digit, "%d.%d", &major, &minor);
        gl.glsl_version = gl.es ? (major > 3 || (major == 3 && minor >= 1) ? 310 : 300) : 330;
        gl.border_clamp = !gl.es || (major == 3 && minor >= 2) || major > 3 ||
                          has_extension("GL_EXT_texture_border_clamp") || has_extension("GL_OES_texture_border_clamp");
        gl.float_targets = !gl.es || has_extension("GL_EXT_color_buffer_float") ||
                           has_extension("GL_EXT_color_buffer_half_float");
        GLint formats = 0;
        gl.GetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
        gl.program_binary = formats > 0;
        const char* vendor = reinterpret_cast<const char*>(gl.GetString(GL_VENDOR));
        const char* renderer = reinterpret_cast<const char*>(gl.GetString(GL_RENDERER));
        gl.renderer = std::string(vendor ? vendor : "") + "|" + (renderer ? renderer : "") + "|" + v;
        gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture);
        if (max_texture <= 0) max_texture = 4096;
    }

    std::string target_name() const { return std::to_string(gl.glsl_version) + (gl.es ? " es" : ""); }

    // ---- programs ----

    GLuint compile_stage(GLenum kind, const std::string& text, std::string* log) {
        GLuint shader = gl.CreateShader(kind);
        const char* source = text.c_str();
        gl.ShaderSource(shader, 1, &source, nullptr);
        gl.CompileShader(shader);
        GLint ok = 0;
        gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char buffer[2048] = {};
            gl.GetShaderInfoLog(shader, sizeof(buffer) - 1, nullptr, buffer);
            *log = buffer;
            gl.DeleteShader(shader);
            return 0;
        }
        return shader;
    }

    GLuint link(const std::string& vertex, const std::string& fragment, std::string* log) {
        GLuint vs = compile_stage(GL_VERTEX_SHADER, vertex, log);
        if (!vs) return 0;
        GLuint fs = compile_stage(GL_FRAGMENT_SHADER, fragment, log);
        if (!fs) {
            gl.DeleteShader(vs);
            return 0;
        }
        GLuint program = gl.CreateProgram();
        gl.AttachShader(program, vs);
        gl.AttachShader(program, fs);
        if (gl.program_binary) gl.ProgramParameteri(program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
        gl.LinkProgram(program);
        gl.DeleteShader(vs);
        gl.DeleteShader(fs);
        GLint ok = 0;
        gl.GetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
            char buffer[2048] = {};
            gl.GetProgramInfoLog(program, sizeof(buffer) - 1, nullptr, buffer);
            *log = buffer;
            gl.DeleteProgram(program);
            return 0;
        }
        return program;
    }

    GLuint from_binary(const CacheEntry& entry) {
        if (!gl.program_binary || entry.binary.empty() || entry.renderer != gl.renderer) return 0;
        GLuint program = gl.CreateProgram();
        gl.ProgramBinary(program, entry.binary_format, entry.binary.data(), static_cast<GLsizei>(entry.binary.size()));
        GLint ok = 0;
        gl.GetProgramiv(program, GL_LINK_STATUS, &ok);
        // A driver that refuses the binary leaves an error behind; it is not this frame's.
        while (gl.GetError() != GL_NO_ERROR) {
        }
        if (!ok) {
            gl.DeleteProgram(program);
            return 0;
        }
        return program;
    }

    void store(const std::string& key, GLuint program, const std::string& vertex, const std::string& fragment) {
        CacheEntry entry;
        entry.vertex = vertex;
        entry.fragment = fragment;
        if (gl.program_binary) {
            GLint length = 0;
            gl.GetProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &length);
            if (length > 0 && length < (64 << 20)) {
                entry.binary.resize(static_cast<size_t>(length));
                GLenum format = 0;
                GLsizei written = 0;
                gl.GetProgramBinary(program, length, &written, &format, entry.binary.data());
                entry.binary.resize(static_cast<size_t>(std::max(written, 0)));
                entry.binary_format = format;
                if (!entry.binary.empty()) entry.renderer = gl.renderer;
            }
        }
        cache_store(key, entry);
    }

    bool build_program(Pass* pass, bool use_cache, std::string* error) {
        const StageSources& src = pass->settings.sources;
        const std::string key = cache_key(target_name(), src.vertex.text, src.fragment.text);
        CacheEntry cached;
        if (use_cache && cache_load(key, &cached)) {
            pass->program = from_binary(cached);
            if (pass->program) return true;
            std::string log;
            pass->program = link(cached.vertex, cached.fragment, &log);
            if (pass->program) {
                store(key, pass->program, cached.vertex, cached.fragment);
                return true;
            }
        }
        Translated glsl;
        rs::Target target{gl.es, gl.glsl_version};
        if (!translate(src, target, &glsl, error)) return false;
        std::string log;
        pass->program = link(glsl.vertex, glsl.fragment, &log);
        if (!pass->program) {
            while (!log.empty() && (log.back() == '\n' || log.back() == '\0')) log.pop_back();
            *error = src.files[0] + ": the GL driver refused the translated shader: " + log;
            return false;
        }
        if (use_cache) store(key, pass->program, glsl.vertex, glsl.fragment);
        return true;
    }

    // ---- names ----

    int alias_index(const std::string& name, int limit) const {
        for (int i = 0; i < limit; ++i)
            if (!passes[static_cast<size_t>(i)].settings.alias.empty() && passes[static_cast<size_t>(i)].settings.alias == name)
                return i;
        return -1;
    }

    // What a sampler (or, without "Size", a size semantic) of pass `p` names.
    TexRef resolve(const std::string& name, int p) const {
        const int count = static_cast<int>(passes.size());
        int n = 0;
        if (name == "Original") return {Src::Original, 0};
        if (name == "Source") return {Src::Source, 0};
        if (starts(name, "OriginalHistory") && digits(name, 15, &n)) return n == 0 ? TexRef{Src::Original, 0} : TexRef{Src::History, n};
        if (starts(name, "PassOutput") && digits(name, 10, &n)) return n < p ? TexRef{Src::Output, n} : TexRef{};
        if (starts(name, "PassFeedback") && digits(name, 12, &n)) return n < count ? TexRef{Src::Feedback, n} : TexRef{};
        if (int i = alias_index(name, p); i >= 0) return {Src::Output, i};
        if (name.size() > 8 && name.compare(name.size() - 8, 8, "Feedback") == 0)
            if (int i = alias_index(name.substr(0, name.size() - 8), count); i >= 0) return {Src::Feedback, i};
        for (size_t i = 0; i < luts.size(); ++i)
            if (luts[i].settings.name == name) return {Src::Lut, static_cast<int>(i)};
        return {};
    }

    // What a size semantic of pass `p` names. Unlike a picture, the size of
    // any pass's output is known before the frame is drawn, so its own and
    // later passes' sizes are what they will be this frame (shared includes
    // declare every pass's size for every pass).
    TexRef resolve_size(const std::string& name, int p) const {
        const int count = static_cast<int>(passes.size());
        int n = 0;
        if (starts(name, "PassOutput") && digits(name, 10, &n)) return n < count ? TexRef{Src::Output, n} : TexRef{};
        if (alias_index(name, p) < 0)
            if (int i = alias_index(name, count); i >= 0) return {Src::Output, i};
        return resolve(name, p);
    }

    // "OriginalHistorySize3" -> "OriginalHistory3", "FooSize" -> "Foo"; "" when not a size.
    static std::string size_target(const std::string& name) {
        for (const char* prefix : {"OriginalHistorySize", "PassOutputSize", "PassFeedbackSize"}) {
            const size_t n = std::strlen(prefix);
            if (starts(name, prefix) && name.size() > n) return name.substr(0, n - 4) + name.substr(n);
        }
        if (name.size() > 4 && name.compare(name.size() - 4, 4, "Size") == 0) return name.substr(0, name.size() - 4);
        return {};
    }

    void note(const TexRef& ref) {
        if (ref.kind == Src::History) history_needed = std::max(history_needed, ref.index);
        if (ref.kind == Src::Feedback) passes[static_cast<size_t>(ref.index)].feedback = true;
    }

    // The pass at or after `p` whose output of this frame the sampler `name`
    // would read, or -1. The format allows a pass only
    // the outputs of passes before it; its own or a later one's picture is
    // read as feedback (PassFeedbackN, "<alias>Feedback") or not at all.
    int reads_ahead(const std::string& name, int p) const {
        int n = 0;
        if (starts(name, "PassOutput") && digits(name, 10, &n)) return n >= p ? n : -1;
        const int count = static_cast<int>(passes.size());
        for (int i = p; i < count; ++i)
            if (!passes[static_cast<size_t>(i)].settings.alias.empty() && passes[static_cast<size_t>(i)].settings.alias == name)
                return alias_index(name, p) < 0 ? i : -1;
        return -1;
    }

    bool refuse_ahead(const std::string& name, int p, std::string* error) const {
        const int ahead = reads_ahead(name, p);
        if (ahead < 0) return false;
        const auto& files = passes[static_cast<size_t>(p)].settings.sources.files;
        *error = (files.empty() ? std::string("pass ") + std::to_string(p) : files.front()) + ": pass #" +
                 std::to_string(p) + " reads " + name + ", the output of pass #" + std::to_string(ahead) +
                 (ahead == p ? " (itself)" : "") +
                 " in the same frame; a pass reads only earlier passes, and a picture of its own or a later "
                 "pass as feedback";
        return true;
    }

    bool reflect(int p, std::string* error) {
        Pass& pass = passes[static_cast<size_t>(p)];
        GLint count = 0;
        gl.GetProgramiv(pass.program, GL_ACTIVE_UNIFORMS, &count);
        gl.UseProgram(pass.program);
        int unit = 0;
        for (GLint i = 0; i < count; ++i) {
            char raw[256] = {};
            GLsizei length = 0;
            GLint size = 0;
            GLenum type = 0;
            gl.GetActiveUniform(pass.program, static_cast<GLuint>(i), sizeof(raw) - 1, &length, &size, &type, raw);
            const std::string full = raw;
            if (full.find('[') != std::string::npos) continue;
            const GLint location = gl.GetUniformLocation(pass.program, raw);
            if (location < 0) continue;
            if (type == GL_SAMPLER_2D) {
                if (refuse_ahead(full, p, error)) return false;
                const TexRef ref = resolve(full, p);
                gl.Uniform1i(location, unit);
                pass.samplers.push_back({unit++, ref});
                note(ref);
                continue;
            }
            std::string name;
            for (const char* prefix : kBlockPrefixes)
                if (starts(full, prefix)) name = full.substr(std::strlen(prefix));
            if (name.empty()) continue;
            UniformSlot slot{location, type, Sem::Param, {}, {}};
            if (name == "MVP") slot.sem = Sem::MVP;
            else if (name == "OutputSize") slot.sem = Sem::OutputSize;
            else if (name == "FinalViewportSize") slot.sem = Sem::FinalViewportSize;
            else if (name == "FrameCount") slot.sem = Sem::FrameCount;
            else if (name == "FrameDirection") slot.sem = Sem::FrameDirection;
            else if (name == "Rotation") slot.sem = Sem::Rotation;
            else if (name == "TotalSubFrames") slot.sem = Sem::TotalSubFrames;
            else if (name == "CurrentSubFrame") slot.sem = Sem::CurrentSubFrame;
            else if (name == "OriginalAspect") slot.sem = Sem::OriginalAspect;
            else if (name == "OriginalFPS") slot.sem = Sem::OriginalFPS;
            else if (name == "FrameTimeDelta") slot.sem = Sem::FrameTimeDelta;
            else if (params.count(name)) slot.param = name;
            else if (const std::string target = size_target(name); !target.empty() && resolve_size(target, p).kind != Src::None) {
                slot.sem = Sem::TextureSize;
                slot.tex = resolve_size(target, p);
                note(slot.tex);
            } else {
                continue;
            }
            pass.uniforms.push_back(slot);
        }
        units_used = std::max(units_used, unit);
        gl.UseProgram(0);
        return true;
    }

    // ---- textures ----

    GLuint sampler(bool linear, Wrap wrap, bool mip) {
        const int key = (linear ? 1 : 0) | (static_cast<int>(wrap) << 1) | (mip ? 8 : 0);
        auto found = samplers.find(key);
        if (found != samplers.end()) return found->second;
        GLuint s = 0;
        gl.GenSamplers(1, &s);
        const GLenum min = mip ? (linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST) : (linear ? GL_LINEAR : GL_NEAREST);
        gl.SamplerParameteri(s, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(min));
        gl.SamplerParameteri(s, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
        GLenum mode = GL_CLAMP_TO_EDGE;
        if (wrap == Wrap::Repeat) mode = GL_REPEAT;
        else if (wrap == Wrap::Mirror) mode = GL_MIRRORED_REPEAT;
        else if (wrap == Wrap::Border && gl.border_clamp) mode = kClampToBorder;
        gl.SamplerParameteri(s, GL_TEXTURE_WRAP_S, static_cast<GLint>(mode));
        gl.SamplerParameteri(s, GL_TEXTURE_WRAP_T, static_cast<GLint>(mode));
        samplers[key] = s;
        return s;
    }

    static int full_levels(int w, int h) {
        int levels = 1;
        while ((w | h) >> levels) ++levels;
        return levels;
    }

    void clear(GLuint texture) {
        gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
        gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        gl.ClearColor(0, 0, 0, 0);
        gl.Clear(GL_COLOR_BUFFER_BIT);
    }

    // (Re)makes `t` at the size; a new texture starts transparent black.
    bool ensure(Surface* t, int w, int h, GLenum format, int levels, std::string* error) {
        if (t->texture.name && t->texture.width == w && t->texture.height == h && t->format == format && t->levels == levels)
            return true;
        drop(&t->texture);
        gl.GenTextures(1, &t->texture.name);
        gl.BindTexture(GL_TEXTURE_2D, t->texture.name);
        gl.TexStorage2D(GL_TEXTURE_2D, levels, format, w, h);
        gl.BindTexture(GL_TEXTURE_2D, 0);
        t->texture.width = w;
        t->texture.height = h;
        t->format = format;
        t->levels = levels;
        gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
        gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->texture.name, 0);
        if (gl.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            drop(&t->texture);
            if (format != GL_RGBA8) return ensure(t, w, h, GL_RGBA8, levels, error);
            *error = "frame: a " + std::to_string(w) + "x" + std::to_string(h) + " pass target is not renderable";
            return false;
        }
        clear(t->texture.name);
        return true;
    }

    bool load_luts(std::string* error) {
        for (Lut& lut : luts) {
            int w = 0, h = 0, channels = 0;
            // Read through the host's reader (a regular file only, never a
            // blocking open, at most kMaxLutBytes): a FIFO or a device named
            // by a preset would otherwise stop the frame or fill memory.
            std::string bytes, why;
            if (!host_read_file(lut.settings.path.c_str(), kMaxLutBytes, bytes, &why)) {
                if (why == "not found")
                    *error = "the texture " + lut.settings.name + " is missing: " + lut.settings.path;
                else
                    *error = lut.settings.path + ": the texture " + lut.settings.name +
                             (why == "not a regular file" ? " is not a regular file" : " cannot be read (" + why + ")");
                return false;
            }
            const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
            const int size = static_cast<int>(bytes.size());
            // The size first, so a huge picture is refused before it is decoded.
            if (stbi_info_from_memory(data, size, &w, &h, &channels) && (w > max_texture || h > max_texture)) {
                *error = lut.settings.path + ": the texture is larger than the context allows";
                return false;
            }
            stbi_uc* pixels = stbi_load_from_memory(data, size, &w, &h, &channels, 4);
            if (!pixels) {
                *error = lut.settings.path + ": cannot read the texture " + lut.settings.name + " (" +
                         (stbi_failure_reason() ? stbi_failure_reason() : "unknown") + ")";
                return false;
            }
            if (w > max_texture || h > max_texture) {
                stbi_image_free(pixels);
                *error = lut.settings.path + ": the texture is larger than the context allows";
                return false;
            }
            lut.levels = lut.settings.mipmap ? full_levels(w, h) : 1;
            gl.GenTextures(1, &lut.texture.name);
            lut.texture.width = w;
            lut.texture.height = h;
            gl.BindTexture(GL_TEXTURE_2D, lut.texture.name);
            gl.TexStorage2D(GL_TEXTURE_2D, lut.levels, GL_RGBA8, w, h);
            gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
            gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
            if (lut.levels > 1) gl.GenerateMipmap(GL_TEXTURE_2D);
            gl.BindTexture(GL_TEXTURE_2D, 0);
            stbi_image_free(pixels);
        }
        return true;
    }

    void make_quad() {
        // Position (x, y, 0, 1) at location 0, TexCoord (x, y) at location 1.
        const float quad[] = {0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1, 1, 1};
        GLint previous = 0;
        gl.GetIntegerv(GL_VERTEX_ARRAY_BINDING, &previous);
        gl.GenVertexArrays(1, &vao);
        gl.GenBuffers(1, &vbo);
        gl.BindVertexArray(vao);
        gl.BindBuffer(GL_ARRAY_BUFFER, vbo);
        gl.BufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
        gl.EnableVertexAttribArray(0);
        gl.VertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
        gl.EnableVertexAttribArray(1);
        gl.VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 6 * sizeof(float), reinterpret_cast<void*>(4 * sizeof(float)));
        gl.BindVertexArray(static_cast<GLuint>(previous));
        gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    }

    // ---- frames ----

    struct Bound {
        Texture texture;
        bool linear;
        Wrap wrap;
        bool mip;
    };

    Bound lookup(const TexRef& ref, int p, const Texture& original, const Texture& source) {
        const int count = static_cast<int>(passes.size());
        const PassSettings& first = passes[0].settings;
        auto consumer = [&](int k) -> const PassSettings& {
            return passes[static_cast<size_t>(std::min(k + 1, count - 1))].settings;
        };
        switch (ref.kind) {
        case Src::Original:
            return {original, first.linear, first.wrap, false};
        case Src::Source: {
            const PassSettings& s = passes[static_cast<size_t>(p)].settings;
            const bool mip = p > 0 && s.mipmap_input && passes[static_cast<size_t>(p - 1)].levels > 1;
            return {source, s.linear, s.wrap, mip};
        }
        case Src::History: {
            const int n = static_cast<int>(history.size());
            const Surface& t = history[static_cast<size_t>((history_head + ref.index - 1) % n)];
            return {t.texture, first.linear, first.wrap, false};
        }
        case Src::Output: {
            const Pass& q = passes[static_cast<size_t>(ref.index)];
            return {q.out[q.current].texture, consumer(ref.index).linear, consumer(ref.index).wrap,
                    q.levels > 1 && consumer(ref.index).mipmap_input};
        }
        case Src::Feedback: {
            const Pass& q = passes[static_cast<size_t>(ref.index)];
            return {q.out[q.feedback ? 1 - q.current : q.current].texture, consumer(ref.index).linear,
                    consumer(ref.index).wrap, false};
        }
        case Src::Lut: {
            const Lut& l = luts[static_cast<size_t>(ref.index)];
            return {l.texture, l.settings.linear, l.settings.wrap, l.levels > 1};
        }
        case Src::None:
            break;
        }
        return {{}, false, Wrap::Edge, false};
    }

    static void size_vec(const Texture& t, float out[4]) {
        const float w = static_cast<float>(std::max(t.width, 1)), h = static_cast<float>(std::max(t.height, 1));
        out[0] = w;
        out[1] = h;
        out[2] = 1.0f / w;
        out[3] = 1.0f / h;
    }

    int scaled(Scale type, float scale, int source, int viewport) const {
        double v = scale;
        if (type == Scale::Source) v = source * static_cast<double>(scale);
        else if (type == Scale::Viewport) v = viewport * static_cast<double>(scale);
        const long rounded = std::lround(v);
        return static_cast<int>(std::clamp<long>(rounded, 1, max_texture));
    }

    void run_pass(int p, const FrameInput& in, const Texture& original, const Texture& source, GLuint target, int w,
                  int h) {
        Pass& pass = passes[static_cast<size_t>(p)];
        gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
        gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
        gl.Viewport(0, 0, w, h);
        gl.UseProgram(pass.program);
        static const float kMvp[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};
        const unsigned mod = pass.settings.frame_count_mod;
        const unsigned count = static_cast<unsigned>(mod ? in.frame_count % mod : in.frame_count);
        for (const UniformSlot& u : pass.uniforms) {
            float v[4];
            switch (u.sem) {
            case Sem::MVP:
                if (u.type == GL_FLOAT_MAT4) gl.UniformMatrix4fv(u.location, 1, GL_FALSE, in.mvp ? in.mvp : kMvp);
                break;
            case Sem::OutputSize:
                size_vec(Texture{0, w, h}, v);
                if (u.type == GL_FLOAT_VEC4) gl.Uniform4fv(u.location, 1, v);
                break;
            case Sem::FinalViewportSize:
                size_vec(Texture{0, in.out_width, in.out_height}, v);
                if (u.type == GL_FLOAT_VEC4) gl.Uniform4fv(u.location, 1, v);
                break;
            case Sem::TextureSize:
                // A pass's output is sized for this frame before any pass
                // runs, also where its texture is not made yet (a later
                // pass) or is the caller's (the last).
                if (u.tex.kind == Src::Output) {
                    const Pass& q = passes[static_cast<size_t>(u.tex.index)];
                    size_vec(Texture{0, q.width, q.height}, v);
                } else {
                    size_vec(lookup(u.tex, p, original, source).texture, v);
                }
                if (u.type == GL_FLOAT_VEC4) gl.Uniform4fv(u.location, 1, v);
                break;
            case Sem::OriginalAspect:
            case Sem::OriginalFPS: {
                const float value = u.sem == Sem::OriginalFPS
                                        ? in.frames_per_second
                                        : static_cast<float>(original.width) / static_cast<float>(std::max(original.height, 1));
                if (u.type == GL_FLOAT) gl.Uniform1f(u.location, value);
                break;
            }
            case Sem::FrameCount:
            case Sem::FrameDirection:
            case Sem::Rotation:
            case Sem::TotalSubFrames:
            case Sem::CurrentSubFrame:
            case Sem::FrameTimeDelta: {
                long value = 1;  // one sub-frame, the first
                if (u.sem == Sem::FrameCount) value = static_cast<long>(count);
                else if (u.sem == Sem::FrameDirection) value = in.frame_direction;
                else if (u.sem == Sem::Rotation) value = static_cast<long>(in.rotation);
                else if (u.sem == Sem::FrameTimeDelta) value = static_cast<long>(in.frame_time_ms);
                if (u.type == GL_UNSIGNED_INT) gl.Uniform1ui(u.location, static_cast<GLuint>(value));
                else if (u.type == GL_INT) gl.Uniform1i(u.location, static_cast<GLint>(value));
                else if (u.type == GL_FLOAT) gl.Uniform1f(u.location, static_cast<float>(value));
                break;
            }
            case Sem::Param:
                if (u.type == GL_FLOAT) gl.Uniform1f(u.location, params[u.param]);
                break;
            }
        }
        for (const SamplerSlot& s : pass.samplers) {
            const Bound b = lookup(s.tex, p, original, source);
            gl.ActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(s.unit));
            gl.BindTexture(GL_TEXTURE_2D, b.texture.name);
            gl.BindSampler(static_cast<GLuint>(s.unit), sampler(b.linear, b.wrap, b.mip));
        }
        const bool srgb = !gl.es && pass.format == GL_SRGB8_ALPHA8 && target != in.out_texture;
        if (srgb) gl.Enable(kFramebufferSrgb);
        gl.BindVertexArray(vao);
        gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        if (srgb) gl.Disable(kFramebufferSrgb);
    }

    void blit(GLuint from, int fw, int fh, GLuint to, int tw, int th, bool linear) {
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, read_fbo);
        gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, from, 0);
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
        gl.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, to, 0);
        gl.BlitFramebuffer(0, 0, fw, fh, 0, 0, tw, th, GL_COLOR_BUFFER_BIT, linear ? GL_LINEAR : GL_NEAREST);
        // The caller's textures stay attached to nothing of ours between frames.
        gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    }

    bool frame(const FrameInput& in, std::string* error) {
        const int count = static_cast<int>(passes.size());
        const Texture original = in.original;
        if (in.clear_history) {
            for (Surface& t : history)
                if (t.texture.name) clear(t.texture.name);
            for (Pass& p : passes)
                for (Surface& t : p.out)
                    if (t.texture.name) clear(t.texture.name);
        }
        // Every history slot exists from the first frame, transparent black
        // until an input reaches it.
        for (Surface& t : history)
            if (!ensure(&t, original.width, original.height, GL_RGBA8, 1, error)) return false;
        // Every pass's size first: a pass may ask for the size of its own or
        // a later pass's output.
        for (int p = 0, from_w = original.width, from_h = original.height; p < count; ++p) {
            Pass& pass = passes[static_cast<size_t>(p)];
            const PassSettings& s = pass.settings;
            if (p == count - 1 && !s.scale_given) {
                pass.width = in.out_width;
                pass.height = in.out_height;
            } else {
                pass.width = scaled(s.type_x, s.scale_x, from_w, in.out_width);
                pass.height = scaled(s.type_y, s.scale_y, from_h, in.out_height);
            }
            from_w = pass.width;
            from_h = pass.height;
        }
        Texture source = original;
        for (int p = 0; p < count; ++p) {
            Pass& pass = passes[static_cast<size_t>(p)];
            const PassSettings& s = pass.settings;
            const bool last = p == count - 1;
            const int w = pass.width, h = pass.height;
            // A target the next pass reads mipmapped has every level its size allows.
            if (!last && passes[static_cast<size_t>(p + 1)].settings.mipmap_input) pass.levels = full_levels(w, h);
            if (pass.feedback) pass.current = 1 - pass.current;
            const bool direct = last && !pass.feedback && w == in.out_width && h == in.out_height;
            GLuint target = in.out_texture;
            if (!direct) {
                Surface& t = pass.out[pass.current];
                if (!ensure(&t, w, h, pass.format, pass.levels, error)) return false;
                // The other copy of a feedback pass follows the size, so a
                // resize does not read a stale picture of another size.
                if (pass.feedback && !ensure(&pass.out[1 - pass.current], w, h, pass.format, pass.levels, error))
                    return false;
                target = t.texture.name;
            }
            run_pass(p, in, original, source, target, w, h);
            if (!direct && pass.levels > 1) {
                gl.BindTexture(GL_TEXTURE_2D, target);
                gl.GenerateMipmap(GL_TEXTURE_2D);
                gl.BindTexture(GL_TEXTURE_2D, 0);
            }
            if (direct) {
                source = Texture{in.out_texture, w, h};
            } else {
                source = pass.out[pass.current].texture;
                if (last) blit(source.name, w, h, in.out_texture, in.out_width, in.out_height, s.linear);
            }
        }
        if (history_needed > 0) {
            const int n = static_cast<int>(history.size());
            history_head = (history_head + n - 1) % n;
            Surface& slot = history[static_cast<size_t>(history_head)];
            if (!ensure(&slot, original.width, original.height, GL_RGBA8, 1, error)) return false;
            blit(original.name, original.width, original.height, slot.texture.name, original.width, original.height, false);
        }
        gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
        gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        return true;
    }
};

Chain::~Chain() = default;

std::unique_ptr<Chain> Chain::create(const PresetData& preset, libra_gl_loader_t loader, bool use_cache,
                                     std::string* error) {
    auto impl = std::make_unique<Impl>();
    std::string missing;
    if (!load_gl(loader, &impl->gl, &missing)) {
        *error = "the GL loader gave no " + missing;
        return nullptr;
    }
    impl->gl_stringi = loader("glGetStringi");
    impl->describe_context();
    Impl& c = *impl;
    c.declared = preset.parameters;
    for (const Parameter& p : preset.parameters) {
        auto value = preset.values.find(p.name);
        c.params[p.name] = value == preset.values.end() ? p.initial : value->second;
    }
    for (const PassSettings& s : preset.passes) {
        Pass pass;
        pass.settings = s;
        if (s.srgb_target) pass.format = GL_SRGB8_ALPHA8;
        else if (s.float_target && c.gl.float_targets)
            pass.format = s.sources.format.find("R32") != std::string::npos ? GL_RGBA32F : GL_RGBA16F;
        c.passes.push_back(std::move(pass));
    }
    for (const LutSettings& l : preset.luts) c.luts.push_back({l, {}, 1});

    GLint previous_program = 0;
    c.gl.GetIntegerv(GL_CURRENT_PROGRAM, &previous_program);
    c.gl.GenFramebuffers(1, &c.fbo);
    c.gl.GenFramebuffers(1, &c.read_fbo);
    c.make_quad();
    if (!c.load_luts(error)) return nullptr;
    tell_progress(0, c.passes.size());
    for (size_t i = 0; i < c.passes.size(); ++i) {
        if (!c.build_program(&c.passes[i], use_cache, error) || !c.reflect(static_cast<int>(i), error)) {
            c.gl.UseProgram(static_cast<GLuint>(previous_program));
            c.gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
            return nullptr;
        }
        tell_progress(i + 1, c.passes.size());
    }
    c.history.resize(static_cast<size_t>(c.history_needed));
    c.gl.UseProgram(static_cast<GLuint>(previous_program));
    c.gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    while (c.gl.GetError() != GL_NO_ERROR) {
    }
    std::unique_ptr<Chain> chain(new Chain());
    chain->impl_ = std::move(impl);
    return chain;
}

bool Chain::frame(const FrameInput& input, std::string* error) {
    Impl& c = *impl_;
    if (!input.original.name || input.original.width <= 0 || input.original.height <= 0 || !input.out_texture ||
        input.out_width <= 0 || input.out_height <= 0) {
        *error = "frame: an input or output image is empty";
        return false;
    }
    Gl& gl = c.gl;
    GLint viewport[4] = {}, vao = 0, program = 0, active = 0, framebuffer = 0;
    GLfloat clear_color[4] = {};
    gl.GetIntegerv(GL_VIEWPORT, viewport);
    gl.GetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
    gl.GetIntegerv(GL_CURRENT_PROGRAM, &program);
    gl.GetIntegerv(GL_ACTIVE_TEXTURE, &active);
    gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    gl.GetFloatv(GL_COLOR_CLEAR_VALUE, clear_color);
    const GLenum caps[] = {GL_BLEND, GL_SCISSOR_TEST, GL_DEPTH_TEST, GL_CULL_FACE, GL_STENCIL_TEST};
    bool enabled[5];
    for (int i = 0; i < 5; ++i) {
        enabled[i] = gl.IsEnabled(caps[i]);
        gl.Disable(caps[i]);
    }
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    const bool ok = c.frame(input, error);

    for (int unit = 0; unit < c.units_used; ++unit) {
        gl.ActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        gl.BindTexture(GL_TEXTURE_2D, 0);
        gl.BindSampler(static_cast<GLuint>(unit), 0);
    }
    for (int i = 0; i < 5; ++i)
        if (enabled[i]) gl.Enable(caps[i]);
    gl.ClearColor(clear_color[0], clear_color[1], clear_color[2], clear_color[3]);
    gl.ActiveTexture(static_cast<GLenum>(active));
    gl.UseProgram(static_cast<GLuint>(program));
    gl.BindVertexArray(static_cast<GLuint>(vao));
    gl.BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
    gl.Viewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    return ok;
}

bool Chain::get_param(const std::string& name, float* out) const {
    auto found = impl_->params.find(name);
    if (found == impl_->params.end()) return false;
    *out = found->second;
    return true;
}

bool Chain::set_param(const std::string& name, float value) {
    auto found = impl_->params.find(name);
    if (found == impl_->params.end()) return false;
    found->second = value;
    return true;
}

}  // namespace rs
