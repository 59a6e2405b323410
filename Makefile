# Corvane: `make run` boots the kernel on the sun4v machine, `make test` runs every test.
# Each target first makes sure the build's Debian packages are there (scripts/setup).
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# make fuzz: seconds per harness, and the seed (a new one when empty)
FUZZ_TIME ?= 60
FUZZ_SEED ?=

.PHONY: all setup configure build run test bench bench-compare fuzz fuzz-sys clean format format-check

all: build

setup:
	@scripts/setup

configure: setup
	@test -f $(BUILD)/build.ninja || cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/run $(BUILD)/out

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 900

bench: build
	@scripts/bench $(BUILD)

# Compares the two newest `make bench` results, or OLD=FILE NEW=FILE.
bench-compare:
	@scripts/bench-compare $(BUILD) "$(OLD)" "$(NEW)"

fuzz: build
	@FUZZ_TIME=$(FUZZ_TIME) FUZZ_SEED=$(FUZZ_SEED) tests/fuzz/run-fuzz run $(BUILD)/fuzz/harnesses
	@$(MAKE) --no-print-directory fuzz-sys

# The system-call fuzzer, boot after boot with the next seed, for FUZZ_TIME seconds from
# FUZZ_SEED (1 when empty), in FUZZ_WORLD: init, supervised or both (in turn; when empty).
fuzz-sys: build
	@$(BUILD)/out/fuzz/sysfuzz-run $(FUZZ_TIME) $(or $(FUZZ_SEED),1) $(or $(FUZZ_WORLD),both)

clean:
	rm -rf $(BUILD)

# The C++ sources clang-format owns, each laid out by the nearest .clang-format (the kernel's at
# the top, machine/, tests/machine/ and tests/unit/ their own). Headers of assembler macros are
# not C++ and are left alone.
FORMAT_FILES = git ls-files -z '*.cpp' '*.h' '*.hpp' | xargs -0 grep -LZ '^[[:space:]]*\.macro\b'

format: setup
	@$(FORMAT_FILES) | xargs -0 clang-format -i

# Fails, naming each place, where a source differs from its layout.
format-check: setup
	@$(FORMAT_FILES) | xargs -0 clang-format --dry-run --Werror
