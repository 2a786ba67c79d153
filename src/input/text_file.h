// Opening the text inputs.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "handles.h"

namespace zarn_input {

/// Opens `path` for reading. Returns the open stream, or null when `path` is
/// null, cannot be opened, or names a directory (which would open but never
/// read).
inline File open_text_file(const char* path) {
    if (path == nullptr) return nullptr;
    File file(std::fopen(path, "r"));
    struct stat status;
    if (file != nullptr && fstat(fileno(file.get()), &status) == 0 && S_ISDIR(status.st_mode)) {
        file.reset();
    }
    return file;
}

/// Returns, in words, why open_text_file(`path`) failed with `error` (the
/// errno it left): "it is a folder", or the system's text for `error`.
inline const char* unread_reason(const char* path, int error) {
    struct stat status;
    if (path != nullptr && stat(path, &status) == 0 && S_ISDIR(status.st_mode)) {
        return "it is a folder";
    }
    return std::strerror(error);
}

}  // namespace zarn_input
