// The three built-in programs share one vertex shader; "sharp" and "smooth"
// differ only in the filter bound to the texture, "lcd" darkens the cell
// grid. Programs compile on first use and a failed one is not retried until
// a reload, so a broken override costs one log line, not one per frame.
#include "video/shader_pipeline.h"

#include <GLES2/gl2.h>
#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// Each raw string begins with the newline after its opening delimiter, so
// every source starts with an empty line before "#version 100".
const char kVertexSource[] = R"(
#version 100
attribute vec2 a_pos;
attribute vec2 a_uv;
uniform vec2 u_viewport;
varying vec2 v_uv;
void main() {
    /* SDL-style top-left origin → GL clip space. */
    vec2 clip = (a_pos / u_viewport) * 2.0 - 1.0;
    clip.y = -clip.y;
    v_uv = a_uv;
    gl_Position = vec4(clip, 0.0, 1.0);
}
)";

const char kSharpSource[] = R"(
#version 100
precision mediump float;
uniform sampler2D u_tex;
varying vec2 v_uv;
void main() {
    gl_FragColor = texture2D(u_tex, v_uv);
}
)";

const char kSmoothSource[] = R"(
#version 100
precision mediump float;
uniform sampler2D u_tex;
varying vec2 v_uv;
void main() {
    /* Identical fragment code to "sharp" — the difference is the
     * texture filter binding (sharp = NEAREST, smooth = LINEAR). */
    gl_FragColor = texture2D(u_tex, v_uv);
}
)";

const char kLcdSource[] = R"(
#version 100
precision mediump float;
uniform sampler2D u_tex;
uniform vec2 u_src_size;
uniform vec2 u_dst_size;
varying vec2 v_uv;
void main() {
    vec3 color = texture2D(u_tex, v_uv).rgb;
    /* Distance from the nearest cell edge, normalized to upscale. */
    vec2 cell = fract(v_uv * u_src_size);
    vec2 scale = u_dst_size / u_src_size;
    vec2 edge = min(cell, vec2(1.0) - cell) * scale;
    float line = smoothstep(0.0, 1.0, min(edge.x, edge.y));
    color *= mix(0.78, 1.0, line);
    color = mix(color, color * vec3(0.96, 1.00, 0.92), 0.18);
    gl_FragColor = vec4(color, 1.0);
}
)";

bool log_compile(GLuint shader, const char* name) {
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) return true;
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // GL counts the terminating null in the length, and a length of 0 means there is no log; the
    // one-character string then prints as empty text.
    std::string log(length > 0 ? static_cast<size_t>(length) : 1u, '\0');
    if (length > 0) glGetShaderInfoLog(shader, length, nullptr, log.data());
    std::fprintf(stderr, "[shader] compile failed (%s): %s\n", name, log.c_str());
    return false;
}

// Returns a shader the caller must delete, or 0 after logging and deleting it; GL gives no valid
// shader the name 0.
GLuint compile_one(GLenum kind, const char* source, const char* name) {
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    if (log_compile(shader, name)) return shader;
    glDeleteShader(shader);
    return 0;
}

