// The fault-injection seam of `ce_faulty`: ZARN_CE_FAIL="op:N[:code]" makes
// the N-th call of `op` fail with `code` (default CE_ERR_IO). A malformed
// value injects nothing.
#include <cstdlib>
#include <string>

#include "ce/ce.h"
#include "ce_fault.h"

namespace ce_fault {
namespace {

struct Plan {
    bool read = false;    // ZARN_CE_FAIL has been read
    std::string op;       // empty: inject nothing
    long nth = 0;
    int code = CE_ERR_IO;
    long calls = 0;       // calls of `op` so far
};

Plan& plan() {
    static Plan p;
    return p;
}

// Parses a positive decimal number filling all of `text`; 0 when malformed.
long parse_positive(const std::string& text) {
    if (text.empty() || text.size() > 9) return 0;
    long n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

// Reads "op:N[:code]" into `p`; leaves p.op empty when malformed.
void read_plan(Plan& p) {
    p = Plan{};
    p.read = true;
    const char* env = std::getenv("ZARN_CE_FAIL");
    if (env == nullptr) return;
    std::string v = env;
    size_t first = v.find(':');
    if (first == std::string::npos || first == 0) return;
    size_t second = v.find(':', first + 1);
    long nth = parse_positive(v.substr(first + 1, second == std::string::npos ? std::string::npos
                                                                               : second - first - 1));
    long code = CE_ERR_IO;
    if (second != std::string::npos) code = parse_positive(v.substr(second + 1));
    if (nth == 0 || code == 0) return;
    p.op = v.substr(0, first);
    p.nth = nth;
    p.code = static_cast<int>(code);
}

}  // namespace

int injected(const char* op) {
    Plan& p = plan();
    if (!p.read) read_plan(p);
    if (p.op.empty() || p.op != op) return 0;
    ++p.calls;
    return p.calls == p.nth ? p.code : 0;
}

void reset() { read_plan(plan()); }

}  // namespace ce_fault
