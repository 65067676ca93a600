# Entry points: `make demo` builds and runs the main job, `make test` builds
# and runs every test (under AddressSanitizer and UndefinedBehaviorSanitizer).
JOBS ?= $(shell nproc 2>/dev/null || echo 4)
BUILD ?= build
SAN_BUILD ?= build-san

.PHONY: all build test demo bench clean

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

clean:
	rm -rf $(BUILD) $(SAN_BUILD) build-bench
