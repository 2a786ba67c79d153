#include "mimeapps.h"

#include <algorithm>
#include <set>

namespace mimeapps {
namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

std::string join_line(const std::string& key, const std::vector<std::string>& values) {
    std::string line = key + "=";
    for (const auto& v : values) line += v + ";";
    return line;
}

// The list of a key after the edit: the user's values and the wanted ones
// that are there already keep their places, the other owned values go, and
// the wanted ones still missing follow.
std::vector<std::string> edit_list(const std::vector<std::string>& old,
                                   const std::function<bool(std::string_view)>& owned,
                                   const std::vector<std::string>& want) {
    std::vector<std::string> out;
    for (const auto& v : old) {
        bool wanted = std::find(want.begin(), want.end(), v) != want.end();
        if (owned(v) && !wanted) continue;
        if (std::find(out.begin(), out.end(), v) != out.end() && owned(v)) continue;
        out.push_back(v);
    }
    for (const auto& v : want)
        if (std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
    // Our own values take the places that they hold, in the order wanted:
    // what is put in front of our entry stays in front of it.
    std::vector<size_t> places;
    std::vector<std::string> ours;
    for (size_t i = 0; i < out.size(); ++i) {
        if (!owned(out[i])) continue;
        places.push_back(i);
        ours.push_back(out[i]);
    }
    auto rank = [&](const std::string& v) {
        return std::find(want.begin(), want.end(), v) - want.begin();
    };
    std::stable_sort(ours.begin(), ours.end(),
                     [&](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
    for (size_t k = 0; k < places.size(); ++k) out[places[k]] = ours[k];
    return out;
}

struct Line {
    std::string text;
    bool ends_with_newline = true;
};

std::vector<Line> split_lines(const std::string& text) {
    std::vector<Line> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back({text.substr(start), false});
            break;
        }
        lines.push_back({text.substr(start, end - start), true});
        start = end + 1;
    }
    return lines;
}

// Calls `entry(group, key, value)` for each key line of key file text
// `text`, in order, with the key trimmed and the value as it follows '=';
// stops when it returns false. A line "[NAME]" starts group NAME; blank
// lines, comments and lines without '=' are passed over.
void for_each_entry(
    std::string_view text,
    const std::function<bool(std::string_view, std::string_view, std::string_view)>& entry) {
    std::string_view group;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        std::string_view t = trim(line);
        if (!t.empty() && t.front() == '[' && t.back() == ']') {
            group = t.substr(1, t.size() - 2);
            continue;
        }
        size_t eq = line.find('=');
        if (t.empty() || t.front() == '#' || eq == std::string_view::npos) continue;
        if (!entry(group, trim(line.substr(0, eq)), line.substr(eq + 1))) return;
    }
}

const Wanted* wanted_of(std::string_view group, const Wanted& defaults, const Wanted& added) {
    if (group == kDefaultGroup) return &defaults;
    if (group == kAddedGroup) return &added;
    return nullptr;
}

}  // namespace

std::string edit(const std::string& text, const std::function<bool(std::string_view)>& owned,
                 const Wanted& defaults, const Wanted& added) {
    return edit(
        text, [&](std::string_view, std::string_view, std::string_view id) { return owned(id); },
        defaults, added);
}

std::vector<std::string> values(const std::string& text, std::string_view group,
                                std::string_view key) {
    std::vector<std::string> out;
    for_each_entry(text, [&](std::string_view g, std::string_view k, std::string_view value) {
        if (g != group || k != key) return true;
        out = split_list(value);
        return false;
    });
    return out;
}

KeyFile read_key_file(std::string_view text, const std::vector<std::string_view>& wanted) {
    KeyFile out;
    for_each_entry(text, [&](std::string_view g, std::string_view k, std::string_view value) {
        if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), g) == wanted.end())
            return true;
        auto group = out.find(g);
        if (group == out.end()) group = out.emplace(std::string(g), KeyFile::mapped_type{}).first;
        if (group->second.find(k) == group->second.end())
            group->second.emplace(std::string(k), std::string(trim(value)));
        return true;
    });
    return out;
}

