// Helpers shared by the update pass's tests: record lists and XPM images.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "input/command_file.h"
#include "input/win_ini.h"
#include "zarnce.h"

namespace update_test {

/// One program item: command line, item name and the two XPM image paths.
struct Item {
    std::string command_line;
    std::string item_name;
    std::string icon_xpm;
    std::string mask_xpm;
};

/// Returns a list of program items in the given order.
inline OwnedList<AddItemRecord> item_list(const std::vector<Item>& items) {
    AddItemRecord* head = nullptr;
    ListAppender<AddItemRecord> appender(&head);
    for (const Item& item : items) {
        appender.append(make_add_item_record(
            {item.command_line, item.item_name, item.icon_xpm, item.mask_xpm}));
    }
    return OwnedList<AddItemRecord>(head);
}

/// Returns a list of extension records (extension, program) in order.
inline OwnedList<ExtensionRecord> extension_list(
    const std::vector<std::pair<std::string, std::string>>& records) {
    ExtensionRecord* head = nullptr;
    ListAppender<ExtensionRecord> appender(&head);
    for (const auto& [extension, program] : records) {
        appender.append(make_extension_record(extension, program));
    }
    return OwnedList<ExtensionRecord>(head);
}

/// A 32 by 32 two-colour XPM image whose every pixel is `pixel`.
inline std::string xpm_image(char pixel = '0') {
    std::string text = "/* XPM */\nstatic char *icon[] = {\n\"32 32 2 1\",\n";
    text += "\"0 c white\",\n\"1 c black\",\n";
    for (int row = 0; row < 32; ++row) text += "\"" + std::string(32, pixel) + "\",\n";
    return text + "};\n";
}

/// The icon file that xpm_image(pixel) converts into.
inline std::string icon_file(char pixel = '0') {
    std::string text =
        "/* Format_version=1, Width=32, Height=32, Depth=1, Valid_bits_per_item=16\n*/\n";
    const char* row = pixel == '0' ? "\t0x0000, 0x0000,\n" : "\t0xFFFF, 0xFFFF,\n";
    for (int i = 0; i < 32; ++i) text += row;
    return text;
}

}  // namespace update_test
