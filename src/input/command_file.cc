// The command file: AddItem lines become AddItemRecords.
#include "input/command_file.h"

#include <cstring>
#include <iterator>
#include <memory>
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
constexpr RecordText AddItemRecord::*kFields[] = {
    &AddItemRecord::command_line,   &AddItemRecord::item_name,      &AddItemRecord::icon_xpm_path,
    &AddItemRecord::mask_xpm_path,  &AddItemRecord::scratch_path_1, &AddItemRecord::scratch_path_2,
    &AddItemRecord::field_7,        &AddItemRecord::field_8,        &AddItemRecord::field_9,
    &AddItemRecord::field_10,       &AddItemRecord::field_11,
};
constexpr std::size_t kFieldCount = std::size(kFields);

}  // namespace

// The tokens are cut in the line itself; then the stretch from the first
// token to the end of the last one, NULs included, is copied into the
// record's block in one piece, and the fields point into that copy.
AddItemRecord* parse_add_item(char* line) {
    std::unique_ptr<AddItemRecord> record(new (std::nothrow) AddItemRecord);
    if (record == nullptr) {
        return nullptr;
    }
    const std::size_t length = std::strlen(line);
    char* text = line + (length > kFieldTextStart ? kFieldTextStart : length);
    const char* starts[kFieldCount];
    std::size_t count = 0;
    const char* end = text;
    for (; count < kFieldCount; ++count) {
        while (*text == ',') {
            ++text;
        }
        if (*text == '\0') {
            break;
        }
        starts[count] = text;
        char* comma = std::strchr(text, ',');
        text = comma != nullptr ? comma : text + std::strlen(text);
        end = text;
        if (*text == ',') {
            *text++ = '\0';
        }
    }
    if (count == 0) {
        return record.release();
    }
    const std::size_t span = static_cast<std::size_t>(end - starts[0]);
    record->block.reset(new (std::nothrow) char[span + 1]);
    if (record->block == nullptr) {
        return nullptr;
    }
    std::memcpy(record->block.get(), starts[0], span);
    record->block[span] = '\0';
    for (std::size_t i = 0; i < count; ++i) {
        (*record).*kFields[i] = RecordText(record->block.get() + (starts[i] - starts[0]));
    }
    return record.release();
}

AddItemRecord* make_add_item_record(std::initializer_list<std::string_view> fields) {
    std::unique_ptr<AddItemRecord> record(new (std::nothrow) AddItemRecord);
    if (record == nullptr || fields.size() > kFieldCount) {
        return nullptr;
    }
    std::size_t total = 0;
    for (std::string_view field : fields) {
        total += field.size() + 1;
    }
    record->block.reset(new (std::nothrow) char[total + 1]);
    if (record->block == nullptr) {
        return nullptr;
    }
    char* at = record->block.get();
    std::size_t i = 0;
    for (std::string_view field : fields) {
        field.copy(at, field.size());
        at[field.size()] = '\0';
        (*record).*kFields[i++] = RecordText(at);
        at += field.size() + 1;
    }
    return record.release();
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
