// The plan of `cedb xdg-sync`: from the types of the database to the files
// and associations that stand for them on the desktop.
#include "xdg_sync.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "ce/names.h"
#include "ce_admin.h"
#include "desktop_entry.h"
#include "format.h"
#include "icon/icon_file.h"
#include "icon_paint.h"
#include "input/open_command.h"
#include "menu_files.h"
#include "mime_xml.h"
#include "open.h"
#include "png_icon.h"
#include "words.h"

namespace xdg_sync {
namespace {

// The longest NAME of zarn-NAME.desktop, .png and .xml within 255 bytes.
constexpr size_t kMaxIdName = 255 - std::char_traits<char>::length("zarn-.desktop");

// The subtype of the MIME type made for extension `ext`: lower-case letters,
// digits and '-' kept, every other byte as "_XX"; one-to-one.
std::string mime_part(const std::string& ext) { return desktop_entry::lower_case_name(ext); }

bool is_program(const std::string& type) { return type.ends_with("-prog"); }

std::string generic_icon(const std::string& type) {
    return is_program(type) ? "application-x-executable" : "text-x-generic";
}

// The icon theme's name for the icon of MIME type `mime`.
std::string mime_icon_name(const std::string& mime) {
    std::string name = mime;
    std::replace(name.begin(), name.end(), '/', '-');
    return name;
}

// The Windows program that open command `open` runs: the word after the
// launcher, unless that is the document itself; "" when there is none.
std::string program_word(const std::string& open) {
    size_t at = std::strlen(ce_names::kLauncher);
    while (at < open.size() && (open[at] == ' ' || open[at] == '\t')) ++at;
    size_t end = open.find_first_of(" \t", at);
    std::string word = open.substr(at, end == std::string::npos ? std::string::npos : end - at);
    std::erase_if(word, [](char c) { return c == '\'' || c == '"'; });
    return word.starts_with("$FILE") ? "" : word;
}

// The name in words of the program that type `t` runs: the item's name of
// the program type bound to that program's file name, else the program's
// own name.
std::string program_words(const LauncherType& t, const std::map<std::string, std::string>& items) {
    std::string word = program_word(t.open);
    if (word.empty()) return words::item_name(t.name);
    size_t slash = word.find_last_of("\\/");
    std::string base =
        mime_xml::ascii_lower(slash == std::string::npos ? word : word.substr(slash + 1));
    auto item = items.find(base);
    return item != items.end() ? item->second : words::program_name(word);
}

icon_paint::Bitmap bitmap(const icon_file::Icon& icon) {
    return {icon.width, icon.height, icon.rows};
}

// Paints `t`'s icon in its colours at every size of the theme and encodes
// each as a PNG. Returns false with a reason in `*error` when an icon file
// cannot be read or encoded.
bool paint_icons(const LauncherType& t, const Places& places, std::map<int, std::string>* pngs,
                 std::string* error) {
    icon_file::Icon image, mask;
    if (!icon_file::read(ce_names::expand_home(t.icon, places.home), &image, error) ||
        !icon_file::read(ce_names::expand_home(t.mask, places.home), &mask, error))
        return false;
    icon_paint::Rgb fg = icon_paint::colour_or(t.fg, icon_paint::kDefaultForeground);
    icon_paint::Rgb bg = icon_paint::colour_or(t.bg, icon_paint::kDefaultBackground);
    icon_paint::Image painted = icon_paint::paint(bitmap(image), bitmap(mask), fg, bg);
    for (int size : icon_paint::kSizes) {
        if (!png_icon::encode_image(icon_paint::fit(painted, size, bg), &(*pngs)[size], error))
            return false;
    }
    return true;
}

// The desktop entry of launcher type `t`.
std::string desktop_text(const LauncherType& t, const std::string& name, const std::string& comment,
                         const std::string& icon, const std::vector<std::string>& mime_types,
                         const std::string& cedb) {
    using desktop_entry::exec_argument;
    desktop_entry::Application app;
    bool shown = !t.files.empty();
    app.name = name;
    app.comment = comment;
    app.exec = exec_argument(cedb) + " open --run --type " + exec_argument(t.name) + " -- %f";
    app.icon = icon;
    app.no_display = !shown;
    if (shown) app.categories = menu_files::categories_value();
    app.mime_types = mime_types;
    app.extra_lines = {kMark, "X-Zarn-Type=" + desktop_entry::escape_value(t.name)};
    return desktop_entry::application_text(app);
}

}  // namespace

std::string icon_folder(int size, const char* context) {
    return std::string(kThemeDir) + "/" + std::to_string(size) + "x" + std::to_string(size) + "/" +
           context;
}

std::string exec_name(const std::string& self, const std::string& path) {
    struct stat mine, found;
    if (stat(self.c_str(), &mine) != 0) return self;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string folder = path.substr(start, end - start);
        start = end + 1;
        if (folder.empty()) folder = ".";
        std::string candidate = folder + "/cedb";
        if (access(candidate.c_str(), X_OK) != 0 || stat(candidate.c_str(), &found) != 0 ||
            !S_ISREG(found.st_mode))
            continue;
        return found.st_dev == mine.st_dev && found.st_ino == mine.st_ino && folder[0] == '/'
                   ? "cedb"
                   : self;
    }
    return self;
}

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
            if (name == nullptr || open == nullptr || !ce_names::runs_launcher(*open) ||
                index.count(*name))
                continue;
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
            if (const std::string* v = cedb::find_attribute(e.attributes, ce_names::kTypeIcon))
                t.icon = *v;
            if (const std::string* v = cedb::find_attribute(e.attributes, ce_names::kTypeIconMask))
                t.mask = *v;
            if (const std::string* v = cedb::find_attribute(e.attributes, ce_names::kTypeFgColor))
                t.fg = *v;
            if (const std::string* v = cedb::find_attribute(e.attributes, ce_names::kTypeBgColor))
                t.bg = *v;
            t.open = *open;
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

