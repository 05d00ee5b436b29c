# One entry point for everything: each target installs what it needs, configures and builds.
.PHONY: all deps configure build test check-asan check-tsan package demo bench soak fuzz format clean

FUZZ_SECONDS ?= 60
SOAK_SECONDS ?= 1800

all: build

deps:
	@bash scripts/deps.sh

configure: deps
	@cmake --preset default >/dev/null

build: configure
	@cmake --build --preset default

test: build
	@ctest --preset default -j2

# The whole suite again under the sanitizers, each in its own build folder: AddressSanitizer with leak
# detection and UndefinedBehaviorSanitizer on a debug build; ThreadSanitizer. Slow; not part of `make test`.
check-asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan
	@ctest --preset asan -j2

check-tsan: deps
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan
	@ctest --preset tsan -j2

# The desktop client as a .deb in build-package/: `apt install ./build-package/kelvara_*.deb`. Built
# without the tests' thread checks: a view called off the main thread is logged, not fatal.
package: deps
	@cmake --preset package >/dev/null
	@cmake --build --preset package --target package

demo: build
	@bash scripts/demo.sh

# A full room for SOAK_SECONDS (half an hour unless given): memory growth, lost datagrams, the recording.
soak: build
	@bash scripts/soak.sh $(SOAK_SECONDS)

bench: deps
	@cmake --preset bench >/dev/null
	@cmake --build --preset bench
	@bash scripts/bench.sh build-bench

fuzz: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz
	@bash scripts/fuzz.sh build-fuzz $(FUZZ_SECONDS)

format: deps
	@bash scripts/format.sh

clean:
	rm -rf build build-package build-asan build-tsan build-bench build-fuzz
