# Entry points for people and CI. See README.md.
JOBS ?= $(shell nproc)

.PHONY: test run build release bench fuzz tsan deps clean

deps:
	scripts/install-deps

build: deps
	cmake --preset dev >/dev/null
	cmake --build --preset dev -j $(JOBS)

# Install dependencies, configure, build the dev tree and run every test.
test: build
	ctest --preset dev -j $(JOBS)

release: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)

# Runs the system's main job: the release build of the deliverables.
run: release
	scripts/run

bench: deps
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j $(JOBS)
	scripts/run-benchmarks build/bench

# clang + libFuzzer + ASan/UBSan tree; runs every fuzz target for
# FUZZ_SECONDS (default 60) each and prints a table of what they found.
fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	scripts/run-fuzzers build/fuzz

# g++ ThreadSanitizer tree (build/tsan): builds it and runs every test there;
# fails on a failing test or on any report (scripts/run-tsan).
tsan: deps
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS)
	scripts/run-tsan build/tsan -j $(JOBS)

clean:
	rm -rf build
