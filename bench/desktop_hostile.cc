/*
 * Builds the folder tree that a sync reads as its system data and config folders: a glob table, a
 * subclass chain, a few desktop entries and, on request, long association lists.
 * write_hostile_fixture() drives it, and every text is put together in memory before it is
 * written. The known types get their names from hostile_mime() in all of these texts, so globs,
 * subclasses and lists speak of the same types. Nothing random goes in: the same shape gives the
 * same bytes on each call.
 */
#include "desktop_hostile.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "workload.h"

namespace bench {

namespace {

// Applications that a machine has installed (desktop entries exist).
constexpr int kInstalled = 12;

std::string filler_mime(long k) { return "application/vnd.example.format" + std::to_string(k); }

// Wraps around the installed applications, so 14 gives App2 and any non-negative number names an
// entry that exists.
std::string installed_id(long k) {
    return "org.example.App" + std::to_string(k % kInstalled) + ".desktop";
}

// An application id that some list names but that is not installed.
std::string gone_id(long k) { return "com.vendor.Viewer" + std::to_string(k) + ".desktop"; }

// Lines "TYPE=ID;ID;" of about `bytes` in sorted order, as the tools write
// them: made-up "application/vnd.*" formats, every known type (named only
// with applications that are not installed), then made-up "text/*" ones.
std::string association_lines(const HostileShape& shape, size_t bytes, long salt) {
    std::string out;
    long k = 0;
    // `until` is a length for the whole of `out`, not an amount to add: the second call writes
    // nothing if the known types already went past it. `k` runs on between the calls, and a list
    // can end up to one line over its size.
    auto filler = [&](const std::string& prefix, size_t until) {
        for (; out.size() < until; ++k)
            out += prefix + std::to_string(k) + "=" + installed_id(k + salt) + ";" + gone_id(k) +
                   ";libreoffice-calc.desktop;\n";
    };
    filler("application/vnd.example.format", bytes / 2);
    for (long i = 0; i < shape.extensions; ++i)
        out +=
            hostile_mime(shape, i) + "=" + gone_id(i + salt) + ";" + gone_id(i + salt + 1) + ";\n";
    filler("text/x-example-", bytes);
    return out;
}

// A mimeapps.list: its three groups share the size.
std::string mimeapps_text(const HostileShape& shape, long salt) {
    const size_t third = shape.list_bytes / 3 + 1;
    // The salts shift which application a type gets in each group: with salt 5, format0 goes to
    // App5, App0 (12 % 12) and App6 (18 % 12).
    return "[Default Applications]\n" + association_lines(shape, third, salt) +
           "\n[Added Associations]\n" + association_lines(shape, third, salt + 7) +
           "\n[Removed Associations]\n" + association_lines(shape, third, salt + 13);
}

std::string desktop_entry(long k) {
    return "[Desktop Entry]\nType=Application\nName=Example " + std::to_string(k) +
           "\nExec=example-" + std::to_string(k) + " %f\nMimeType=" + filler_mime(k) + ";" +
           filler_mime(k + kInstalled) + ";\n";
}

bool make_dirs(const std::string& path) {
    std::error_code ec;
    // Judged by the error code, since create_directories() also returns false for a folder that is
    // already there, as when a fixture is written again.
    std::filesystem::create_directories(path, ec);
    return !ec;
}

}  // namespace

std::string hostile_mime(const HostileShape& shape, long index) {
    return "application/x-known-" + shape.ext_prefix + std::to_string(index);
}

bool write_hostile_fixture(const HostileShape& shape, const std::string& root,
                           const std::string& user_list, HostileFolders* out, std::string* error) {
    out->data_dir = root + "/share";
    out->config_dir = root + "/xdg";
    const std::string apps = out->data_dir + "/applications", mime = out->data_dir + "/mime";
    for (const std::string& dir : {apps, mime, out->config_dir}) {
        if (!make_dirs(dir)) {
            *error = "cannot create " + dir;
            return false;
        }
    }
    std::string globs =
        "# Glob patterns\n50:text/plain:*.txt\n50:image/png:*.png\n50:application/pdf:*.pdf\n";
    std::string subclasses;
    for (long i = 0; i < shape.extensions; ++i) {
        const std::string ext = shape.ext_prefix + std::to_string(i);
        globs += "50:" + hostile_mime(shape, i) + ":*." + ext + "\n";
        // Each type is a subclass of the next and the last of text/plain, so with 10 extensions
        // type 0 is ten steps away from it.
        subclasses +=
            hostile_mime(shape, i) + " " +
            (i + 1 < shape.extensions ? hostile_mime(shape, i + 1) : std::string("text/plain")) +
            "\n";
    }
    std::string cache = "[MIME Cache]\n" + association_lines(shape, shape.list_bytes, 3);
    bool ok = write_file(mime + "/globs2", globs) && write_file(mime + "/subclasses", subclasses);
    for (long k = 0; ok && k < kInstalled; ++k)
        ok = write_file(apps + "/" + installed_id(k), desktop_entry(k));
    // Lists from an earlier call are not removed here, so a fixture without lists needs a root of
    // its own.
    if (ok && shape.lists) {
        ok = write_file(apps + "/mimeinfo.cache", cache) &&
             write_file(apps + "/mimeapps.list", mimeapps_text(shape, 5)) &&
             write_file(out->config_dir + "/mimeapps.list", mimeapps_text(shape, 11));
    }
    if (ok && shape.lists && !user_list.empty()) {
        ok = make_dirs(std::filesystem::path(user_list).parent_path().string()) &&
             write_file(user_list, mimeapps_text(shape, 17));
    }
    if (!ok) *error = "cannot write the hostile-lists fixture under " + root;
    return ok;
}

}  // namespace bench
