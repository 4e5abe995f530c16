# Entry points for people and CI. See README.md.
JOBS ?= $(shell nproc)

.PHONY: test run build release bench deps clean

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

clean:
	rm -rf build
