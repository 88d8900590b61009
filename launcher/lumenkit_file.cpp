#include "launcher/lumenkit_file.h"

bool lumenkit_writer_open(LumenkitFileWriter* w, const char* path) {
    w->writer.reset();
    if (!path || !path[0]) return false;
    w->writer = std::make_unique<HostFileWriter>(path);
    if (w->writer->opened()) return true;
    w->writer.reset();
    return false;
}

void lumenkit_writer_put(LumenkitFileWriter* w, const void* data, size_t size) {
    if (w->writer && size > 0) w->writer->write(data, size);
}

void lumenkit_writer_abort(LumenkitFileWriter* w) { w->writer.reset(); }

bool lumenkit_writer_close(LumenkitFileWriter* w) {
    if (w->writer && w->writer->close()) return true;
    w->writer.reset();
    return false;
}

bool lumenkit_writer_publish(LumenkitFileWriter* w) {
    const bool ok = w->writer && w->writer->publish();
    w->writer.reset();
    return ok;
}

bool lumenkit_writer_commit(LumenkitFileWriter* w) { return lumenkit_writer_close(w) && lumenkit_writer_publish(w); }

bool lumenkit_write_file_replacing(const char* path, const void* data, size_t size) {
    return host_write_file(path, data, size);
}
