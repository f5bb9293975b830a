# The two commands of the README. Each installs what it needs, configures,
# builds and runs.
BUILD ?= build
JOBS ?= $(shell nproc)
# CI builds with warnings as errors.
WERROR := $(if $(CI),ON,OFF)

.PHONY: all deps configure build test test-sanitize check-install package demo bench bench-push bench-push-agent bench-soak push-agent-trials crash-trials fuzz-campaign clean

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
# SAN_GTK=1 adds the GTK contract cases and the end-to-end tests (the app,
# the store and the tests instrumented; WebKit's own processes are not):
# building against WebKit's headers doubles the time, so CI leaves them out.
# docs/reliability.md has the last run.
# LeakSanitizer's tracer crashes at exit in processes with many threads
# (WebKit's, GLib's), so there leaks are not checked.
SAN_BUILD ?= build-sanitize
ASAN_CHECKS := detect_stack_use_after_return=1:strict_string_checks=1
SAN_ENV := UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizer/lsan.supp
# With SAN_GTK: every target (the end-to-end suites have binaries of their own),
# and every GTK and end-to-end test but the crash trials, whose kill shim is
# preloaded ahead of ASan's runtime, which ASan refuses.
test-sanitize: deps
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1" \
	  -DMEROVA_SANITIZE=ON -DMEROVA_WERROR=$(WERROR)
	cmake --build $(SAN_BUILD) -j $(JOBS) $(if $(SAN_GTK),,--target merova_tests merova_contract_headless)
	cd $(SAN_BUILD) && $(SAN_ENV) ASAN_OPTIONS=$(ASAN_CHECKS) ctest --output-on-failure -j $(JOBS) --timeout 300 -L headless
	$(if $(SAN_GTK),cd $(SAN_BUILD) && $(SAN_ENV) ASAN_OPTIONS=$(ASAN_CHECKS):detect_leaks=0 ctest --output-on-failure -j $(JOBS) --timeout 300 -L 'gtk|e2e' -LE crash)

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

# The push agent's RSS and idle wake-ups with its connection up (docs/bench.md).
bench-push-agent: build
	sh bench/push/agent.sh $(BUILD)

# The push agent's 100 kill trials (ctest runs 10).
push-agent-trials: build
	sh scripts/push-agent-trials $(BUILD) 100

# kill -9 at random moments while the real app writes each file it owns, then
# a normal start (docs/reliability.md). Four trials at once, each with its own
# display, bus, keyring and store; ctest runs a short form.
CRASH_TRIALS ?= 1000
crash-trials: build
	$(BUILD)/tests/crash/merova-crash-trials --trials $(CRASH_TRIALS) --jobs 4

# Half an hour of clicks, pushes and addresses against the demo store, with
# the app's memory each minute (docs/reliability.md); SOAK_MINUTES shortens it.
# SOAK_CPUS pins the run and everything it starts (empty: no pinning).
SOAK_CPUS ?= 0-2
bench-soak: build
	$(if $(SOAK_CPUS),taskset -c $(SOAK_CPUS)) $(BUILD)/bench/soak/soak-bench

# Every fuzz target for FUZZ_RUNS executions (or FUZZ_TIME seconds), FUZZ_JOBS
# at a time, on the cores of FUZZ_CPUS when given (docs/reliability.md). Not in CI.
fuzz-campaign:
	$(if $(FUZZ_CPUS),taskset -c $(FUZZ_CPUS)) bash scripts/fuzz-campaign

clean:
	rm -rf $(BUILD)
