// The command file: AddItem lines become AddItemRecords.
#include "input/command_file.h"

#include <cstring>
#include <new>

#include "input/line_reader.h"
#include "input/command_line.h"
#include "input/text_file.h"

namespace {

// Field text of an AddItem line starts at character 10 (index 9).
constexpr std::size_t kFieldTextStart = 9;

// True when characters 2 to 8 of `line` spell "AddItem" in any case of the
// ASCII letters. A shorter line does not qualify.
bool is_add_item_line(const char* line) {
    static const char kWord[] = "additem";
    if (line[0] == '\0') {
        return false;
    }
    for (std::size_t i = 0; kWord[i] != '\0'; ++i) {
        if (ascii_lower(line[i + 1]) != kWord[i]) {
            return false;
        }
    }
    return true;
}

// The record's fields in the order the tokens of a line fill them.
constexpr std::string AddItemRecord::*kFields[] = {
    &AddItemRecord::command_line,   &AddItemRecord::item_name,      &AddItemRecord::icon_xpm_path,
    &AddItemRecord::mask_xpm_path,  &AddItemRecord::scratch_path_1, &AddItemRecord::scratch_path_2,
    &AddItemRecord::field_7,        &AddItemRecord::field_8,        &AddItemRecord::field_9,
    &AddItemRecord::field_10,       &AddItemRecord::field_11,
};

// Copies the first eleven comma-separated tokens of `text` into the record's
// fields, overwriting the comma that ends each of them. Runs of commas
// separate like one, so empty fields vanish. May throw std::bad_alloc.
void fill_fields(AddItemRecord& record, char* text) {
    for (auto field : kFields) {
        text += std::strspn(text, ",");
        if (*text == '\0') {
            return;
        }
        const std::size_t length = std::strcspn(text, ",");
        (record.*field).assign(text, length);
        text += length;
        if (*text == ',') {
            *text++ = '\0';
        }
    }
}

}  // namespace

AddItemRecord* parse_add_item(char* line) {
    AddItemRecord* record = new (std::nothrow) AddItemRecord;
    if (record == nullptr) {
        return nullptr;
    }
    const std::size_t length = std::strlen(line);
    char* text = line + (length > kFieldTextStart ? kFieldTextStart : length);
    try {
        fill_fields(*record, text);
    } catch (const std::bad_alloc&) {
        delete record;
        return nullptr;
    }
    return record;
}

int parse_command_file(const char* path, AddItemRecord** list) {
    File file = zarn_input::open_text_file(path);
    if (file == nullptr) {
        return 0;
    }
    ListAppender<AddItemRecord> appender(list);
    while (char* line = read_line(file.get())) {
        if (!is_add_item_line(line)) {
            continue;
        }
        AddItemRecord* record = parse_add_item(line);
        if (record != nullptr) {
            appender.append(record);
        }
    }
    return 1;
}
