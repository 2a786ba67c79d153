/*
 * Opens first and judges afterwards: the checks run on the open descriptor, so the file tested is
 * the file read even if the path is replaced meanwhile. Bytes gather in a local string that
 * reaches the caller only at end of file, so each early return leaves the caller's string empty.
 * The same result codes are turned into text for messages.
 */
#include "input/bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "handles.h"

namespace bounded_file {

int read(const std::string& path, std::size_t limit, Links links, std::string* bytes) {
    bytes->clear();
    // O_NONBLOCK lets the open of a pipe without a writer return at once, so that fstat gets to
    // refuse it.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (links == Links::refuse) flags |= O_NOFOLLOW;
    UniqueFd fd(::open(path.c_str(), flags));
    if (!fd) return errno;
    struct stat st;
    if (fstat(fd.get(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return kNotRegular;
    if (st.st_size > 0 && static_cast<unsigned long long>(st.st_size) > limit) return kTooLarge;
    std::string out;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) break;
        // The size may have grown since fstat: the bound holds all the same.
        if (out.size() + static_cast<std::size_t>(n) > limit) return kTooLarge;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    *bytes = std::move(out);
    return 0;
}

std::string describe(int result, std::size_t limit) {
    switch (result) {
    case 0:
        return "read";
    case ENOENT:
        return "missing";
    case ELOOP:
        return "a symbolic link, refused";
    case kNotRegular:
        return "not a regular file, refused";
    case kTooLarge:
        return "over " + std::to_string(limit) + " bytes, refused";
    default:
        return std::string("cannot be read: ") + std::strerror(result);
    }
}

}  // namespace bounded_file
