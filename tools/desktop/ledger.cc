#include "ledger.h"

#include <cinttypes>
#include <cstdio>

#include "publish.h"

namespace ledger {
namespace {

// The record that says files are recorded; a ledger without it is from
// before, and its files are found by their mark.
constexpr const char* kVersion = "version\t2";

std::vector<std::string> fields(std::string_view line) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        size_t tab = line.find('\t', start);
        out.emplace_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
        if (tab == std::string_view::npos) return out;
        start = tab + 1;
    }
}

bool number(const std::string& text, std::uint64_t* out) {
    if (text.empty() || text.size() > 20) return false;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    *out = v;
    return true;
}

// Whether `text` is safe as one field: no tab, line break or other control.
bool plain(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

}  // namespace

std::string digest(const std::string& bytes) {
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    char out[64];
    std::snprintf(out, sizeof out, "%016" PRIx64 "-%zu", h, bytes.size());
    return out;
}

bool stamp_of(const std::string& path, Stamp* stamp, bool* present) {
    struct stat st;
    const bool there = lstat(path.c_str(), &st) == 0;
    if (present != nullptr) *present = there;
    if (!there || !S_ISREG(st.st_mode)) return false;
    stamp->size = static_cast<std::uint64_t>(st.st_size);
    stamp->inode = static_cast<std::uint64_t>(st.st_ino);
    stamp->mtime_ns =
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp->ctime_ns =
        static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return true;
}

desktop::Status read(const std::string& path, const std::string& mark, const std::string& writer,
                     const std::function<bool(Kind, const std::string&)>& accept, Ledger* out,
                     std::vector<std::string>* warnings) {
    *out = Ledger{};
    std::string bytes;
    desktop::Status s = publish::read_whole(path, &bytes);
    if (s.missing()) return {};
    if (!s.ok() || !bytes.starts_with("# " + mark))
        return {EPERM, path + " is not " + writer + "'s: nothing is changed"};
    out->found = true;
    out->legacy = true;
    size_t number_of_line = 0;
    for (std::string_view view : publish::lines(bytes)) {
        ++number_of_line;
        if (view.empty() || view.starts_with("#")) continue;
        if (view == kVersion) {
            out->legacy = false;
            continue;
        }
        std::vector<std::string> f = fields(view);
        auto warn = [&](const char* why) {
            warnings->push_back(path + ":" + std::to_string(number_of_line) + ": " + why +
                                ": line passed over");
        };
        const std::string& word = f[0];
        if (word == "kept" || word == "default") {
            if (f.size() != 3 || f[1].empty() || f[2].empty() ||
                f[2].find('/') != std::string::npos)
                warn("malformed");
            else
                (word == "kept" ? out->kept : out->defaults).emplace(f[1], f[2]);
            continue;
        }
        Kind kind;
        size_t want;
        if (word == "created") {
            kind = Kind::created, want = 2;
        } else if (word == "cache") {
            kind = Kind::cache, want = 2;
        } else if (word == "file") {
            kind = Kind::file, want = 8;
        } else {
            warn("unknown record");
            continue;
        }
        if (f.size() != want || f[1].empty() || f[1][0] != '/') {
            warn("malformed");
            continue;
        }
        if (!accept(kind, f[1])) {
            warnings->push_back(path + ":" + std::to_string(number_of_line) + ": " + f[1] +
                                ": not in the folders published into: line passed over");
            continue;
        }
        if (kind == Kind::created) {
            out->created.insert(f[1]);
        } else if (kind == Kind::cache) {
            out->caches.insert(f[1]);
        } else {
            FileNote note;
            note.source = f[2] == "-" ? "" : f[2];
            note.digest = f[3] == "-" ? "" : f[3];
            std::uint64_t size, mtime, ctime, inode;
            if (number(f[4], &size) && number(f[5], &mtime) && number(f[6], &ctime) &&
                number(f[7], &inode) && inode != 0) {
                note.stamped = true;
                note.stamp = {size, inode, static_cast<std::int64_t>(mtime),
                              static_cast<std::int64_t>(ctime)};
            }
            out->files[f[1]] = note;
        }
    }
    return {};
}

std::string text(const Ledger& ledger, const std::string& mark, const std::string& writer) {
    std::string t = "# " + mark + ": what " + writer +
                    " published on the desktop; its removal reads this\n" + kVersion + "\n";
    for (const auto& [mime, id] : ledger.kept)
        if (plain(mime) && plain(id)) t += "kept\t" + mime + "\t" + id + "\n";
    for (const auto& [mime, id] : ledger.defaults)
        if (plain(mime) && plain(id)) t += "default\t" + mime + "\t" + id + "\n";
    for (const auto& path : ledger.created)
        if (plain(path)) t += "created\t" + path + "\n";
    for (const auto& path : ledger.caches)
        if (plain(path)) t += "cache\t" + path + "\n";
    for (const auto& [path, note] : ledger.files) {
        if (!plain(path)) continue;
        t += "file\t" + path + "\t" + (note.source.empty() ? "-" : note.source) + "\t" +
             (note.digest.empty() ? "-" : note.digest) + "\t";
        if (note.stamped)
            t += std::to_string(note.stamp.size) + "\t" + std::to_string(note.stamp.mtime_ns) +
                 "\t" + std::to_string(note.stamp.ctime_ns) + "\t" +
                 std::to_string(note.stamp.inode) + "\n";
        else
            t += "-\t-\t-\t-\n";
    }
    return t;
}

}  // namespace ledger
