// The one way the desktop library reports how an operation went: a code
// (0 for success, else an errno value, ENOENT for "does not exist") and,
// on failure, one line that says what failed and why, starting with the
// path concerned. Results come back through out-parameters; a Status is
// never to be dropped unread.
#pragma once

#include <cerrno>
#include <string>
#include <utility>

namespace desktop {

class [[nodiscard]] Status {
public:
    /// Success.
    Status() = default;
    /// A failure with errno value `code` (not 0) and the line `message`.
    Status(int code, std::string message) : code_(code), message_(std::move(message)) {}

    /// True on success.
    bool ok() const { return code_ == 0; }
    /// True when the failure is that the thing does not exist.
    bool missing() const { return code_ == ENOENT; }
    /// The errno value, 0 on success.
    int code() const { return code_; }
    /// The line that says what failed and why; "" on success.
    const std::string& message() const { return message_; }

private:
    int code_ = 0;
    std::string message_;
};

}  // namespace desktop
