// The win.ini reader over arbitrary bytes, found through ZARNDIR: every
// record has a non-empty, lower-case extension, no field holds a separator
// ('=', ' ', '\n'), and the entry cutter never overruns its line.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "fuzz_support.h"
#include "input/win_ini.h"
#include "zarnce.h"

namespace {

void check_record(const ExtensionRecord& r) {
    FUZZ_CHECK(!r.extension.empty(), "empty extension");
    for (char c : r.extension.view()) FUZZ_CHECK(!(c >= 'A' && c <= 'Z'), "extension not lower-cased");
    for (const RecordText* field : {&r.extension, &r.program, &r.pattern}) {
        const std::string text(field->c_str(), field->size());
        FUZZ_CHECK(text.find_first_of("= \n") == std::string::npos, "a field holds a separator");
        FUZZ_CHECK(text.find('\0') == std::string::npos, "a field holds a NUL byte");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string zarndir = fuzz::scratch_path("zarn");
    ::mkdir(zarndir.c_str(), 0700);
    ::mkdir((zarndir + "/windows").c_str(), 0700);
    ::setenv("ZARNDIR", zarndir.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(fuzz::as_text(data, size));
    fuzz::write_file(fuzz::scratch_path("zarn/windows/win.ini"), text);

    ExtensionRecord* head = nullptr;
    const int found = parse_win_ini(&head);
    OwnedList<ExtensionRecord> list(head);
    FUZZ_CHECK(found == 1 || head == nullptr, "records without a section header");
    if (found == 1) {
        FUZZ_CHECK(text.find("[Extensions]") != std::string::npos, "a header that the file lacks");
    }
    for (const ExtensionRecord* r = list.get(); r != nullptr; r = r->next) check_record(*r);

    // One entry line as the reader would hand it over.
    std::string line = text.substr(0, text.find('\n') == std::string::npos ? text.size() : text.find('\n') + 1);
    if (!line.empty() && ((line[0] >= 'a' && line[0] <= 'z') || (line[0] >= 'A' && line[0] <= 'Z'))) {
        OwnedList<ExtensionRecord> one(parse_ext(line.data()));
        if (one) check_record(*one);
    }
    return 0;
}
