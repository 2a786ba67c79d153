#include "testutil.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace testutil {
namespace fs = std::filesystem;

namespace {

bool save_env(const char* name, std::string* value) {
    const char* v = std::getenv(name);
    if (v == nullptr) return false;
    *value = v;
    return true;
}

void restore_env(const char* name, bool had, const std::string& value) {
    if (had) {
        setenv(name, value.c_str(), 1);
    } else {
        unsetenv(name);
    }
}

}  // namespace

TempHome::TempHome(bool with_cetables) {
    had_home_ = save_env("HOME", &saved_home_);
    had_zarndir_ = save_env("ZARNDIR", &saved_zarndir_);
    std::string pattern = (fs::temp_directory_path() / "zarn-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed";
    }
    home_ = pattern;
    fs::create_directories(home_ + "/zarn/windows");
    if (with_cetables) fs::create_directories(home_ + "/.cetables");
    setenv("HOME", home_.c_str(), 1);
    setenv("ZARNDIR", (home_ + "/zarn").c_str(), 1);
}

TempHome::~TempHome() {
    std::error_code ec;
    // Tests may leave read-only directories behind; make them removable.
    for (auto it = fs::recursive_directory_iterator(home_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
    }
    fs::remove_all(home_, ec);
    restore_env("HOME", had_home_, saved_home_);
    restore_env("ZARNDIR", had_zarndir_, saved_zarndir_);
}

std::string TempHome::path(const std::string& relative) const {
    return home_ + "/" + relative;
}

void write_file(const std::string& path, const std::string& bytes) {
    std::error_code ec;
    fs::path parent = fs::path(path).parent_path();
    if (!parent.empty()) fs::create_directories(parent, ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

}  // namespace testutil