std::vector<std::string> split_list(std::string_view value) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= value.size()) {
        size_t end = value.find(';', start);
        if (end == std::string_view::npos) end = value.size();
        std::string_view item = trim(value.substr(start, end - start));
        if (!item.empty()) out.emplace_back(item);
        start = end + 1;
    }
    return out;
}

std::string edit(const std::string& text, const KeyedOwner& owned, const Wanted& defaults,
                 const Wanted& added) {
    std::vector<Line> lines = split_lines(text);
    std::vector<Line> out;
    std::string group;
    std::set<std::string> seen_groups;
    std::set<std::string> seen_keys;     // keys of the current group already met
    size_t header = 0;                   // where the current group's header is in `out`
    bool dropped = false, kept = false;  // whether it lost a key line, kept a line
    bool at_end_dropped = false;         // whether the last group read went
    static const std::vector<std::string> kNone;

    // Appends the wanted keys of `group` that it did not hold.
    auto close_group = [&](const std::string& name) {
        const Wanted* w = wanted_of(name, defaults, added);
        if (w == nullptr) return;
        std::vector<Line> extra;
        for (const auto& [key, ids] : *w)
            if (!ids.empty() && !seen_keys.count(key)) extra.push_back({join_line(key, ids), true});
        if (extra.empty() && dropped && !kept) {
            // A group that held only our keys goes with them, and at the end
            // of the text so does the blank line that set it apart.
            out.erase(out.begin() + static_cast<std::ptrdiff_t>(header), out.end());
            at_end_dropped = true;
            return;
        }
        if (extra.empty()) return;
        // New keys go after the group's last key line, before trailing blank lines.
        size_t at = out.size();
        while (at > 0 && trim(out[at - 1].text).empty()) --at;
        if (at > 0 && !out[at - 1].ends_with_newline) out[at - 1].ends_with_newline = true;
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), extra.begin(), extra.end());
    };

    for (const Line& line : lines) {
        std::string_view t = trim(line.text);
        if (!t.empty() && t.front() == '[' && t.back() == ']') {
            close_group(group);
            at_end_dropped = false;
            group = std::string(t.substr(1, t.size() - 2));
            seen_groups.insert(group);
            seen_keys.clear();
            header = out.size();
            dropped = kept = false;
            out.push_back(line);
            continue;
        }
        const Wanted* w = wanted_of(group, defaults, added);
        size_t eq = line.text.find('=');
        if (w == nullptr || t.empty() || t.front() == '#' || eq == std::string::npos) {
            if (!t.empty()) kept = true;
            out.push_back(line);
            continue;
        }
        std::string key(trim(std::string_view(line.text).substr(0, eq)));
        seen_keys.insert(key);
        std::vector<std::string> old = split_list(std::string_view(line.text).substr(eq + 1));
        auto found = w->find(key);
        const std::vector<std::string>& want = found == w->end() ? kNone : found->second;
        std::vector<std::string> now = edit_list(
            old, [&](std::string_view id) { return owned(group, key, id); }, want);
        if (now == old) {
            out.push_back(line);
            kept = true;
        } else if (!now.empty()) {
            out.push_back({join_line(key, now), line.ends_with_newline});
            kept = true;
        } else {
            dropped = true;
        }
    }
    close_group(group);
    if (at_end_dropped && out.size() >= 2 && trim(out.back().text).empty() &&
        !trim(out[out.size() - 2].text).empty())
        out.pop_back();
    for (const char* name : {kDefaultGroup, kAddedGroup}) {
        if (seen_groups.count(name)) continue;
        const Wanted* w = wanted_of(name, defaults, added);
        bool any =
            std::any_of(w->begin(), w->end(), [](const auto& kv) { return !kv.second.empty(); });
        if (!any) continue;
        if (!out.empty()) out.back().ends_with_newline = true;
        if (!out.empty() && !trim(out.back().text).empty()) out.push_back({"", true});
        header = out.size();
        dropped = kept = false;
        out.push_back({std::string("[") + name + "]", true});
        seen_keys.clear();
        close_group(name);
    }
    std::string result;
    for (const Line& l : out) result += l.text + (l.ends_with_newline ? "\n" : "");
    return result;
}

}  // namespace mimeapps
