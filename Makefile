# Tarvok: build, run and test.
JOBS ?= $(shell nproc)
ARGS ?=

.PHONY: all run release debug sanitize test test-normal test-sanitize bench perft clean

all: release

release:
	cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DTARVOK_TESTS=OFF >/dev/null
	cmake --build build/release -j $(JOBS)

run: release
	./build/release/tarvok $(ARGS)

debug:
	cmake -S . -B build/debug -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVOK_TESTS=ON >/dev/null
	cmake --build build/debug -j $(JOBS)

sanitize:
	cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVOK_SANITIZE=ON -DTARVOK_TESTS=ON >/dev/null
	cmake --build build/sanitize -j $(JOBS)

test-normal: debug
	cd build/debug && ctest --output-on-failure -j $(JOBS)

test-sanitize: sanitize
	cd build/sanitize && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

test: test-normal test-sanitize

bench: release
	./build/release/tarvok-bench

clean:
	rm -rf build

# Every row of the perft table with the release generator, and its speed.
perft: release
	tools/perft-suite.sh build/release/tarvok-perft tests/data/perft.tsv
