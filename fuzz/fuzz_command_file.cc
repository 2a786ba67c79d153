// The command-file reader over arbitrary bytes: it never fails on a readable
// file, no field holds a comma (the field separator), there are no more
// records than lines could make, and a re-read gives the same records.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "input/command_file.h"
#include "zarnce.h"

namespace {

// The eleven fields of a record, in order.
const RecordText* const* fields(const AddItemRecord& r) {
    static thread_local const RecordText* out[11];
    const RecordText* all[] = {&r.command_line, &r.item_name, &r.icon_xpm_path, &r.mask_xpm_path,
                                &r.scratch_path_1, &r.scratch_path_2, &r.field_7, &r.field_8,
                                &r.field_9, &r.field_10, &r.field_11};
    std::memcpy(out, all, sizeof all);
    return out;
}

std::string flatten(const AddItemRecord* list, int* count) {
    std::string out;
    *count = 0;
    for (const AddItemRecord* r = list; r != nullptr; r = r->next) {
        ++*count;
        const RecordText* const* f = fields(*r);
        for (int i = 0; i < 11; ++i) {
            FUZZ_CHECK(std::memchr(f[i]->c_str(), ',', f[i]->size()) == nullptr,
                       "field " + std::to_string(i + 1) + " holds a comma");
            out += f[i]->view();
            out += '\x01';
        }
        out += '\x02';
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::scratch_path("commands");
    fuzz::write_file(path, fuzz::as_text(data, size));

    AddItemRecord* head = nullptr;
    FUZZ_CHECK(parse_command_file(path.c_str(), &head) == 1, "a readable file was refused");
    OwnedList<AddItemRecord> first(head);
    int count = 0;
    const std::string once = flatten(first.get(), &count);
    FUZZ_CHECK(count <= static_cast<int>(size / 8) + 1, "more records than AddItem lines could make");

    // Records are appended: a second read extends the list by the same records.
    AddItemRecord* again = nullptr;
    parse_command_file(path.c_str(), &again);
    OwnedList<AddItemRecord> second(again);
    int count_again = 0;
    FUZZ_CHECK(flatten(second.get(), &count_again) == once && count_again == count,
               "reading the same file twice gave different records");

    // parse_add_item on the raw input (as one line) must not overrun it.
    std::string line(fuzz::as_text(data, size));
    OwnedList<AddItemRecord> single(parse_add_item(line.data()));
    return 0;
}
