// Owners of open files: a stdio stream and a descriptor that close
// themselves on every path.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <memory>

/// Closes a stdio stream; the result of fclose is not seen. A caller that
/// must know whether buffered data reached the file calls fclose itself on
/// the released stream.
struct FileCloser {
    void operator()(std::FILE* stream) const noexcept { std::fclose(stream); }
};

/// A stdio stream that is closed when it goes out of scope; null for none.
using File = std::unique_ptr<std::FILE, FileCloser>;

/// A file descriptor that is closed when it goes out of scope; -1 for none.
/// Movable, not copyable.
class UniqueFd {
public:
    UniqueFd() = default;
    /// Takes ownership of `fd` (-1 for none).
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    /// Returns the descriptor, or -1.
    int get() const noexcept { return fd_; }
    /// Returns true when a descriptor is held.
    explicit operator bool() const noexcept { return fd_ >= 0; }
    /// Closes the held descriptor, if any, and holds `fd` instead.
    void reset(int fd = -1) noexcept {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    /// Gives up ownership: returns the descriptor and holds none.
    int release() noexcept {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};
