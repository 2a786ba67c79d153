// cedb: the inspector of the Classing Engine database "user" under HOME.
// main runs the command line through the verb table and alone decides the
// exit.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "verbs.h"

namespace {

// Writes all of `text` to `fd`; false on failure.
bool write_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    cedb::Outcome outcome = cedb::run(cedb::Args(argv + 1, argv + argc));
    if (!write_all(STDOUT_FILENO, outcome.out)) {
        write_all(STDERR_FILENO,
                  std::string("cedb: cannot write the output: ") + std::strerror(errno) + "\n");
        return cedb::kError;
    }
    write_all(STDERR_FILENO, outcome.err);
    return outcome.status;
}
