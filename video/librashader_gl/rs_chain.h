// A filter chain on the caller's GL context: one program per pass, the
// pass targets, the original's history, the feedback copies and the look-up
// textures. Every GL object it makes it deletes again, also when building it
// fails part way.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "video/librashader_gl/rs_gl.h"
#include "video/librashader_gl/rs_preset.h"

namespace rs {

struct Texture {
    GLuint name = 0;
    int width = 0, height = 0;
};

struct FrameInput {
    Texture original;
    GLuint out_texture = 0;
    int out_width = 0, out_height = 0;
    const float* mvp = nullptr;  // null: the chain's own [0,1] to clip-space matrix
    size_t frame_count = 0;
    int frame_direction = 1;
    unsigned rotation = 0;
    float frames_per_second = 0;
    unsigned frame_time_ms = 0;
    bool clear_history = false;
};

class Chain {
public:
    ~Chain();
    // Builds every pass; false (with nothing left behind) and a message otherwise.
    static std::unique_ptr<Chain> create(const PresetData& preset, libra_gl_loader_t loader, bool use_cache,
                                         std::string* error);
    bool frame(const FrameInput& input, std::string* error);
    bool get_param(const std::string& name, float* out) const;
    bool set_param(const std::string& name, float value);

    struct Impl;

private:
    Chain() = default;
    std::unique_ptr<Impl> impl_;
};

}  // namespace rs
