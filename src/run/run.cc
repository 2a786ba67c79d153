// The run sequence: arguments, signal handlers, lock, input, update pass,
// cleanup, release.
#include "run/run.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "ce/update.h"
#include "icon/xpm.h"
#include "input/command_file.h"
#include "input/win_ini.h"
#include "run/cleanup.h"
#include "run/lock.h"
#include "zarnce.h"

char command_name[kNameBufferSize] = "";
char command_file_name[kNameBufferSize] = "";
AddItemRecord* command_list = nullptr;
ExtensionRecord* win_ini_list = nullptr;

namespace {

// Copies `src` (null counts as empty) into `dst`, cut short to fit when it
// is longer than kNameBufferSize - 1 characters. Returns true when the
// whole text fit.
bool copy_name(char (&dst)[kNameBufferSize], const char* src) {
    if (src == nullptr) src = "";
    const size_t length = std::strlen(src);
    const bool fits = length < sizeof dst;
    const size_t n = fits ? length : sizeof dst - 1;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
    return fits;
}

// Steps 6 to 8 of the run, with the lock held: read both inputs (a missing
// file only leaves its list empty) and run the update pass. Returns the
// pass's result, nonzero for success.
int read_and_update() {
    parse_command_file(command_file_name, &command_list);
    parse_win_ini(&win_ini_list);
    return update_classing_engine(command_list, win_ini_list);
}

// The end of every run that no fatal signal cut short: make the icons it
// wrote durable before their images go, delete the run's files, release the
// lock (nothing when it was never taken), then block
// every signal so that no handler runs while static objects are destroyed
// after main returns.
void finish_run() {
    sync_icons();
    clean_up(command_list);
    exclusive_unlock();
    block_signals();
}

}  // namespace

// argv[0] longer than 1023 characters is cut short: it only fills the usage
// line. argv[1] longer than 1023 characters is not cut short, since the cut
// text would name a different file, which the run would then read and
// delete: it is a usage error like a missing argument (usage line, status 1,
// no handler, no lock, nothing deleted).
int run(int argc, char** argv) {
    int status = 1;
    copy_name(command_name, argc > 0 ? argv[0] : nullptr);
    if (argc <= 1 || !copy_name(command_file_name, argv[1])) {
        command_file_name[0] = '\0';
        std::fprintf(stderr, "usage: %s filename\n", command_name);
        finish_run();
        return status;
    }
    // The handler may read command_file_name from the moment it is installed.
    std::atomic_signal_fence(std::memory_order_release);
    install_signal_handlers();
    if (exclusive_lock() == 1 && read_and_update() != 0) status = 0;
    finish_run();
    return status;
}
