# Entry points: `make demo` builds and runs the main job, `make test` builds
# and runs every test (under AddressSanitizer and UndefinedBehaviorSanitizer).
JOBS ?= $(shell nproc 2>/dev/null || echo 4)
BUILD ?= build
SAN_BUILD ?= build-san

.PHONY: all build test demo bench fuzz fuzz-run clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORX_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS)

test:
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVORX_SANITIZE=ON -DVORX_TESTS=ON
	cmake --build $(SAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS)

demo: build
	@if [ -x $(BUILD)/examples/vorxe ] && [ -x $(BUILD)/examples/vorxd ]; then \
	  $(BUILD)/examples/vorxe -o $(BUILD)/sample.exi && $(BUILD)/examples/vorxd -exi $(BUILD)/sample.exi; \
	else \
	  echo "vorx library built in $(BUILD); the programs vorxe and vorxd are not built yet."; \
	fi

bench:
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVORX_TESTS=OFF -DVORX_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	@for b in build-bench/bench/*_bench; do [ -x $$b ] && $$b; done

# The decoder's libFuzzer target (clang only; not part of `make test`):
# builds into $(FUZZ_BUILD), seeds from the corpus's .exi files and runs for
# FUZZ_TIME seconds. Crashes are left in $(FUZZ_BUILD) as crash-* files.
FUZZ_TIME ?= 60
FUZZ_BUILD ?= build-fuzz
SHARED_DIR ?= $(abspath ../shared)
FUZZ_FLAGS = -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -Iinclude $(addprefix -I,$(wildcard src/*/include)) -Itests/support -DVORX_SHARED_DIR='"$(SHARED_DIR)"'
FUZZ_SUPPORT = tests/support/parserHarness.cpp tests/support/traceWriter.cpp tests/support/traceFormat.cpp

fuzz:
	@if ! command -v clang++ >/dev/null 2>&1; then echo "fuzz: skipped, clang++ (libFuzzer) not found"; exit 0; fi; \
	$(MAKE) --no-print-directory fuzz-run

fuzz-run:
	mkdir -p $(FUZZ_BUILD)/corpus $(FUZZ_BUILD)/seeds
	clang++ $(FUZZ_FLAGS) $(shell find src -name '*.cpp' | sort) $(FUZZ_SUPPORT) fuzz/parse_fuzz.cpp \
	  -o $(FUZZ_BUILD)/parse_fuzz
	@if [ -d $(SHARED_DIR)/conformance ]; then \
	  cd $(SHARED_DIR)/conformance && find . -name '*.exi' | while read f; do \
	    cp "$$f" "$(abspath $(FUZZ_BUILD))/seeds/$$(echo "$$f" | tr / _)"; done; fi
	cd $(FUZZ_BUILD) && ./parse_fuzz -max_total_time=$(FUZZ_TIME) -max_len=4096 -timeout=10 \
	  -rss_limit_mb=2048 -malloc_limit_mb=512 corpus seeds

clean:
	rm -rf $(BUILD) $(SAN_BUILD) build-bench $(FUZZ_BUILD)
