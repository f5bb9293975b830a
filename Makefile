# The two commands of the README. Each installs what it needs, configures,
# builds and runs.
BUILD ?= build
JOBS ?= $(shell nproc)
# CI builds with warnings as errors.
WERROR := $(if $(CI),ON,OFF)

.PHONY: all deps configure build test demo bench clean

all: build

deps:
	bash scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMEROVA_WERROR=$(WERROR)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

demo: build
	bash scripts/demo $(BUILD)

bench: build
	$(BUILD)/bench/startup/startup-bench

clean:
	rm -rf $(BUILD)
