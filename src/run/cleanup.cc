// Only unlink and reads of complete records: the signal handler calls this
// too.
#include "run/cleanup.h"

#include <unistd.h>

namespace {

// An empty name names no file; there is nothing to ask the kernel.
void unlink_named(const char* path) {
    if (path[0] != '\0') unlink(path);
}

}  // namespace

int clean_up(const AddItemRecord* list) {
    for (const AddItemRecord* r = list; r != nullptr; r = r->next) {
        unlink_named(r->icon_xpm_path.c_str());
        unlink_named(r->mask_xpm_path.c_str());
        unlink_named(r->scratch_path_1.c_str());
        unlink_named(r->scratch_path_2.c_str());
    }
    if (command_file_name[0] != '\0') unlink(command_file_name);
    return 1;
}
