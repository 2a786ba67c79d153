// Helpers shared by the test binaries.
#pragma once

#include <string>

namespace testutil {

/// A fresh temporary directory that is HOME and holds ZARNDIR ("HOME/zarn")
/// for the lifetime of the object: both variables are set on construction
/// and restored on destruction, and the directory is removed with everything
/// in it. Creates HOME/.cetables unless `with_cetables` is false.
class TempHome {
public:
    explicit TempHome(bool with_cetables = true);
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    /// The HOME directory, without a trailing slash.
    const std::string& home() const { return home_; }
    /// HOME + "/" + relative.
    std::string path(const std::string& relative) const;

private:
    std::string home_;
    std::string saved_home_, saved_zarndir_;
    bool had_home_, had_zarndir_;
};

/// Writes `bytes` to `path`, creating missing parent directories; fails the
/// current test on error.
void write_file(const std::string& path, const std::string& bytes);

/// Returns the whole content of `path`; fails the current test when it
/// cannot be read.
std::string read_file(const std::string& path);

/// Returns true when `path` exists (without following a final symlink).
bool exists(const std::string& path);

}  // namespace testutil