bool ensure_compiled(ShaderEntry& entry, const std::string& folder) {
    if (entry.compile_tried) return entry.program != 0;
    // Set ahead of the work, so each failure return below also counts as the one try.
    entry.compile_tried = true;

    std::string replacement;
    // With folder "shaders" the "lcd" entry looks for "shaders/lcd.frag.glsl". A missing or empty
    // file leaves the replacement empty, which selects the built-in source. Only the fragment
    // stage can be replaced, so a replacement has to read the vertex shader's v_uv.
    if (!folder.empty()) {
        const std::string path = folder + "/" + entry.name + ".frag.glsl";
        std::ifstream in(path, std::ios::binary);
        if (in) {
            replacement.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            std::fprintf(stderr, "[shader] loaded %s from %s\n", entry.name, path.c_str());
        }
    }
    const char* fragment = replacement.empty() ? entry.fragment_source : replacement.c_str();

    GLuint vs = compile_one(GL_VERTEX_SHADER, kVertexSource, entry.name);
    if (!vs) {
        entry.program = 0;
        return false;
    }
    GLuint fs = compile_one(GL_FRAGMENT_SHADER, fragment, entry.name);
    // A replacement that does not compile is not followed by an attempt with the built-in source;
    // the entry stays without a program.
    if (!fs) {
        glDeleteShader(vs);
        entry.program = 0;
        return false;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // Deleting an attached shader only marks it, and GL frees it along with the program, so from
    // here on the program is the one object to clean up.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        GLint length = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
        std::string log(length > 0 ? static_cast<size_t>(length) : 1u, '\0');
        if (length > 0) glGetProgramInfoLog(program, length, nullptr, log.data());
        std::fprintf(stderr, "[shader] link failed (%s): %s\n", entry.name, log.c_str());
        glDeleteProgram(program);
        entry.program = 0;
        return false;
    }
    entry.program = program;
    // A name the linked program does not use gives -1, which the draw checks before each use. None
    // of the built-in sources declares u_time; it is there for replacements.
    entry.a_pos = glGetAttribLocation(program, "a_pos");
    entry.a_uv = glGetAttribLocation(program, "a_uv");
    entry.u_tex = glGetUniformLocation(program, "u_tex");
    entry.u_viewport = glGetUniformLocation(program, "u_viewport");
    entry.u_src_size = glGetUniformLocation(program, "u_src_size");
    entry.u_dst_size = glGetUniformLocation(program, "u_dst_size");
    entry.u_time = glGetUniformLocation(program, "u_time");
    return true;
}

struct BuiltIn {
    const char* name;
    const char* source;
    bool nearest;
};
// The order here is the public index of each entry, and index 0 is the one active after creation.
const BuiltIn kBuiltIns[] = {
    {"sharp", kSharpSource, true},
    {"smooth", kSmoothSource, false},
    {"lcd", kLcdSource, false},
};

}  // namespace

