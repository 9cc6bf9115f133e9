# Set-up and everyday commands. Every target installs what is missing first.
#   make demo   build and run the program's main job
#   make test   build and run the whole test suite (plain and sanitized builds)
#   make release        the release for linux-amd64 and linux-arm64 under dist/
#   make release-check  the release, checked on Debian 11 and 12 roots and rebuilt to compare
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps deps-demo build build-demo build-asan build-fuzz build-bench demo test test-plain test-asan fuzz-smoke bench fuzz release release-check clean

deps:
	@scripts/install-deps

deps-demo:
	@scripts/install-deps demo

# Each build is a preset of CMakePresets.json; CMAKE_FLAGS adds settings.
build: deps
	cmake --preset plain $(CMAKE_FLAGS) >/dev/null
	cmake --build --preset plain -j $(JOBS)

# The demo needs the program and the receiver, not the tests.
build-demo: deps-demo
	cmake --preset demo $(CMAKE_FLAGS) >/dev/null
	cmake --build --preset demo -j $(JOBS)

build-asan: deps
	cmake --preset asan $(CMAKE_FLAGS) >/dev/null
	cmake --build --preset asan -j $(JOBS)

demo: build-demo
	scripts/demo

test-plain: build
	cd build && ctest --output-on-failure -j $(JOBS)

test-asan: build-asan
	cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS)

build-fuzz: deps
	cmake --preset fuzz $(CMAKE_FLAGS) >/dev/null
	cmake --build --preset fuzz -j $(JOBS)

# Every fuzz target on each input of its seed corpus, the same on every run.
fuzz-smoke: build-fuzz
	scripts/fuzz smoke

# FUZZ_SECONDS of every fuzz target; new corpus entries are kept.
FUZZ_SECONDS ?= 120
fuzz: build-fuzz
	scripts/fuzz $(FUZZ_SECONDS) --keep

test: test-plain fuzz-smoke test-asan

# Whole-process benchmarks against peers measured in the same run.
build-bench: deps
	cmake --preset bench $(CMAKE_FLAGS) >/dev/null
	cmake --build --preset bench -j $(JOBS)

bench: build-bench
	/usr/bin/python3 bench/run_all.py build-bench/bin/telemetry

# Built against a Debian 11 root (made once, under RELEASE_ROOTS); see
# scripts/release and README "Installing a release".
release:
	@JOBS=$(JOBS) scripts/release

release-check:
	@JOBS=$(JOBS) scripts/release-check

# The release's roots (build-release/roots) are kept: they take minutes to make.
clean:
	rm -rf build build-demo build-asan build-bench build-fuzz build-release/linux-* build-release/second dist
