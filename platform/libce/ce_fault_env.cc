// The fault-injection seam of `ce_faulty`: failures scripted in process by
// fail_call, and one more from ZARN_CE_FAIL="op:N[:code]" (a malformed value
// scripts nothing).
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "ce/ce.h"
#include "ce_fault.h"

namespace ce_fault {
namespace {

struct Plan {
    bool read = false;                                    // ZARN_CE_FAIL has been read
    std::map<std::pair<std::string, int>, int> failures;  // (op, nth) -> code
    std::map<std::string, int> calls;                     // calls of each op so far
};

Plan& plan() {
    static Plan p;
    return p;
}

// Parses a positive decimal number filling all of `text`; 0 when malformed.
int parse_positive(const std::string& text) {
    if (text.empty() || text.size() > 9) return 0;
    int n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

// Adds the failure that ZARN_CE_FAIL names, if it is well formed.
void read_environment(Plan& p) {
    p.read = true;
    const char* env = std::getenv("ZARN_CE_FAIL");
    if (env == nullptr) return;
    std::string v = env;
    size_t first = v.find(':');
    if (first == std::string::npos || first == 0) return;
    size_t second = v.find(':', first + 1);
    int nth = parse_positive(
        v.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1));
    int code = CE_ERR_IO;
    if (second != std::string::npos) code = parse_positive(v.substr(second + 1));
    if (nth == 0 || code == 0) return;
    p.failures[{v.substr(0, first), nth}] = code;
}

}  // namespace

int injected(const char* op) {
    Plan& p = plan();
    if (!p.read) read_environment(p);
    int nth = ++p.calls[op];
    auto it = p.failures.find({op, nth});
    return it == p.failures.end() ? 0 : it->second;
}

void fail_call(const std::string& op, int nth, int code) {
    Plan& p = plan();
    if (!p.read) read_environment(p);
    p.failures[{op, nth}] = code;
}

void reset() {
    plan() = Plan{};
    read_environment(plan());
}

}  // namespace ce_fault
