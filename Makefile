# A thin wrapper over CMake. `make test` configures, builds and runs every
# test twice: once plain, once under AddressSanitizer + UBSan.
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")
JOBS ?= 2

.PHONY: all build test test-plain test-sanitize demo clean fuzz-build fuzz fuzz-replay reliability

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

# Fuzzing needs clang (libFuzzer); it builds in build-fuzz, apart from the
# rest. `fuzz-replay` replays the corpora and fuzzes each of the six targets
# for FUZZ_SECONDS (CI); `fuzz` fuzzes longer.
FUZZ_SECONDS ?= 45

fuzz-build:
	cmake -S fuzz -B build-fuzz -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build build-fuzz -j $(JOBS)

fuzz-replay: fuzz-build
	FUZZ_SECONDS=$(FUZZ_SECONDS) fuzz/run.sh build-fuzz

fuzz: fuzz-build
	FUZZ_SECONDS=$${FUZZ_LONG_SECONDS:-600} fuzz/run.sh build-fuzz

# Faults injected into real runs (kills, signals, a full disk, concurrent
# runs, damaged databases), in a private /tmp; needs root for the mount
# namespace. Knobs: see tests/reliability/reliability.sh.
reliability: build
	tests/reliability/reliability.sh build

demo: build
	./examples/demo.sh build

clean:
	rm -rf build build-san
