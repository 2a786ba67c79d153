// Helpers shared by the fuzz targets: a scratch folder per process, whole
// files, and a check that stops the fuzzer with a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

/// Returns the scratch folder of this process, created on the first call
/// under $TMPDIR (else /tmp) and removed with everything in it when the
/// process exits normally. Aborts when it cannot be made.
const std::string& scratch();

/// Returns scratch() + "/" + name.
std::string scratch_path(std::string_view name);

/// Replaces the file at `path` with `bytes`. Aborts on failure: a target that
/// cannot write its input would test nothing.
void write_file(const std::string& path, std::string_view bytes);

/// Returns the content of `path` in `*bytes` and true, or false when it
/// cannot be read (missing included).
bool read_file(const std::string& path, std::string* bytes);

/// Removes `path` and, for a folder, everything in it; a missing path is fine.
void remove_tree(const std::string& path);

/// Runs `printf '%s\0' x SCRIPT` under /bin/sh -c and returns the words it
/// printed after the marker x: how sh splits SCRIPT into words. Nullopt
/// when sh could not be run or failed.
std::optional<std::vector<std::string>> real_sh_words(const std::string& script);

/// Returns the bytes of a fuzz input as a text.
inline std::string_view as_text(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

/// Prints "fuzz check failed: WHAT" with the place and aborts, so that
/// libFuzzer keeps the input as a crash.
[[noreturn]] void fail(const char* file, int line, const std::string& what);

}  // namespace fuzz

/// Stops the fuzzer when `condition` is false; `what` (a std::string or text)
/// says which property broke.
#define FUZZ_CHECK(condition, what)                                 \
    do {                                                            \
        if (!(condition)) ::fuzz::fail(__FILE__, __LINE__, (what)); \
    } while (0)
