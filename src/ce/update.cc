// The update pass: program items and extensions become Types and Files
// entries of the Classing Engine database "user".
//
// Every record is handled in a write transaction of its own. Within a record
// all texts are formed and all lookups made before the first write, so that
// a record whose texts do not fit is passed over with nothing written. A
// failed step ends the session with ce_end alone (no commit, no abort) and
// stops the pass; records committed before it stay.
#include "ce/update.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "ce/transaction.h"
#include "icon/xpm.h"
#include "input/command_line.h"

namespace {

using Text = std::optional<std::string>;

constexpr char kDatabase[] = "user";
constexpr char kLauncher[] = "zarn -s";
constexpr char kFilePlaceholder[] = "$FILE";
constexpr char kDefaultIcon[] = "/etc/cetables/icons/default.xview";
constexpr char kDefaultMask[] = "/etc/cetables/icons/default.mask.xview";
constexpr char kGenericDocMarker[] = "Generic_Doc_glyph";
constexpr char kDefaultIconMarker[] = "default.xview";
constexpr char kForeground[] = "255 255 160";
constexpr char kBackground[] = "38 76 191";

// Longest texts, terminating NUL not counted: the type name and the file
// pattern; each icon path and the open command.
constexpr std::size_t kMaxName = 255;
constexpr std::size_t kMaxPath = 1023;
constexpr std::size_t kMaxCommand = 1023;

struct Namespaces {
    CE_NAMESPACE files = nullptr;
    CE_NAMESPACE types = nullptr;
};

// ----------------------------------------------------------------------------
// Small helpers over the Classing Engine and texts.

// Reads an attribute as an owned copy; nullopt when the entry lacks it.
Text read_attribute(CE_NAMESPACE ns, CE_ENTRY entry, CE_ATTRIBUTE id) {
    const char* value = ce_get_attribute(ns, entry, id);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// Sets an attribute through add_attribute; returns its result.
int write_attribute(CE_NAMESPACE ns, CE_ENTRY* entry, const char* name, const char* type,
                    const std::string& value) {
    return add_attribute(ns, entry, name, type, value.c_str(), static_cast<int>(value.size()));
}

bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

bool ends_with(const std::string& text, const char* suffix) {
    std::string tail(suffix);
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool present_and_not_empty(const Text& text) { return text && !text->empty(); }

// The failure exit of the pass: the record's transaction is left uncommitted.
bool fail_record() {
    ce_end();
    return false;
}

// Commits the record's transaction; false when the pass must stop.
bool commit_record() { return close_ce_database(kDatabase) == 1; }

// ----------------------------------------------------------------------------
// Program items: the working values of one record.

// What the shape of the command line decides (see prepare_item).
struct ItemShape {
    std::string executable;  // get_executable_name of the command line
    std::string filename;    // get_filename of the command line
    std::string extension;   // get_extension of the file name
    Text arguments;          // has_args of the command line, none when null
    bool document_launch = false;
    std::string lookup_key;
    bool executable_item = false;
    std::string type_name;
};

// What the lookup of the item's key found.
struct Relation {
    CE_ENTRY files_entry = nullptr;    // the matching Files entry
    bool related = false;              // a related type is named
    bool same_type = false;            // ... and it is this item's type
    CE_ENTRY related_entry = nullptr;  // its Types entry, may be null
};

// Everything a program item writes, decided before the first write.
struct ItemPlan {
    ItemShape shape;
    Relation relation;
    Text icon;
    Text mask;
    std::string open_command;
};

struct ItemIds {
    CE_ATTRIBUTE fns_type = nullptr;
    CE_ATTRIBUTE fns_filename = nullptr;
    CE_ATTRIBUTE type_icon = nullptr;
    CE_ATTRIBUTE type_icon_mask = nullptr;
    CE_ATTRIBUTE type_open = nullptr;
};

ItemIds look_up_item_ids(const Namespaces& ns) {
    ItemIds ids;
    ids.fns_type = ce_get_attribute_id(ns.files, "FNS_TYPE");
    ids.fns_filename = ce_get_attribute_id(ns.files, "FNS_FILENAME");
    ids.type_icon = ce_get_attribute_id(ns.types, "TYPE_ICON");
    ids.type_icon_mask = ce_get_attribute_id(ns.types, "TYPE_ICON_MASK");
    ids.type_open = ce_get_attribute_id(ns.types, "TYPE_OPEN");
    return ids;
}

// Takes the command line apart and decides the document launch, the lookup
// key, the kind of item and the type name. Returns nullopt for a record to
// pass over: an empty command line, a ".txt" file name, or a text that does
// not fit (a parse function refused it, or the type name would exceed 255
// characters).
std::optional<ItemShape> shape_item(const AddItemRecord& record) {
    if (record.command_line.empty()) return std::nullopt;
    const char* line = record.command_line.c_str();
    ItemShape shape;
    const char* executable = get_executable_name(line);
    if (executable == nullptr) return std::nullopt;
    shape.executable = executable;
    const char* filename = get_filename(line);
    if (filename == nullptr) return std::nullopt;
    shape.filename = filename;
    shape.extension = get_extension(filename);
    if (const char* arguments = has_args(line)) shape.arguments = arguments;
    if (shape.extension == ".txt") return std::nullopt;

    shape.document_launch = shape.arguments && has_extension(shape.filename.c_str()) == 1;
    shape.lookup_key = shape.document_launch ? shape.filename : shape.executable;
    shape.executable_item = ends_with(shape.lookup_key, ".exe");
    shape.type_name = record.item_name + (shape.executable_item ? "-prog" : "-file");
    if (shape.type_name.size() > kMaxName) return std::nullopt;
    return shape;
}

// Finds the matching Files entry of the lookup key and decides the related
// type: the matching entry's FNS_TYPE when it is this item's type name, or
// when its FNS_FILENAME is an extension pattern ("*." and three characters)
// or the lookup key itself.
Relation relate_item(const ItemShape& shape, const Namespaces& ns, const ItemIds& ids) {
    Relation relation;
    relation.files_entry = ce_get_entry(ns.files, 1, shape.lookup_key.c_str());
    if (relation.files_entry == nullptr) return relation;
    Text type = read_attribute(ns.files, relation.files_entry, ids.fns_type);
    if (!type) return relation;
    if (*type == shape.type_name) {
        relation.related = relation.same_type = true;
    } else {
        Text filename = read_attribute(ns.files, relation.files_entry, ids.fns_filename);
        bool pattern = filename && filename->size() == 5 && filename->compare(0, 2, "*.") == 0;
        relation.related = filename && (pattern || *filename == shape.lookup_key);
    }
    if (relation.related) relation.related_entry = ce_get_entry(ns.types, 1, type->c_str());
    return relation;
}

// A name may become part of an icon file path only when it stays one file
// name inside the .cetables directory.
bool usable_in_path(const std::string& item_name) {
    return !item_name.empty() && item_name != "." && item_name != ".." &&
           item_name.find('/') == std::string::npos && item_name.find('\0') == std::string::npos;
}

// Returns "HOME/.cetables/NAME" + suffix, or nullopt when HOME is unset or
// empty, the name cannot stand in a path, or the path exceeds 1023 characters.
Text icon_file_path(const std::string& home, const std::string& item_name, const char* suffix) {
    if (home.empty() || !usable_in_path(item_name)) return std::nullopt;
    std::string path = home + "/.cetables/" + item_name + suffix;
    if (path.size() > kMaxPath) return std::nullopt;
    return path;
}

bool can_open_for_reading(const std::string& path) {
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "r"));
    return file != nullptr;
}

// Decides the icon (or mask) value of one image. An image that can be opened
// is converted into HOME/.cetables/NAME+suffix; the value is then the same
// path under the text "$HOME", and nothing when the conversion failed or no
// icon file may be written. An image that cannot be opened borrows the
// related entry's attribute, if any.
Text decide_image(const std::string& xpm_path, const std::string& item_name, const char* suffix,
                  CE_NAMESPACE types_ns, CE_ENTRY related_entry, CE_ATTRIBUTE id) {
    if (can_open_for_reading(xpm_path)) {
        const char* home = std::getenv("HOME");
        Text target = icon_file_path(home == nullptr ? "" : home, item_name, suffix);
        if (!target || convert_xpm_to_icon(xpm_path.c_str(), target->c_str()) == 0) {
            return std::nullopt;
        }
        return icon_file_path("$HOME", item_name, suffix);
    }
    if (related_entry == nullptr) return std::nullopt;
    return read_attribute(types_ns, related_entry, id);
}

// Builds the open command, or nullopt when an argument text was refused or
// the command would exceed 1023 characters. A document item with a related
// entry keeps that entry's command unchanged. The executable name passes
// through patch_slash too: it comes from outside input, and the desktop runs
// the command through the shell.
Text open_command(const ItemShape& shape, const Text& related_open, const std::string& line) {
    if (!shape.executable_item && related_open) return related_open;
    std::string command = kLauncher;
    if (!shape.arguments) {
        command += std::string(" ") + kFilePlaceholder;
    } else if (shape.document_launch && !shape.executable_item) {
        const char* patched = patch_slash(line.c_str());
        if (patched == nullptr) return std::nullopt;
        command += std::string(" ") + patched;
    } else {
        const char* executable = patch_slash(shape.executable.c_str());
        if (executable == nullptr) return std::nullopt;
        command += std::string(" ") + executable;
        const char* arguments = patch_slash(shape.arguments->c_str());
        if (arguments == nullptr) return std::nullopt;
        command += std::string(" ") + arguments;
    }
    if (command.size() > kMaxCommand) return std::nullopt;
    return command;
}

// Decides everything a program item writes, reading the database but not
// writing it; converts the item's images into icon files. Returns nullopt
// for a record to pass over with nothing written.
std::optional<ItemPlan> prepare_item(const AddItemRecord& record, const Namespaces& ns,
                                     const ItemIds& ids) {
    std::optional<ItemShape> shape = shape_item(record);
    if (!shape) return std::nullopt;
    ItemPlan plan;
    plan.shape = *shape;
    plan.relation = relate_item(plan.shape, ns, ids);
    CE_ENTRY related = plan.relation.related_entry;

    Text related_open;
    if (related != nullptr && !plan.shape.executable_item) {
        related_open = read_attribute(ns.types, related, ids.type_open);
    }
    Text command = open_command(plan.shape, related_open, record.command_line);
    if (!command) return std::nullopt;
    plan.open_command = *command;

    plan.icon = decide_image(record.icon_xpm_path, record.item_name, ".icon", ns.types, related,
                             ids.type_icon);
    plan.mask = decide_image(record.mask_xpm_path, record.item_name, "-mask.icon", ns.types,
                             related, ids.type_icon_mask);
    if (plan.shape.executable_item && (!plan.icon || contains(*plan.icon, kGenericDocMarker))) {
        plan.icon = kDefaultIcon;
        plan.mask = kDefaultMask;
    }
    return plan;
}

// Writes the icon and mask on the item's Types entry, and lends them to a
// related type (not the item's own) that lacks either.
void write_item_icons(const ItemPlan& plan, const Namespaces& ns, const ItemIds& ids,
                      CE_ENTRY* type_entry) {
    if (!present_and_not_empty(plan.icon) || !present_and_not_empty(plan.mask)) return;
    write_attribute(ns.types, type_entry, "TYPE_ICON", "icon-file", *plan.icon);
    write_attribute(ns.types, type_entry, "TYPE_ICON_MASK", "icon-file", *plan.mask);
    CE_ENTRY related = plan.relation.related_entry;
    if (related == nullptr || plan.relation.same_type) return;
    Text icon = read_attribute(ns.types, related, ids.type_icon);
    Text mask = read_attribute(ns.types, related, ids.type_icon_mask);
    if (icon && mask) return;
    write_attribute(ns.types, &related, "TYPE_ICON", "icon-file", *plan.icon);
    write_attribute(ns.types, &related, "TYPE_ICON_MASK", "icon-file", *plan.mask);
}

// Writes and stores the item's Types entry, then its Files entry. Returns
// false on a failed step (allocation, TYPE_NAME, or storing an entry).
bool write_item(const ItemPlan& plan, const Namespaces& ns, const ItemIds& ids) {
    const ItemShape& shape = plan.shape;
    CE_ENTRY type_entry = plan.relation.same_type ? plan.relation.related_entry : nullptr;
    if (type_entry == nullptr && ce_alloc_entry(ns.types, &type_entry) != CE_OK) return false;
    if (write_attribute(ns.types, &type_entry, "TYPE_NAME", "type-id", shape.type_name) != 0) {
        return false;
    }
    write_item_icons(plan, ns, ids, &type_entry);
    write_attribute(ns.types, &type_entry, "TYPE_FGCOLOR", "color", kForeground);
    write_attribute(ns.types, &type_entry, "TYPE_BGCOLOR", "color", kBackground);
    write_attribute(ns.types, &type_entry, "TYPE_OPEN", "call", plan.open_command);
    if (ce_add_entry(ns.types, type_entry) != CE_OK) return false;

    CE_ENTRY files_entry = plan.relation.same_type ? plan.relation.files_entry : nullptr;
    if (files_entry == nullptr && ce_alloc_entry(ns.files, &files_entry) != CE_OK) return false;
    const std::string& filename =
        has_extension(shape.filename.c_str()) == 1 ? shape.filename : shape.executable;
    write_attribute(ns.files, &files_entry, "FNS_TYPE", "refto-Types", shape.type_name);
    write_attribute(ns.files, &files_entry, "FNS_FILENAME", "str", filename);
    return ce_add_entry(ns.files, files_entry) == CE_OK;
}

// Handles one program item in a transaction of its own. Returns false when
// the pass must stop.
bool handle_item(const AddItemRecord& record) {
    Namespaces ns;
    if (open_ce_database(kDatabase, &ns.files, &ns.types) == 0) return false;
    ItemIds ids = look_up_item_ids(ns);
    std::optional<ItemPlan> plan = prepare_item(record, ns, ids);
    if (plan && !write_item(*plan, ns, ids)) return fail_record();
    return commit_record();
}

// ----------------------------------------------------------------------------
// Extensions.

// The texts of one extension record, formed before its transaction opens.
struct ExtensionTexts {
    std::string executable;
    std::string type_name;
    std::string pattern;
    std::string open_command;
};

// What the program's type lends: each value, or nothing.
struct ProgramLook {
    Text icon, mask, foreground, background;
};

struct ExtensionIds {
    CE_ATTRIBUTE fns_filename = nullptr;
    CE_ATTRIBUTE fns_type = nullptr;
    CE_ATTRIBUTE type_icon = nullptr;
    CE_ATTRIBUTE type_icon_mask = nullptr;
    CE_ATTRIBUTE type_fgcolor = nullptr;
    CE_ATTRIBUTE type_bgcolor = nullptr;
};

ExtensionIds look_up_extension_ids(const Namespaces& ns) {
    ExtensionIds ids;
    ids.fns_filename = ce_get_attribute_id(ns.files, "FNS_FILENAME");
    ids.fns_type = ce_get_attribute_id(ns.files, "FNS_TYPE");
    ids.type_icon = ce_get_attribute_id(ns.types, "TYPE_ICON");
    ids.type_icon_mask = ce_get_attribute_id(ns.types, "TYPE_ICON_MASK");
    ids.type_fgcolor = ce_get_attribute_id(ns.types, "TYPE_FGCOLOR");
    ids.type_bgcolor = ce_get_attribute_id(ns.types, "TYPE_BGCOLOR");
    return ids;
}

// True for "txt" in any case; an empty extension is not tested.
bool is_txt(const std::string& extension) {
    if (extension.size() != 3) return false;
    std::string lower;
    for (char c : extension) lower += ascii_lower(c);
    return lower == "txt";
}

// Forms the executable name, type name, file pattern and open command of a
// record with a program; nullopt when one of them does not fit.
std::optional<ExtensionTexts> form_extension_texts(const ExtensionRecord& record) {
    ExtensionTexts texts;
    const char* executable = get_executable_name(record.program.c_str());
    if (executable == nullptr) return std::nullopt;
    texts.executable = executable;
    texts.type_name = record.extension + "-file";
    texts.pattern = "*." + record.extension;
    if (texts.type_name.size() > kMaxName || texts.pattern.size() > kMaxName) return std::nullopt;
    const char* program = patch_slash(record.program.c_str());
    if (program == nullptr) return std::nullopt;
    texts.open_command = std::string(kLauncher) + " " + program + " " + kFilePlaceholder;
    if (texts.open_command.size() > kMaxCommand) return std::nullopt;
    return texts;
}

// Follows a Files entry found under `key` to its Types entry: the entry's
// FNS_FILENAME must equal `key` byte for byte and its FNS_TYPE must name a
// stored type. Returns that Types entry, or null.
CE_ENTRY follow_binding(const std::string& key, const Namespaces& ns, const ExtensionIds& ids) {
    CE_ENTRY files_entry = ce_get_entry(ns.files, 1, key.c_str());
    if (files_entry == nullptr) return nullptr;
    Text filename = read_attribute(ns.files, files_entry, ids.fns_filename);
    if (!filename || *filename != key) return nullptr;
    Text type = read_attribute(ns.files, files_entry, ids.fns_type);
    if (!type) return nullptr;
    return ce_get_entry(ns.types, 1, type->c_str());
}

ProgramLook look_at_program(const std::string& executable, const Namespaces& ns,
                            const ExtensionIds& ids) {
    ProgramLook look;
    CE_ENTRY program = follow_binding(executable, ns, ids);
    if (program == nullptr) return look;
    look.icon = read_attribute(ns.types, program, ids.type_icon);
    look.mask = read_attribute(ns.types, program, ids.type_icon_mask);
    look.foreground = read_attribute(ns.types, program, ids.type_fgcolor);
    look.background = read_attribute(ns.types, program, ids.type_bgcolor);
    return look;
}

// Makes the Files entry of a new binding and allocates its Types entry with
// TYPE_NAME. Returns false on a failed step.
bool make_binding(const ExtensionTexts& texts, const Namespaces& ns, CE_ENTRY* type_entry) {
    CE_ENTRY files_entry = nullptr;
    if (ce_alloc_entry(ns.files, &files_entry) != CE_OK) return false;
    write_attribute(ns.files, &files_entry, "FNS_FILENAME", "str", texts.pattern);
    write_attribute(ns.files, &files_entry, "FNS_TYPE", "refto-Types", texts.type_name);
    if (ce_add_entry(ns.files, files_entry) != CE_OK) return false;
    if (ce_alloc_entry(ns.types, type_entry) != CE_OK) return false;
    write_attribute(ns.types, type_entry, "TYPE_NAME", "type-id", texts.type_name);
    return true;
}

// Writes the open command, the icons under the icon rule and the colours.
void write_document_type(const ExtensionTexts& texts, const ProgramLook& look,
                         const Namespaces& ns, CE_ENTRY* type_entry) {
    write_attribute(ns.types, type_entry, "TYPE_OPEN", "call", texts.open_command);
    if (present_and_not_empty(look.icon) && present_and_not_empty(look.mask) &&
        !contains(*look.icon, kDefaultIconMarker)) {
        write_attribute(ns.types, type_entry, "TYPE_ICON", "icon-file", *look.icon);
        write_attribute(ns.types, type_entry, "TYPE_ICON_MASK", "icon-file", *look.mask);
    }
    write_attribute(ns.types, type_entry, "TYPE_FGCOLOR", "color", look.foreground.value_or(kForeground));
    write_attribute(ns.types, type_entry, "TYPE_BGCOLOR", "color", look.background.value_or(kBackground));
}

// Binds the record's file pattern inside the open transaction. Returns false
// on a failed step.
bool write_extension(const ExtensionTexts& texts, const Namespaces& ns, const ExtensionIds& ids) {
    CE_ENTRY type_entry = follow_binding(texts.pattern, ns, ids);
    bool reuse = type_entry != nullptr;
    ProgramLook look = look_at_program(texts.executable, ns, ids);
    if (!reuse && !make_binding(texts, ns, &type_entry)) return false;
    write_document_type(texts, look, ns, &type_entry);
    return reuse || ce_add_entry(ns.types, type_entry) == CE_OK;
}

// Handles one extension record in a transaction of its own. A txt record,
// and one whose texts do not fit, is passed over without a transaction.
// Returns false when the pass must stop.
bool handle_extension(const ExtensionRecord& record) {
    if (is_txt(record.extension)) return true;
    std::optional<ExtensionTexts> texts;
    if (!record.program.empty()) {
        texts = form_extension_texts(record);
        if (!texts) return true;
    }
    Namespaces ns;
    if (open_ce_database(kDatabase, &ns.files, &ns.types) == 0) return false;
    ExtensionIds ids = look_up_extension_ids(ns);
    if (texts && !write_extension(*texts, ns, ids)) return fail_record();
    return commit_record();
}

// Commits one empty transaction so that "Files" and "Types" exist.
bool ensure_namespaces() {
    Namespaces ns;
    if (open_ce_database(kDatabase, &ns.files, &ns.types) == 0) return false;
    return commit_record();
}

}  // namespace

int update_classing_engine(AddItemRecord* commands, ExtensionRecord* extensions) {
    if (commands == nullptr && extensions == nullptr) return 0;
    if (!ensure_namespaces()) return 0;
    for (const AddItemRecord* r = commands; r != nullptr; r = r->next) {
        if (!handle_item(*r)) return 0;
    }
    for (const ExtensionRecord* r = extensions; r != nullptr; r = r->next) {
        if (!handle_extension(*r)) return 0;
    }
    return 1;
}
