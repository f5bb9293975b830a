# The two commands of the README. Each installs what it needs, configures,
# builds and runs.
BUILD ?= build
JOBS ?= $(shell nproc)
# CI builds with warnings as errors.
WERROR := $(if $(CI),ON,OFF)

.PHONY: all deps configure build test test-sanitize check-install package demo bench bench-push fuzz-campaign clean

all: build

deps:
	bash scripts/install-deps

# CI needs no debug info, and builds a quarter faster without it.
CI_FLAGS := $(if $(CI),-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG")

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMEROVA_WERROR=$(WERROR) $(CI_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

# The headless behaviour and contract tests again, built with ASan and UBSan
# in a folder of their own; -O1 without debug info keeps that build quick on
# small machines (reports still name the functions).
# SAN_GTK=1 adds the GTK contract cases: WebKit itself is not instrumented,
# and building against its headers doubles the time, so CI leaves them out.
# LeakSanitizer's tracer crashes at exit in processes with many threads
# (WebKit's, GLib's), so there leaks are not checked.
SAN_BUILD ?= build-sanitize
ASAN_CHECKS := detect_stack_use_after_return=1:strict_string_checks=1
SAN_ENV := UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizer/lsan.supp
test-sanitize: deps
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1" \
	  -DMEROVA_SANITIZE=ON -DMEROVA_WERROR=$(WERROR)
	cmake --build $(SAN_BUILD) -j $(JOBS) --target merova_tests merova_contract_headless $(if $(SAN_GTK),merova_contract_gtk)
	cd $(SAN_BUILD) && $(SAN_ENV) ASAN_OPTIONS=$(ASAN_CHECKS) ctest --output-on-failure -j $(JOBS) --timeout 300 -L headless
	$(if $(SAN_GTK),cd $(SAN_BUILD) && $(SAN_ENV) ASAN_OPTIONS=$(ASAN_CHECKS):detect_leaks=0 ctest --output-on-failure -j $(JOBS) --timeout 300 -L gtk)

# The Debian package, in $(BUILD).
package: build
	cd $(BUILD) && cpack -G DEB

# Installs into a staging prefix and checks what the desktop sees; then the package with apt.
check-install: build
	bash scripts/check-install $(BUILD) --package

demo: build
	bash scripts/demo $(BUILD)

bench: build
	$(BUILD)/bench/startup/startup-bench

# Push latency: the app's alert against a plain MQTT subscriber (docs/bench.md).
bench-push: build
	$(BUILD)/bench/push/push-bench

# Every fuzz target for FUZZ_RUNS executions (or FUZZ_TIME seconds), FUZZ_JOBS
# at a time, on the cores of FUZZ_CPUS when given (docs/reliability.md). Not in CI.
fuzz-campaign:
	$(if $(FUZZ_CPUS),taskset -c $(FUZZ_CPUS)) bash scripts/fuzz-campaign

clean:
	rm -rf $(BUILD)
