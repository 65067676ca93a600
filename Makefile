# Entry points: `make demo` builds and runs the main job, `make test` builds
# and runs every test (under AddressSanitizer and UndefinedBehaviorSanitizer),
# `make install PREFIX=...` installs.
JOBS ?= $(shell nproc 2>/dev/null || echo 4)
BUILD ?= build
SAN_BUILD ?= build-san

.PHONY: all build test tsan demo install bench fuzz fuzz-run fuzz-schema clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORX_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS)

test:
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVORX_SANITIZE=ON -DVORX_TESTS=ON
	cmake --build $(SAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS)

# Streams and grammar generations on several threads at once, under
# ThreadSanitizer: independent streams share only the library's own static
# tables, which none of them writes.
TSAN_BUILD ?= build-tsan

tsan:
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVORX_TSAN=ON -DVORX_TESTS=ON
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target streamThreads_test
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 $(TSAN_BUILD)/tests/streamThreads_test

# The main job: vorxe writes its sample schema-less and schema-informed,
# vorxd prints each back as an event trace and as XML text.
DEMO_SCHEMAS = $(BUILD)/examples/schemas/sample.xsd.exi,$(BUILD)/examples/schemas/sample-nested.xsd.exi

demo: build
	$(BUILD)/examples/vorxe $(BUILD)/sample.exi
	$(BUILD)/examples/vorxd $(BUILD)/sample.exi
	$(BUILD)/examples/vorxe | $(BUILD)/examples/vorxd -xml /dev/stdin
	$(BUILD)/examples/vorxe -schema=$(DEMO_SCHEMAS) $(BUILD)/sample-schema.exi
	$(BUILD)/examples/vorxd -schema=$(DEMO_SCHEMAS) $(BUILD)/sample-schema.exi
	$(BUILD)/examples/vorxd -xml -schema=$(DEMO_SCHEMAS) $(BUILD)/sample-schema.exi

# Installs under PREFIX: the library, its headers, the CMake package
# (find_package(vorx)) and the programs.
PREFIX ?= /usr/local

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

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

# Schema documents: generation, then the built schema decoding the same bytes.
fuzz-schema:
	mkdir -p $(FUZZ_BUILD)/schema-corpus $(FUZZ_BUILD)/schema-seeds
	clang++ $(FUZZ_FLAGS) $(shell find src -name '*.cpp' | sort) $(FUZZ_SUPPORT) fuzz/schema_fuzz.cpp \
	  -o $(FUZZ_BUILD)/schema_fuzz
	@if [ -d $(SHARED_DIR)/conformance ]; then \
	  cd $(SHARED_DIR)/conformance && find . -name '*.xsd.oob.exi' | while read f; do \
	    cp "$$f" "$(abspath $(FUZZ_BUILD))/schema-seeds/$$(echo "$$f" | tr / _)"; done; fi
	cd $(FUZZ_BUILD) && ./schema_fuzz -max_total_time=$(FUZZ_TIME) -max_len=16384 -timeout=10 \
	  -rss_limit_mb=2048 -malloc_limit_mb=512 schema-corpus schema-seeds

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(TSAN_BUILD) build-bench $(FUZZ_BUILD)
