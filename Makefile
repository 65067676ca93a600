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

# The libFuzzer targets (clang only; not part of `make test`): `make fuzz`
# for the decoder, `make fuzz FUZZ_TARGET=schema` for grammar generation
# from one schema document (whose grammars then decode the same bytes).
# Each builds into $(FUZZ_BUILD), seeds from the corpus's EXI streams (the
# schema target from the EXI-encoded schema documents) and runs for
# FUZZ_TIME seconds. Crashes are left in $(FUZZ_BUILD) as crash-* files.
FUZZ_TIME ?= 60
FUZZ_TARGET ?= parse
FUZZ_BUILD ?= build-fuzz-$(FUZZ_TARGET)
SHARED_DIR ?= $(abspath ../shared)
FUZZ_FLAGS = -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -Iinclude $(addprefix -I,$(wildcard src/*/include)) -Itests/support -DVORX_SHARED_DIR='"$(SHARED_DIR)"'
FUZZ_SUPPORT = tests/support/parserHarness.cpp tests/support/traceWriter.cpp tests/support/traceFormat.cpp

fuzz:
	@if ! command -v clang++ >/dev/null 2>&1; then echo "fuzz: skipped, clang++ (libFuzzer) not found"; exit 0; fi; \
	$(MAKE) --no-print-directory fuzz-run

FUZZ_SEEDS_parse = -name '*.exi'
FUZZ_SEEDS_schema = -name '*.xsd.oob.exi'
FUZZ_MAX_LEN_parse = 4096
FUZZ_MAX_LEN_schema = 65536

fuzz-run:
	mkdir -p $(FUZZ_BUILD)/corpus $(FUZZ_BUILD)/seeds
	clang++ $(FUZZ_FLAGS) $(shell find src -name '*.cpp' | sort) $(FUZZ_SUPPORT) fuzz/$(FUZZ_TARGET)_fuzz.cpp \
	  -o $(FUZZ_BUILD)/$(FUZZ_TARGET)_fuzz
	@if [ -d $(SHARED_DIR) ]; then \
	  cd $(SHARED_DIR) && find conformance data $(FUZZ_SEEDS_$(FUZZ_TARGET)) | while read f; do \
	    cp "$$f" "$(abspath $(FUZZ_BUILD))/seeds/$$(echo "$$f" | tr / _)"; done; fi
	cd $(FUZZ_BUILD) && ./$(FUZZ_TARGET)_fuzz -max_total_time=$(FUZZ_TIME) -max_len=$(FUZZ_MAX_LEN_$(FUZZ_TARGET)) \
	  -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 corpus seeds

clean:
	rm -rf $(BUILD) $(SAN_BUILD) build-bench build-fuzz-*
