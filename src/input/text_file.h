// Opening the text inputs: a stream that closes itself.
#pragma once

#include <cstdio>
#include <memory>

#include <sys/stat.h>

namespace zarn_input {

struct FileCloser {
    void operator()(FILE* stream) const noexcept { std::fclose(stream); }
};

/// A stream that is closed when it goes out of scope.
using TextFile = std::unique_ptr<FILE, FileCloser>;

/// Opens `path` for reading. Returns the open stream, or null when `path` is
/// null, cannot be opened, or names a directory (which would open but never
/// read). Requires nothing else; changes nothing.
inline TextFile open_text_file(const char* path) {
    if (path == nullptr) {
        return nullptr;
    }
    TextFile file(std::fopen(path, "r"));
    struct stat status;
    if (file != nullptr && fstat(fileno(file.get()), &status) == 0 && S_ISDIR(status.st_mode)) {
        file.reset();
    }
    return file;
}

}  // namespace zarn_input
