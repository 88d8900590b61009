#include "host/host_png.h"

#include "host/host_files.h"

// A private copy of the encoder: static functions, so a unit that links its
// own copy does not clash with this one.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

void append(void* context, void* data, int size) {
    if (size > 0) static_cast<std::string*>(context)->append(static_cast<const char*>(data), size_t(size));
}

}  // namespace

bool host_write_png(const char* path, const void* pixels, int width, int height, int channels, int stride_bytes,
                    std::string* why) {
    std::string unused;
    if (!why) why = &unused;
    why->clear();
    if (!path || !path[0] || !pixels || width <= 0 || height <= 0 || channels < 1 || channels > 4) {
        *why = "no picture to write";
        return false;
    }
    std::string encoded;
    if (!stbi_write_png_to_func(append, &encoded, width, height, channels, pixels, stride_bytes) || encoded.empty()) {
        *why = "the picture could not be encoded";
        return false;
    }
    return host_write_file(path, encoded, why);
}