extern "C" {

// Needs a current GL context for the vertex buffer. No program is compiled here, so the first draw
// or selection pays for that.
GBShaderPipeline* gb_shader_pipeline_create(void) {
    auto* p = new GBShaderPipeline;
    for (const BuiltIn& b : kBuiltIns) {
        ShaderEntry entry{};
        entry.name = b.name;
        entry.fragment_source = b.source;
        entry.nearest = b.nearest;
        p->entries.push_back(entry);
    }
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    p->vertex_buffer = buffer;
    p->active = 0;
    return p;
}

// The GL context that owns the programs and the buffer must still be current.
void gb_shader_pipeline_destroy(GBShaderPipeline* p) {
    if (!p) return;
    for (ShaderEntry& e : p->entries)
        if (e.program) glDeleteProgram(e.program);
    if (p->vertex_buffer) {
        GLuint buffer = p->vertex_buffer;
        glDeleteBuffers(1, &buffer);
    }
    delete p;
}

int gb_shader_pipeline_count(const GBShaderPipeline* p) { return p ? static_cast<int>(p->entries.size()) : 0; }

int gb_shader_pipeline_active(const GBShaderPipeline* p) { return p ? p->active : -1; }

// The negative check has to come before the cast, which would turn -1 into a huge index.
const char* gb_shader_pipeline_name(const GBShaderPipeline* p, int index) {
    if (!p || index < 0 || index >= gb_shader_pipeline_count(p)) return "";
    return p->entries[static_cast<size_t>(index)].name;
}

bool gb_shader_pipeline_set_active(GBShaderPipeline* p, int index) {
    if (!p || index < 0 || index >= gb_shader_pipeline_count(p)) return false;
    // Compiling comes before the switch, so a shader that fails leaves the previous one active.
    if (!ensure_compiled(p->entries[static_cast<size_t>(index)], p->override_dir)) return false;
    p->active = index;
    return true;
}

bool gb_shader_pipeline_set_active_by_name(GBShaderPipeline* p, const char* name) {
    if (!p || !name) return false;
    for (size_t i = 0; i < p->entries.size(); ++i)
        if (std::strcmp(p->entries[i].name, name) == 0) return gb_shader_pipeline_set_active(p, static_cast<int>(i));
    return false;
}

// Drops every program but rebuilds only the active one at once; the others wait for their next
// use, when their files are read again. If the active one now fails, its index stays and draws do
// nothing until another entry is selected or a later reload succeeds.
void gb_shader_pipeline_reload(GBShaderPipeline* p) {
    if (!p) return;
    for (ShaderEntry& e : p->entries) {
        if (e.program) glDeleteProgram(e.program);
        e.program = 0;
        e.compile_tried = false;
    }
    if (p->active >= 0) gb_shader_pipeline_set_active(p, p->active);
}

// Takes effect only for entries not yet tried; those already compiled, or failed, keep their state
// until a reload.
void gb_shader_pipeline_set_override_dir(GBShaderPipeline* p, const char* folder) {
    if (!p) return;
    p->override_dir = folder ? folder : "";
}

void gb_shader_pipeline_draw(GBShaderPipeline* p, int texture, int sw, int sh, int x, int y, int w, int h, int vw,
                             int vh) {
    if (!p || p->active < 0) return;
    ShaderEntry& e = p->entries[static_cast<size_t>(p->active)];
    // The active entry may still be uncompiled here, since creation selects index 0 without
    // building it.
    if (!ensure_compiled(e, p->override_dir)) return;
    glUseProgram(e.program);

    const float x0 = static_cast<float>(x), y0 = static_cast<float>(y);
    const float x1 = static_cast<float>(x + w), y1 = static_cast<float>(y + h);
    // Two triangles sharing the diagonal from top right to bottom left. Positions are pixels from
    // the top left: in a 640 by 576 viewport the point (0, 0) becomes (-1, -1) and, after the
    // vertex shader's flip, (-1, 1), the top left in clip space. Texture row 0 therefore lands at
    // the top.
    const float vertices[6][4] = {
        {x0, y0, 0.0f, 0.0f}, {x1, y0, 1.0f, 0.0f}, {x0, y1, 0.0f, 1.0f},
        {x1, y0, 1.0f, 0.0f}, {x1, y1, 1.0f, 1.0f}, {x0, y1, 0.0f, 1.0f},
    };
    static_assert(sizeof(vertices) == 96, "six vertices of x, y, u, v");
    glBindBuffer(GL_ARRAY_BUFFER, p->vertex_buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(vertices), vertices, GL_STREAM_DRAW);
    if (e.a_pos >= 0) {
        glEnableVertexAttribArray(static_cast<GLuint>(e.a_pos));
        // The stride of 16 bytes is four floats. While a buffer is bound the last argument is a
        // byte offset into it, so null means the start and the 8 below skips x and y.
        glVertexAttribPointer(static_cast<GLuint>(e.a_pos), 2, GL_FLOAT, GL_FALSE, 16, nullptr);
    }
    if (e.a_uv >= 0) {
        glEnableVertexAttribArray(static_cast<GLuint>(e.a_uv));
        glVertexAttribPointer(static_cast<GLuint>(e.a_uv), 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(8));
    }

    // Filter and wrap belong to the texture, not the program, so they are set on every draw; the
    // same texture may last have been drawn with another entry. In GLES2 a texture whose sides are
    // not powers of two is only complete with edge clamping and a filter without mipmaps, and
    // samples as black otherwise.
    const GLint filter = e.nearest ? GL_NEAREST : GL_LINEAR;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    // The sampler takes the unit's number, 0 for GL_TEXTURE0 as activated above, not the texture's
    // name.
    if (e.u_tex >= 0) glUniform1i(e.u_tex, 0);
    if (e.u_viewport >= 0) glUniform2f(e.u_viewport, static_cast<float>(vw), static_cast<float>(vh));
    if (e.u_src_size >= 0) glUniform2f(e.u_src_size, static_cast<float>(sw), static_cast<float>(sh));
    if (e.u_dst_size >= 0) glUniform2f(e.u_dst_size, static_cast<float>(w), static_cast<float>(h));
    if (e.u_time >= 0) glUniform1f(e.u_time, static_cast<float>(SDL_GetTicks()) * 0.001f);

    glDrawArrays(GL_TRIANGLES, 0, 6);
    // Left enabled, these arrays would still be fetched by later draws that do not set them up.
    // The program, buffer and texture stay bound on return.
    if (e.a_pos >= 0) glDisableVertexAttribArray(static_cast<GLuint>(e.a_pos));
    if (e.a_uv >= 0) glDisableVertexAttribArray(static_cast<GLuint>(e.a_uv));
}

}  // extern "C"
