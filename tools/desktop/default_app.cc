#include "default_app.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "mimeapps.h"
#include "publish.h"

namespace default_app {
namespace {

constexpr const char* kRemovedGroup = "Removed Associations";
constexpr const char* kCacheGroup = "MIME Cache";

std::string read_or_empty(const std::string& path) {
    std::string text;
    return publish::read_whole(path, &text) == 0 ? text : "";
}

// The applications folders: the user's first.
std::vector<std::string> applications_folders(const Folders& f) {
    std::vector<std::string> out = {f.data_home + "/applications"};
    for (const auto& d : f.data_dirs) out.push_back(d + "/applications");
    return out;
}

// The mimeapps.list files of one folder, the desktops' first.
void lists_of(const Folders& f, const std::string& folder, std::vector<std::string>* out) {
    for (const auto& desktop : f.desktops)
        out->push_back(folder + "/" + desktop + "-mimeapps.list");
    out->push_back(folder + "/mimeapps.list");
}

bool installed(const Folders& f, std::string_view id) {
    struct stat st;
    for (const auto& folder : applications_folders(f))
        if (stat((folder + "/" + std::string(id)).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            return true;
    return false;
}

}  // namespace

std::vector<std::string> desktop_names(std::string_view current) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= current.size()) {
        size_t end = current.find(':', start);
        if (end == std::string_view::npos) end = current.size();
        std::string name(current.substr(start, end - start));
        for (char& c : name)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (!name.empty()) out.push_back(name);
        start = end + 1;
    }
    return out;
}

std::vector<std::string> list_files(const Folders& f) {
    std::vector<std::string> out;
    lists_of(f, f.config_home, &out);
    for (const auto& d : f.config_dirs) lists_of(f, d, &out);
    for (const auto& folder : applications_folders(f)) lists_of(f, folder, &out);
    return out;
}

Before before_sync(const Folders& f, const std::string& mime,
                   const std::function<bool(const std::string&, std::string_view)>& ignore) {
    std::vector<std::string> files = list_files(f);
    std::vector<std::string> texts;
    for (const auto& file : files) texts.push_back(read_or_empty(file));
    auto usable = [&](const std::string& file, const std::string& id,
                      const std::set<std::string>& removed) {
        return !ignore(file, id) && !removed.count(id) && installed(f, id);
    };
    // A default entry anywhere wins over every added association and cache.
    std::set<std::string> removed;
    for (size_t i = 0; i < files.size(); ++i) {
        for (const auto& id : mimeapps::values(texts[i], kRemovedGroup, mime)) removed.insert(id);
        for (const auto& id : mimeapps::values(texts[i], mimeapps::kDefaultGroup, mime))
            if (usable(files[i], id, removed)) return {true, ""};
    }
    // Then folder by folder: the added associations of its lists, then its
    // cache (only applications folders have one).
    removed.clear();
    std::vector<std::string> caches;
    for (const auto& folder : applications_folders(f)) caches.push_back(folder + "/mimeinfo.cache");
    size_t i = 0;
    auto folder_of = [](const std::string& path) { return path.substr(0, path.find_last_of('/')); };
    while (i < files.size()) {
        std::string folder = folder_of(files[i]);
        for (; i < files.size() && folder_of(files[i]) == folder; ++i) {
            for (const auto& id : mimeapps::values(texts[i], kRemovedGroup, mime))
                removed.insert(id);
            for (const auto& id : mimeapps::values(texts[i], mimeapps::kAddedGroup, mime))
                if (usable(files[i], id, removed)) return {true, id};
        }
        std::string cache = folder + "/mimeinfo.cache";
        if (std::find(caches.begin(), caches.end(), cache) == caches.end()) continue;
        for (const auto& id : mimeapps::values(read_or_empty(cache), kCacheGroup, mime))
            if (usable(cache, id, removed)) return {true, id};
    }
    return {};
}

}  // namespace default_app
