// zbench_gen: writes one benchmark workload (workload.h) for a run by hand,
// for instance under a profiler:
//
//   zbench_gen --root DIR --items 1000 --extensions 1000
//   HOME=DIR/home ZARNDIR=DIR/zarn zarnce DIR/zarn/tmp/commands.cmd
//
// Run the tool once over a workload with another --prefix first to seed the
// database. Exit status 0 on success, 1 when a file cannot be written, 2 on
// a usage error.
#include <cstdio>
#include <string>

#include "workload.h"

int main(int argc, char** argv) {
    bench::Workload load;
    if (!bench::parse_workload_args(argc, argv, &load)) {
        std::fprintf(stderr, "usage: zbench_gen %s\n", bench::kWorkloadUsage);
        return 2;
    }
    std::string error;
    if (!bench::write_workload(load, &error)) {
        std::fprintf(stderr, "zbench_gen: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
