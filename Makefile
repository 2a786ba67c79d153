# A thin wrapper over CMake. `make test` configures, builds and runs every
# test twice: once plain, once under AddressSanitizer + UBSan.
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")
JOBS ?= 2

.PHONY: all build test test-plain test-sanitize demo bench clean

all: build

build:
	cmake -S . -B build -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j $(JOBS)

test: test-plain test-sanitize

test-plain: build
	ctest --test-dir build --output-on-failure -j $(JOBS)

test-sanitize:
	cmake -S . -B build-san -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Debug -DZARN_SANITIZE=ON
	cmake --build build-san -j $(JOBS)
	ctest --test-dir build-san --output-on-failure -j $(JOBS)

demo: build
	./examples/demo.sh build

# Times zarnce against its floor program and prints one table (bench/zbench.cc).
# Runs in a private /tmp (tmpfs), since the tool takes /tmp/zarn.celock; the
# disk figures use build/bench-work. QUICK=1 is a smoke run with smaller
# sizes; REPS=N sets the repetitions, RECORDS=K the items per scaling run and
# BIG=N the items of the large run.
bench: build
	tests/private_tmp.sh build/bench/zbench --build build --disk build/bench-work \
	  $(if $(filter 1,$(QUICK)),--quick) $(if $(REPS),--reps $(REPS)) \
	  $(if $(RECORDS),--records $(RECORDS)) $(if $(BIG),--big $(BIG))

clean:
	rm -rf build build-san
