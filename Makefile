# Thin front end to the CMake build.
#   make test    install missing packages, build everything, run every test
#   make demo    convert the bundled sample picture end to end
#   make install PREFIX=/opt/ozmos   lay out a sysroot
BUILD ?= build
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)

.PHONY: all deps configure build test demo install bench clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Only what the demo runs: the converter, ozrun and the image tools.
demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target demo

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

bench: build
	cmake --build $(BUILD) --target bench

clean:
	rm -rf $(BUILD)
