// zbench: the benchmark behind `make bench`. It times zarnce against the
// floor program (zarn_floor) on generated workloads, on disk and on tmpfs,
// counts sync calls, measures peak memory, the scaling with the database's
// size and the readers' and converter's throughput, and prints one table
// with the targets beside the figures. Tool and floor runs alternate, and
// every figure is the median of the repetitions of this one invocation.
//
//   zbench --build DIR --disk DIR [--quick] [--reps N] [--records K] [--big N]
//
// Run it in a private /tmp (tests/private_tmp.sh): the tool takes
// /tmp/zarn.celock, and the tmpfs figures use that /tmp. Exit status 0
// whatever the targets say; 1 when the floor does not leave what the tool
// leaves, or a run fails; 2 on a usage error.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "scenario.h"

namespace {

using bench::Options;
using bench::Row;

void print_table(const std::vector<Row>& rows) {
    std::printf("\n%-50s %14s %14s %8s  %-38s %s\n", "measure", "tool", "floor", "ratio", "target", "result");
    std::printf("%s\n", std::string(134, '-').c_str());
    for (const Row& r : rows)
        std::printf("%-50s %14s %14s %8s  %-38s %s\n", r.name.c_str(), r.tool.c_str(), r.floor.c_str(),
                    r.ratio.c_str(), r.target.c_str(), r.result.c_str());
}

bool parse(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool has_value = i + 1 < argc;
        if (a == "--quick") o->quick = true;
        else if (a == "--build" && has_value) o->build = argv[++i];
        else if (a == "--disk" && has_value) o->disk = argv[++i];
        else if (a == "--reps" && has_value) o->reps = std::atoi(argv[++i]);
        else if (a == "--records" && has_value) o->records = std::atol(argv[++i]);
        else if (a == "--big" && has_value) o->big = std::atol(argv[++i]);
        else return false;
    }
    if (o->build.empty() || o->disk.empty()) return false;
    if (o->reps <= 0) o->reps = o->quick ? 1 : 5;
    if (o->records <= 0) o->records = o->quick ? 50 : 200;
    if (o->big <= 0) o->big = o->quick ? 10000 : 100000;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, &o)) {
        std::fprintf(stderr, "usage: zbench --build DIR --disk DIR [--quick] [--reps N] [--records K] [--big N]\n");
        return 2;
    }
    bench::Bench b;
    std::string error;
    if (!bench::setup(o, &b, &error)) {
        std::fprintf(stderr, "zbench: %s\n", error.c_str());
        return 1;
    }
    std::vector<Row> rows;
    if (!bench::run_all(b, &rows, &error)) {
        print_table(rows);
        std::fprintf(stderr, "zbench: %s\n", error.c_str());
        return 1;
    }
    print_table(rows);
    for (const std::string& note : b.notes) std::printf("note: %s\n", note.c_str());
    return 0;
}
