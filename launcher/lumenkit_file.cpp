#include "launcher/lumenkit_file.h"

#include <unistd.h>

bool lumenkit_writer_open(LumenkitFileWriter* w, const char* path) {
    w->file = nullptr;
    w->ok = false;
    if (!path || !path[0]) return false;
    w->path = path;
    w->temp = w->path + ".tmp";
    w->file = std::fopen(w->temp.c_str(), "wb");
    w->ok = w->file != nullptr;
    return w->ok;
}

void lumenkit_writer_put(LumenkitFileWriter* w, const void* data, size_t size) {
    if (!w->ok || size == 0) return;
    if (std::fwrite(data, 1, size, w->file) != size) w->ok = false;
}

void lumenkit_writer_abort(LumenkitFileWriter* w) {
    if (w->file) {
        std::fclose(w->file);
        w->file = nullptr;
        std::remove(w->temp.c_str());
    }
    w->ok = false;
}

bool lumenkit_writer_close(LumenkitFileWriter* w) {
    if (!w->file) return false;
    bool ok = w->ok;
    ok = std::fflush(w->file) == 0 && ok;
    ok = fsync(fileno(w->file)) == 0 && ok;
    ok = std::fclose(w->file) == 0 && ok;
    w->file = nullptr;
    if (!ok) std::remove(w->temp.c_str());
    w->ok = ok;
    return ok;
}

bool lumenkit_writer_publish(LumenkitFileWriter* w) {
    if (w->file || !w->ok) return false;
    w->ok = false;
    if (std::rename(w->temp.c_str(), w->path.c_str()) == 0) return true;
    std::remove(w->temp.c_str());
    return false;
}

bool lumenkit_writer_commit(LumenkitFileWriter* w) { return lumenkit_writer_close(w) && lumenkit_writer_publish(w); }

bool lumenkit_write_file_replacing(const char* path, const void* data, size_t size) {
    LumenkitFileWriter w;
    if (!lumenkit_writer_open(&w, path)) return false;
    lumenkit_writer_put(&w, data, size);
    return lumenkit_writer_commit(&w);
}