Plan make_plan(const std::vector<LauncherType>& types,
               const std::map<std::string, std::string>& globs, const Places& places,
               const BeforeSync& before) {
    Plan plan;
    // The item name of each program type, by the file name bound to it.
    std::map<std::string, std::string> items;
    for (const LauncherType& t : types)
        if (is_program(t.name))
            for (const std::string& f : t.files)
                items.emplace(mime_xml::ascii_lower(f), words::item_name(t.name));
    bool any_shown = false;
    for (const LauncherType& t : types) {
        if (!desktop_entry::printable_utf8(t.name) || t.name.empty()) {
            plan.warnings.push_back("type " + cedb::shell_quote(t.name) +
                                    " passed over: its name is not printable UTF-8");
            continue;
        }
        // Each published file name (zarn-NAME.desktop the longest) fits NAME_MAX.
        std::string name = "zarn-" + desktop_entry::bounded_id_name(t.name, kMaxIdName);
        std::string id = name + ".desktop";
        std::map<int, std::string> pngs;
        if (!t.icon.empty() && !t.mask.empty() && !ce_names::is_default_icon(t.icon)) {
            std::string error;
            if (!paint_icons(t, places, &pngs, &error)) {
                pngs.clear();
                plan.warnings.push_back("type " + t.name +
                                        ": generic icon, as its icon is unusable: " + error);
            }
        }
        const bool program = is_program(t.name);
        const std::string program_name =
            program ? words::item_name(t.name) : program_words(t, items);
        const std::string first_ext = t.extensions.empty() ? "" : t.extensions.front();
        std::string entry_name =
            !t.files.empty() ? words::item_name(t.name) : words::document_name(program_name);
        std::string comment =
            program ? std::string(words::kProgramComment)
                    : words::document_comment(program_name, t.files.empty() ? first_ext : "");

        std::vector<std::string> mime_types;
        std::vector<mime_xml::Defined> defined;
        auto define = [&](const std::string& mime, mime_xml::Defined d) {
            if (!pngs.empty()) d.icon = mime_icon_name(mime);
            d.mime_type = mime;
            defined.push_back(std::move(d));
            plan.defaults[mime].push_back(id);
            mime_types.push_back(mime);
        };
        for (const std::string& f : t.files) {
            if (!desktop_entry::printable_utf8(f) || f.find('/') != std::string::npos) continue;
            std::string mime = "application/x-zarn-file-" + mime_part(mime_xml::ascii_lower(f));
            if (std::find(mime_types.begin(), mime_types.end(), mime) != mime_types.end()) continue;
            std::string what = program ? words::item_name(t.name) + " (" +
                                             std::string(words::kProgramComment) + ")"
                                       : words::document_comment(program_name, "");
            define(mime, {"", "", what, f, ""});
        }
        for (const std::string& ext : t.extensions) {
            if (!desktop_entry::printable_utf8(ext)) continue;
            std::string glob = "*." + ext;
            auto known = globs.find(glob);
            if (known == globs.end()) known = globs.find(mime_xml::ascii_lower(glob));
            if (known == globs.end()) {
                std::string mime = "application/x-zarn-" + mime_part(ext);
                if (std::find(mime_types.begin(), mime_types.end(), mime) == mime_types.end())
                    define(mime, {"", ext, words::document_comment(program_name, ext), "", ""});
                continue;
            }
            const std::string& mime = known->second;
            std::vector<std::string>& added = plan.added[mime];
            if (std::find(added.begin(), added.end(), id) != added.end()) continue;
            default_app::Before was = before ? before(mime) : default_app::Before{};
            if (!was.keep.empty()) {
                plan.kept.emplace(mime, was.keep);
                if (std::find(added.begin(), added.end(), plan.kept[mime]) == added.end())
                    added.insert(added.begin(), plan.kept[mime]);
            }
            added.push_back(id);
            // Naming it in MimeType would make us the default of GLib and
            // xdg-mime wherever nothing names one: only when nothing opens it.
            if (!was.opened &&
                std::find(mime_types.begin(), mime_types.end(), mime) == mime_types.end())
                mime_types.push_back(mime);
        }

        std::string icon = generic_icon(t.name);
        if (!pngs.empty()) {
            icon = name;
            for (const auto& [size, png] : pngs) {
                plan.files[icon_folder(size, "apps") + "/" + name + ".png"] = png;
                for (const auto& d : defined)
                    plan.files[icon_folder(size, "mimetypes") + "/" + d.icon + ".png"] = png;
            }
        }
        std::string desktop = std::string(kAppsDir) + "/" + id;
        plan.files[desktop] = desktop_text(t, entry_name, comment, icon, mime_types, places.cedb);
        plan.desktop_of_file[desktop] = id;
        any_shown = any_shown || !t.files.empty();
        if (!defined.empty()) {
            std::string xml = std::string(kMimeDir) + "/" + name + ".xml";
            plan.files[xml] = mime_xml::package_text(
                defined, kMark,
                "made by cedb xdg-sync from the Classing Engine; made again at each sync");
            plan.desktop_of_file[xml] = id;
        }
    }
    if (any_shown) {
        plan.files[menu_files::directory_path()] =
            menu_files::directory_entry(kMark, "application-x-executable");
        std::vector<std::string> prefixes = places.menu_prefixes;
        prefixes.emplace_back();
        for (const std::string& prefix : prefixes)
            for (const std::string& path : menu_files::menu_paths(prefix))
                plan.config_files[path] = menu_files::merged_menu(kMark);
    }
    return plan;
}

}  // namespace xdg_sync
