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
    return publish::read_whole(path, &text).ok() ? text : "";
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

// The MIME type `mime` followed by its parents, theirs and so on, as the
// files DIR/mime/subclasses of the data folders name them ("CHILD PARENT").
std::vector<std::string> with_parents(const Folders& f, const std::string& mime) {
    std::vector<std::pair<std::string, std::string>> links;
    std::vector<std::string> dirs = {f.data_home};
    dirs.insert(dirs.end(), f.data_dirs.begin(), f.data_dirs.end());
    for (const auto& dir : dirs) {
        std::string text = read_or_empty(dir + "/mime/subclasses");
        for (std::string_view view : publish::lines(text)) {
            std::string line(view);
            size_t blank = line.find(' ');
            if (blank != std::string::npos && blank > 0 && blank + 1 < line.size())
                links.emplace_back(line.substr(0, blank), line.substr(blank + 1));
        }
    }
    std::vector<std::string> out = {mime};
    for (size_t i = 0; i < out.size() && out.size() < 64; ++i)
        for (const auto& [child, parent] : links)
            if (child == out[i] && std::find(out.begin(), out.end(), parent) == out.end())
                out.push_back(parent);
    return out;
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
    const std::vector<std::string> types = with_parents(f, mime);
    auto usable = [&](const std::string& file, const std::string& id,
                      const std::set<std::string>& removed) {
        return !ignore(file, id) && !removed.count(id) && installed(f, id);
    };
    // A default entry anywhere, for the type or a parent, wins over every
    // added association and cache.
    for (const auto& type : types) {
        std::set<std::string> removed;
        for (size_t i = 0; i < files.size(); ++i) {
            for (const auto& id : mimeapps::values(texts[i], kRemovedGroup, type))
                removed.insert(id);
            for (const auto& id : mimeapps::values(texts[i], mimeapps::kDefaultGroup, type))
                if (usable(files[i], id, removed)) return {true, ""};
        }
    }
    // Then folder by folder: the added associations of its lists, then its
    // cache (only applications folders have one); the type first, then its
    // parents.
    std::vector<std::string> caches;
    for (const auto& folder : applications_folders(f)) caches.push_back(folder + "/mimeinfo.cache");
    auto folder_of = [](const std::string& path) { return path.substr(0, path.find_last_of('/')); };
    for (const auto& type : types) {
        std::set<std::string> removed;
        size_t i = 0;
        while (i < files.size()) {
            std::string folder = folder_of(files[i]);
            for (; i < files.size() && folder_of(files[i]) == folder; ++i) {
                for (const auto& id : mimeapps::values(texts[i], kRemovedGroup, type))
                    removed.insert(id);
                for (const auto& id : mimeapps::values(texts[i], mimeapps::kAddedGroup, type))
                    if (usable(files[i], id, removed)) return {true, id};
            }
            std::string cache = folder + "/mimeinfo.cache";
            if (std::find(caches.begin(), caches.end(), cache) == caches.end()) continue;
            for (const auto& id : mimeapps::values(read_or_empty(cache), kCacheGroup, type))
                if (usable(cache, id, removed)) return {true, id};
        }
    }
    return {};
}

}  // namespace default_app
