// Built-in shader pipeline: draws one GL texture as a rectangle into the
// bound framebuffer through "sharp", "smooth" or "lcd". Every call runs on
// the thread that owns the GL context and accepts a null pipeline.
#pragma once

#include <string>
#include <vector>

struct ShaderEntry {
    const char* name;
    const char* fragment_source;
    unsigned program = 0;
    int a_pos = -1, a_uv = -1;
    int u_tex = -1, u_viewport = -1, u_src_size = -1, u_dst_size = -1, u_time = -1;
    bool nearest = false;
    bool compile_tried = false;
};

struct GBShaderPipeline {
    std::vector<ShaderEntry> entries;
    int active = -1;
    unsigned vertex_buffer = 0;
    std::string override_dir;
};

extern "C" {
GBShaderPipeline* gb_shader_pipeline_create(void);
void gb_shader_pipeline_destroy(GBShaderPipeline* pipeline);
int gb_shader_pipeline_count(const GBShaderPipeline* pipeline);
int gb_shader_pipeline_active(const GBShaderPipeline* pipeline);
const char* gb_shader_pipeline_name(const GBShaderPipeline* pipeline, int index);
bool gb_shader_pipeline_set_active(GBShaderPipeline* pipeline, int index);
bool gb_shader_pipeline_set_active_by_name(GBShaderPipeline* pipeline, const char* name);
void gb_shader_pipeline_reload(GBShaderPipeline* pipeline);
void gb_shader_pipeline_set_override_dir(GBShaderPipeline* pipeline, const char* folder);
// Draws `texture` (source size sw x sh) into the rectangle x, y, w, h of a
// viewport vw x vh given in pixels from its top left; a negative width or
// height mirrors the picture.
void gb_shader_pipeline_draw(GBShaderPipeline* pipeline, int texture, int sw, int sh, int x, int y, int w, int h,
                             int vw, int vh);
}
