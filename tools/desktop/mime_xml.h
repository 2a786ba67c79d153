// The shared MIME database's side: package files of MIME types, and the
// globs that the system already knows (DIR/mime/globs2).
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace mime_xml {

/// Returns `text` with '&', '<', '>' and '"' written as XML entities.
[[nodiscard]] std::string escape(const std::string& text);

/// Returns true when `m` is a MIME type name as the shared MIME database
/// takes it: TYPE/SUBTYPE of letters, digits and "!#$&-^_.+".
[[nodiscard]] bool valid_mime_type(const std::string& m);

/// Returns EXT of a pattern "*.EXT", or "" when the pattern is not of that
/// form (EXT empty, or holding '*', '?', '[' or '/').
[[nodiscard]] std::string pattern_extension(const std::string& pattern);

/// Returns `s` with ASCII capitals made small.
[[nodiscard]] std::string ascii_lower(std::string s);

/// One MIME type that a package defines, with the one glob "*.EXT", or
/// with the exact file name `literal` when that is not empty; the name of
/// its icon in the icon theme ("" for the generic one); the type it is a
/// kind of ("" for none); and the weight of its "*.EXT" glob (0 for the
/// default, 50).
struct Defined {
    std::string mime_type, extension, comment;
    std::string literal;
    std::string icon;
    std::string parent = {};
    int weight = 0;
};

/// The type that the system's content sniffing gives a file that starts
/// with "MZ", the header of every DOS and Windows program: a program's type
/// inherits it, so that a desktop that types files by their content as
/// well as by their name still reaches the program's type.
inline constexpr const char* kDosProgramType = "application/x-ms-dos-executable";

/// The weight of the glob of an exact file name: above the default 50 of
/// the "*.ext" globs, so that CLOCK.EXE is ours and not the system's *.exe.
inline constexpr int kLiteralWeight = 80;

/// Returns the text of a MIME package file defining `types`, with the
/// comment "<!-- MARK: NOTE -->" after the XML declaration. A literal name
/// is written with weight kLiteralWeight; every glob is matched without
/// regard to case, as the shared MIME database does by default. A "*.EXT"
/// glob with a weight gets it as its weight attribute. A type with an icon
/// names it both as its <icon> and as its <generic-icon>, so that a toolkit
/// that tries the generic name in the current theme before our theme (GTK
/// does) still finds our icon; a type with a parent gets a <sub-class-of>
/// element.
[[nodiscard]] std::string package_text(const std::vector<Defined>& types, const std::string& mark,
                                       const std::string& note);

/// Returns, for each "*.ext" glob of the files DIR/mime/globs2 of the folders
/// `data_dirs` (earlier folders first), the MIME type that the system gives
/// it, keyed by the glob in lower case (a case-sensitive glob is kept as it
/// is). The highest weight wins; among equal weights the first one read.
/// When `weights` is not null, it gets the winning weight of each key.
/// Unreadable files and malformed lines are passed over.
[[nodiscard]] std::map<std::string, std::string> system_globs(
    const std::vector<std::string>& data_dirs, std::map<std::string, int>* weights = nullptr);

/// Returns the generic icon that the files DIR/mime/generic-icons of the
/// folders `data_dirs` name for each MIME type ("TYPE:ICON" lines), the
/// earlier folders first. Unreadable files and malformed lines are passed
/// over.
[[nodiscard]] std::map<std::string, std::string> system_generic_icons(
    const std::vector<std::string>& data_dirs);

/// Returns the generic icon of MIME type `mime` as the desktop finds it:
/// what `generic_icons` (as from system_generic_icons) names, else the
/// media type's "MEDIA-x-generic" ("text-x-generic" for "text/plain").
[[nodiscard]] std::string generic_icon(const std::map<std::string, std::string>& generic_icons,
                                       const std::string& mime);

}  // namespace mime_xml
