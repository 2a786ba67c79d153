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

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value) {
        setenv(name, value->c_str(), 1);
    } else {
        unsetenv(name);
    }
}

ScopedEnv::~ScopedEnv() {
    if (saved_) {
        setenv(name_, saved_->c_str(), 1);
    } else {
        unsetenv(name_);
    }
}

TempHome::TempHome(bool with_cetables) {
    std::string pattern = (fs::temp_directory_path() / "zarn-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed";
    }
    home_ = pattern;
    fs::create_directories(home_ + "/zarn/windows");
    if (with_cetables) fs::create_directories(home_ + "/.cetables");
    env_[0].emplace("HOME", home_);
    env_[1].emplace("ZARNDIR", home_ + "/zarn");
    env_[2].emplace("XDG_DATA_HOME", home_ + "/.local/share");
    env_[3].emplace("XDG_CONFIG_HOME", home_ + "/.config");
    env_[4].emplace("XDG_CACHE_HOME", home_ + "/.cache");
    env_[5].emplace("XDG_STATE_HOME", home_ + "/.local/state");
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
    // env_ restores the variables, in reverse order of setting.
    for (int i = 5; i >= 0; --i) env_[i].reset();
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
