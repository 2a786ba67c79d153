# A thin wrapper over CMake. `make test` configures, builds and runs every
# test twice: once plain, once under AddressSanitizer + UBSan.
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")
JOBS ?= 2

.PHONY: all build test test-plain test-sanitize demo clean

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

clean:
	rm -rf build build-san
