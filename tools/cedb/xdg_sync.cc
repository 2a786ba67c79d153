// The plan of `cedb xdg-sync`: from the types of the database to the files
// and associations that stand for them on the desktop.
#include "xdg_sync.h"

#include <algorithm>
#include <cstring>

#include "ce/names.h"
#include "ce_admin.h"
#include "desktop_entry.h"
#include "format.h"
#include "icon/icon_file.h"
#include "input/open_command.h"
#include "mime_xml.h"
#include "open.h"
#include "png_icon.h"

namespace xdg_sync {
namespace {

// The longest NAME of zarn-NAME.desktop, .png and .xml within 255 bytes.
constexpr size_t kMaxIdName = 255 - std::char_traits<char>::length("zarn-.desktop");

// The subtype of the MIME type made for extension `ext`: lower-case letters,
// digits and '-' kept, every other byte as "_XX"; one-to-one.
std::string mime_part(const std::string& ext) { return desktop_entry::lower_case_name(ext); }

std::string generic_icon(const std::string& type) {
    bool program = type.size() > 5 && type.compare(type.size() - 5, 5, "-prog") == 0;
    return program ? "application-x-executable" : "text-x-generic";
}

// The name a type is shown under: without its "-prog" or "-file".
std::string display_name(const std::string& type) {
    for (const char* suffix : {"-prog", "-file"}) {
        size_t n = std::strlen(suffix);
        if (type.size() > n && type.compare(type.size() - n, n, suffix) == 0) return type.substr(0, type.size() - n);
    }
    return type;
}

// The desktop entry of launcher type `t`, shown in `icon`, opening
// `mime_types`, launched through `cedb`.
std::string desktop_text(const LauncherType& t, const std::string& icon,
                         const std::vector<std::string>& mime_types, const std::string& cedb) {
    using desktop_entry::exec_argument;
    desktop_entry::Application app;
    bool shown = !t.files.empty();
    app.name = shown ? display_name(t.name) : t.name;
    app.comment = "Windows application (Classing Engine type " + t.name + ")";
    app.exec = exec_argument(cedb) + " open --run --type " + exec_argument(t.name) + " -- %f";
    app.icon = icon;
    app.no_display = !shown;
    app.mime_types = mime_types;
    app.extra_lines = {kMark, "X-Zarn-Type=" + desktop_entry::escape_value(t.name)};
    return desktop_entry::application_text(app);
}

// The MIME package of type `type` defining `defined` (MIME type, extension).
std::string mime_xml(const std::string& type,
                     const std::vector<std::pair<std::string, std::string>>& defined) {
    std::vector<mime_xml::Defined> types;
    for (const auto& [mime, ext] : defined) types.push_back({mime, ext, type + " document"});
    return mime_xml::package_text(
        types, kMark, "made by cedb xdg-sync from the Classing Engine; made again at each sync");
}

}  // namespace

std::vector<LauncherType> launcher_types(const std::vector<ce_admin::Namespace>& all,
                                         std::vector<std::string>* passed_over) {
    std::map<std::string, std::string> file_type;     // exact name -> type; newest wins
    std::map<std::string, std::string> pattern_type;  // "*.ext" -> type; newest wins
    std::vector<std::string> order_files, order_patterns;
    for (const auto& ns : all) {
        if (ns.name != ce_names::kFiles) continue;
        for (const auto& e : ns.entries) {
            const std::string* f = cedb::find_attribute(e.attributes, ce_names::kFnsFilename);
            const std::string* t = cedb::find_attribute(e.attributes, ce_names::kFnsType);
            if (f == nullptr || t == nullptr || f->empty()) continue;
            bool glob = ce_admin::is_glob(*f);
            if (glob && mime_xml::pattern_extension(*f).empty()) continue;
            auto& map = glob ? pattern_type : file_type;
            auto& order = glob ? order_patterns : order_files;
            if (!map.count(*f)) order.push_back(*f);
            map[*f] = *t;
        }
    }
    std::vector<LauncherType> out;
    std::map<std::string, size_t> index;
    for (const auto& ns : all) {
        if (ns.name != ce_names::kTypes) continue;
        for (const auto& e : ns.entries) {
            const std::string* name = cedb::find_attribute(e.attributes, ce_names::kTypeName);
            const std::string* open = cedb::find_attribute(e.attributes, ce_names::kTypeOpen);
            if (name == nullptr || open == nullptr || !ce_names::runs_launcher(*open) || index.count(*name)) continue;
            open_command::Parsed parsed;
            std::string why;
            if (!open_command::parse(*open, &parsed, &why)) {
                if (passed_over != nullptr)
                    passed_over->push_back(
                        "type " + cedb::shell_quote(*name) + " passed over: its open command " +
                        cedb::shell_quote(*open) + " cannot be run safely: " + why);
                continue;
            }
            LauncherType t;
            t.name = *name;
            if (const std::string* v = cedb::find_attribute(e.attributes, ce_names::kTypeIcon)) t.icon = *v;
            if (const std::string* v = cedb::find_attribute(e.attributes, ce_names::kTypeIconMask)) t.mask = *v;
            index[t.name] = out.size();
            out.push_back(std::move(t));
        }
    }
    for (const auto& f : order_files) {
        auto it = index.find(file_type[f]);
        if (it != index.end()) out[it->second].files.push_back(f);
    }
    for (const auto& p : order_patterns) {
        auto it = index.find(pattern_type[p]);
        if (it != index.end()) out[it->second].extensions.push_back(mime_xml::pattern_extension(p));
    }
    return out;
}

Plan make_plan(const std::vector<LauncherType>& types, const std::map<std::string, std::string>& globs,
               const Places& places) {
    Plan plan;
    for (const LauncherType& t : types) {
        if (!desktop_entry::printable_utf8(t.name) || t.name.empty()) {
            plan.warnings.push_back("type " + cedb::shell_quote(t.name) + " passed over: its name is not printable UTF-8");
            continue;
        }
        // Each published file name (zarn-NAME.desktop the longest) fits NAME_MAX.
        std::string name = "zarn-" + desktop_entry::bounded_id_name(t.name, kMaxIdName);
        std::string id = name + ".desktop";
        std::vector<std::string> mime_types;
        std::vector<std::pair<std::string, std::string>> defined;
        for (const std::string& ext : t.extensions) {
            if (!desktop_entry::printable_utf8(ext)) continue;
            std::string glob = "*." + ext;
            auto known = globs.find(glob);
            if (known == globs.end()) known = globs.find(mime_xml::ascii_lower(glob));
            std::string mime;
            if (known != globs.end()) {
                mime = known->second;
                plan.added[mime].push_back(id);
            } else {
                mime = "application/x-zarn-" + mime_part(ext);
                defined.emplace_back(mime, ext);
                plan.defaults[mime].push_back(id);
            }
            if (std::find(mime_types.begin(), mime_types.end(), mime) == mime_types.end()) mime_types.push_back(mime);
        }
        std::string icon = generic_icon(t.name);
        if (!t.icon.empty() && !t.mask.empty() && !ce_names::is_default_icon(t.icon)) {
            icon_file::Icon image, mask;
            std::string error, png;
            bool ok = icon_file::read(ce_names::expand_home(t.icon, places.home), &image, &error) &&
                      icon_file::read(ce_names::expand_home(t.mask, places.home), &mask, &error) &&
                      png_icon::encode(image, mask, &png, &error);
            if (ok) {
                icon = name;
                plan.files[std::string(kIconsDir) + "/" + name + ".png"] = png;
            } else {
                plan.warnings.push_back("type " + t.name + ": generic icon, as its icon is unusable: " + error);
            }
        }
        std::string desktop = std::string(kAppsDir) + "/" + id;
        plan.files[desktop] = desktop_text(t, icon, mime_types, places.cedb);
        plan.desktop_of_file[desktop] = id;
        if (!defined.empty()) {
            std::string xml = std::string(kMimeDir) + "/" + name + ".xml";
            plan.files[xml] = mime_xml(t.name, defined);
            plan.desktop_of_file[xml] = id;
        }
    }
    return plan;
}

}  // namespace xdg_sync
