// ce_bench: the cost of one record's write transaction on the SQLite
// Classing Engine stand-in, with a small and with a large database.
//
//   ce_bench [ENTRIES...] [--records N] [--dir DIR]
//
// For each ENTRIES count (default: 10 and 50000) it makes a fresh HOME under
// DIR (default: TMPDIR or /tmp), stores ENTRIES Files entries, ENTRIES Types
// entries and 20 extension patterns in one transaction, then times N
// (default 200) record transactions shaped like the tool's: begin, open the
// write, find both namespaces, look up a few entries (exact hits and misses
// that fall through to the patterns), write a Types and a Files entry with
// eight attributes, commit, end. It prints the mean, median and 95th
// percentile per transaction; the HOME is removed afterwards.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ce/ce.h"

namespace {

struct Tx {
    CE_NAMESPACE files = nullptr, types = nullptr;
};

CE_NAMESPACE add_or_get(const char* name) {
    CE_NAMESPACE ns = nullptr;
    if (ce_add_namespace(name, &ns) != CE_OK) ns = ce_get_namespace_id(name);
    return ns;
}

bool open_user(Tx* tx) {
    if (ce_begin(nullptr) != CE_OK) return false;
    if (ce_start_write("user") != CE_OK) return false;
    tx->files = add_or_get("Files");
    tx->types = add_or_get("Types");
    return tx->files != nullptr && tx->types != nullptr;
}

bool set(CE_NAMESPACE ns, CE_ENTRY* e, const char* name, const char* type, const std::string& value) {
    return ce_add_attribute(ns, e, name, type, value.data(), static_cast<int>(value.size())) == CE_OK;
}

// Stores one program item: a Types entry with six attributes, a Files entry with two.
bool add_item(const Tx& tx, const std::string& file, const std::string& type) {
    CE_ENTRY t = nullptr, f = nullptr;
    bool ok = ce_alloc_entry(tx.types, &t) == CE_OK && set(tx.types, &t, "TYPE_NAME", "type-id", type) &&
              set(tx.types, &t, "TYPE_ICON", "icon-file", "$HOME/.cetables/" + type + ".icon") &&
              set(tx.types, &t, "TYPE_ICON_MASK", "icon-file", "$HOME/.cetables/" + type + "-mask.icon") &&
              set(tx.types, &t, "TYPE_FGCOLOR", "color", "255 255 160") &&
              set(tx.types, &t, "TYPE_BGCOLOR", "color", "38 76 191") &&
              set(tx.types, &t, "TYPE_OPEN", "call", "zarn -s C:\\\\APPS\\\\" + file) &&
              ce_add_entry(tx.types, t) == CE_OK;
    return ok && ce_alloc_entry(tx.files, &f) == CE_OK && set(tx.files, &f, "FNS_TYPE", "refto-Types", type) &&
           set(tx.files, &f, "FNS_FILENAME", "str", file) && ce_add_entry(tx.files, f) == CE_OK;
}

bool populate(long entries) {
    Tx tx;
    if (!open_user(&tx)) return false;
    for (long i = 0; i < entries; ++i) {
        std::string n = std::to_string(i);
        if (!add_item(tx, "prog" + n + ".exe", "Prog" + n + "-prog")) return false;
    }
    for (int k = 0; k < 20; ++k) {
        CE_ENTRY f = nullptr;
        std::string ext = "e" + std::to_string(k);
        if (ce_alloc_entry(tx.files, &f) != CE_OK || !set(tx.files, &f, "FNS_FILENAME", "str", "*." + ext) ||
            !set(tx.files, &f, "FNS_TYPE", "refto-Types", ext + "-file") || ce_add_entry(tx.files, f) != CE_OK)
            return false;
    }
    return ce_commit_write(nullptr) == CE_OK && ce_end() == CE_OK;
}

// One record's transaction, as the update pass makes it.
bool record(long entries, int r) {
    Tx tx;
    if (!open_user(&tx)) return false;
    for (const char* a : {"FNS_TYPE", "FNS_FILENAME"}) ce_get_attribute_id(tx.files, a);
    for (const char* a : {"TYPE_ICON", "TYPE_ICON_MASK", "TYPE_OPEN"}) ce_get_attribute_id(tx.types, a);
    std::string hit = "prog" + std::to_string(r % entries) + ".exe";
    CE_ENTRY e = ce_get_entry(tx.files, 1, hit.c_str());
    if (e == nullptr) return false;
    const char* type = ce_get_attribute(tx.files, e, ce_get_attribute_id(tx.files, "FNS_TYPE"));
    if (type == nullptr || ce_get_entry(tx.types, 1, type) == nullptr) return false;
    std::string miss = "new" + std::to_string(r) + ".exe";
    ce_get_entry(tx.files, 1, miss.c_str());  // no exact match: tries every pattern
    ce_get_entry(tx.files, 1, "*.e7");
    if (!add_item(tx, miss, "New" + std::to_string(r) + "-prog")) return false;
    return ce_commit_write(nullptr) == CE_OK && ce_end() == CE_OK;
}

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Runs the measurement for one database size; returns false on a failure.
bool bench(const std::string& dir, long entries, int records) {
    std::string home = dir + "/ce_bench-XXXXXX";
    if (mkdtemp(home.data()) == nullptr) {
        std::perror("mkdtemp");
        return false;
    }
    setenv("HOME", home.c_str(), 1);
    auto t0 = std::chrono::steady_clock::now();
    bool ok = populate(entries);
    double fill = ms_since(t0);
    std::vector<double> times;
    for (int r = 0; ok && r < records; ++r) {
        auto t = std::chrono::steady_clock::now();
        ok = record(entries, r);
        times.push_back(ms_since(t));
    }
    std::error_code ec;
    auto size = std::filesystem::file_size(home + "/.cetables/user.db", ec);
    std::filesystem::remove_all(home, ec);
    if (!ok || times.empty()) {
        std::fprintf(stderr, "ce_bench: a transaction failed with %ld entries\n", entries);
        return false;
    }
    std::sort(times.begin(), times.end());
    double sum = 0;
    for (double t : times) sum += t;
    std::printf("%7ld entries (+%ld types, 20 patterns): db %7.1f MiB, filled in %8.1f ms; "
                "per record: mean %.3f ms, median %.3f ms, p95 %.3f ms (%zu records)\n",
                entries, entries, static_cast<double>(size) / (1024.0 * 1024.0), fill, sum / times.size(),
                times[times.size() / 2], times[times.size() * 95 / 100], times.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<long> sizes;
    int records = 200;
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--records" && i + 1 < argc) {
            records = std::atoi(argv[++i]);
        } else if (a == "--dir" && i + 1 < argc) {
            dir = argv[++i];
        } else if (!a.empty() && a[0] != '-' && std::atol(a.c_str()) > 0) {
            sizes.push_back(std::atol(a.c_str()));
        } else {
            std::fprintf(stderr, "usage: ce_bench [ENTRIES...] [--records N] [--dir DIR]\n");
            return 2;
        }
    }
    if (sizes.empty()) sizes = {10, 50000};
    if (records < 1) records = 1;
    for (long n : sizes)
        if (!bench(dir, n, records)) return 1;
    return 0;
}
