# Set-up and everyday commands. Every target installs what is missing first.
#   make demo   build and run the program's main job
#   make test   build and run the whole test suite (plain and sanitized builds)
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps build build-asan build-fuzz demo test test-plain test-asan fuzz-smoke bench fuzz clean

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B build $(CMAKE_FLAGS) >/dev/null
	cmake --build build -j $(JOBS)

build-asan: deps
	cmake -S . -B build-asan -DTELEMETRY_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS) >/dev/null
	cmake --build build-asan -j $(JOBS)

demo: build
	scripts/demo

test-plain: build
	cd build && ctest --output-on-failure -j $(JOBS)

test-asan: build-asan
	cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS)

build-fuzz: deps
	CC=clang-16 CXX=clang++-16 cmake -S . -B build-fuzz -DTELEMETRY_FUZZ=ON -DTELEMETRY_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	cmake --build build-fuzz -j $(JOBS) --target fuzzers

# A few seconds of every fuzz target, from its seed corpus.
fuzz-smoke: build-fuzz
	scripts/fuzz 5

# FUZZ_SECONDS of every fuzz target; new corpus entries are kept.
FUZZ_SECONDS ?= 120
fuzz: build-fuzz
	scripts/fuzz $(FUZZ_SECONDS) --keep

test: test-plain fuzz-smoke test-asan

# Whole-process benchmarks against peers measured in the same run.
bench: build
	/usr/bin/python3 bench/run_all.py build/bin/telemetry

clean:
	rm -rf build build-asan build-bench build-fuzz
