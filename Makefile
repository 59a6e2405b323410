# Corvane: `make run` boots the kernel on the sun4v machine, `make test` runs every test.
# Each target first makes sure the build's Debian packages are there (scripts/setup).
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all setup configure build run test bench bench-compare clean format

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

clean:
	rm -rf $(BUILD)

format: setup
	@git ls-files '*.cpp' '*.h' '*.hpp' | xargs clang-format -i
