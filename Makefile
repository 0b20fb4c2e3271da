# Tarvok: build, run and test.
JOBS ?= $(shell nproc)
ARGS ?=
PREFIX ?= /usr/local
# WERROR=1 builds with warnings as errors (CI does); every configuration below passes it on.
WERROR ?= 0
# No "Entering directory" lines from this make or the ones cmake starts under it.
MAKEFLAGS += --no-print-directory

.PHONY: all run release debug sanitize tsan test test-normal test-sanitize test-tsan test-threads test-generic bench
.PHONY: perft clean
.PHONY: install install-check format format-check tidy

all: release

release:
	cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DTARVOK_TESTS=OFF \
	  -DTARVOK_WERROR=$(WERROR) >/dev/null
	cmake --build build/release -j $(JOBS)

run: release
	./build/release/tarvok $(ARGS)

debug:
	cmake -S . -B build/debug -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVOK_TESTS=ON \
	  -DTARVOK_WERROR=$(WERROR) >/dev/null
	cmake --build build/debug -j $(JOBS)

sanitize:
	cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVOK_SANITIZE=ON -DTARVOK_TESTS=ON \
	  -DTARVOK_WERROR=$(WERROR) >/dev/null
	cmake --build build/sanitize -j $(JOBS)

test-normal: debug
	cd build/debug && ctest --output-on-failure -j $(JOBS)

test-sanitize: sanitize
	cd build/sanitize && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# ThreadSanitizer over the tests that run threads, those labelled threads (tests with Threads in
# their names); any report fails the test.
tsan:
	cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVOK_TSAN=ON -DTARVOK_TESTS=ON \
	  -DTARVOK_WERROR=$(WERROR) >/dev/null
	cmake --build build/tsan -j $(JOBS)

test-tsan: tsan
	cd build/tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --output-on-failure --no-tests=error -L threads -j $(JOBS)

# The tests once more with the modern search on four threads (at most the machine's), wherever
# they leave the count to the run: the engines they start and reset_engine take it.
test-threads: debug
	cd build/debug && TARVOK_TEST_THREADS=4 ctest --output-on-failure -j $(JOBS)

# Both builds run even when the first fails; the last line sums them up.
test:
	@normal=passed; sanitizer=passed; \
	$(MAKE) test-normal || normal=failed; \
	$(MAKE) test-sanitize || sanitizer=failed; \
	if [ $$normal = passed ] && [ $$sanitizer = passed ]; then \
	  echo "all tests passed in the normal and sanitizer builds"; \
	elif [ $$normal = failed ] && [ $$sanitizer = failed ]; then \
	  echo "tests FAILED in the normal and sanitizer builds"; exit 1; \
	elif [ $$normal = failed ]; then \
	  echo "tests FAILED in the normal build (the sanitizer build passed)"; exit 1; \
	else \
	  echo "tests FAILED in the sanitizer build (the normal build passed)"; exit 1; \
	fi

# An optimised build of the engine and its tools for plain x86-64, without POPCNT, where
# std::popcount and std::countr_zero are whatever the compiler makes of them: no popcnt in the
# programs, every perft count, and the release build's bench signature and self-played games
# (tools/generic-check.sh). The build is all that differs, so the unit tests are not built again.
test-generic: release
	cmake -S . -B build/generic -DCMAKE_BUILD_TYPE=Release -DTARVOK_ARCH=x86-64 -DTARVOK_TESTS=OFF \
	  -DTARVOK_WERROR=$(WERROR) >/dev/null
	cmake --build build/generic -j $(JOBS)
	tools/generic-check.sh build/generic build/release

bench: release
	./build/release/tarvok-bench

# book.txt in the top directory from pgn-extract's ECO lines (apt-get install pgn-extract).
ECO_PGN ?= /usr/share/pgn-extract/eco.pgn
.PHONY: book
book:
	tools/make-book.sh $(ECO_PGN) book.txt

clean:
	rm -rf build

# Installs the engine, its tools and the manual page under PREFIX (DESTDIR is honoured too).
install: release
	cmake --install build/release --prefix "$(PREFIX)"

# Installs into a scratch prefix and checks that everything runs and the manual page renders.
install-check: release
	tools/install-check.sh build/release

# clang-format over every C++ file; format-check lists the files that deviate and fails if any do.
# Version 14 formatted the tree, and other versions lay some lines out differently.
CLANG_FORMAT ?= $(shell command -v clang-format-14 || echo clang-format)
FORMAT_FILES = $(shell git ls-files -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' \
                 'tools/*.cpp' 'tools/*.h' 'fuzz/*.cpp' 'fuzz/*.h')

format:
	$(CLANG_FORMAT) -i $(FORMAT_FILES)

format-check:
	@deviating=0; \
	for f in $(FORMAT_FILES); do \
	  $(CLANG_FORMAT) --dry-run -Werror $$f >/dev/null 2>&1 || { echo "not formatted: $$f"; deviating=$$((deviating + 1)); }; \
	done; \
	if [ $$deviating -gt 0 ]; then echo "$$deviating files deviate from .clang-format (make format fixes them)"; exit 1; fi; \
	echo "every file follows .clang-format"

# clang-tidy with .clang-tidy's checks over the engine, the tools and the tests; any finding fails
# it. Version 14 by name when it is installed. It reads the compile commands of build/tidy, a
# configuration that is never built, without the precompiled GoogleTest header of the other
# builds: clang cannot read GCC's. The commands are GCC's, whose own warning options clang does
# not know.
RUN_CLANG_TIDY ?= $(shell command -v run-clang-tidy-14 || echo run-clang-tidy)
tidy:
	cmake -S . -B build/tidy -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVOK_TESTS=ON -DTARVOK_PCH=OFF >/dev/null
	$(RUN_CLANG_TIDY) -quiet -p build/tidy -j $(JOBS) -extra-arg=-Wno-unknown-warning-option \
	  '$(CURDIR)/(src|tools|tests)/'

# Every row of the perft table with the release generator, and its speed.
perft: release
	tools/perft-suite.sh build/release/tarvok-perft tests/data/perft.tsv

# Fuzzing: every libFuzzer target (clang, ASan, UBSan) for FUZZ_SECONDS each, side by side (one
# process each), on a scratch corpus in the build directory seeded from fuzz/corpus; any finding
# fails it with its input saved.
FUZZ_SECONDS ?= 60
FUZZ_BUILD ?= build/fuzz
FUZZ_TARGETS = fuzz_fen fuzz_move fuzz_commands fuzz_commands_modern fuzz_book fuzz_net

.PHONY: fuzz fuzz-build
fuzz-build:
	cmake -S fuzz -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DTARVOK_WERROR=$(WERROR) >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: fuzz-build
	@mkdir -p $(FUZZ_BUILD)/findings
	@pids=; for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$t; \
	  $(FUZZ_BUILD)/$$t -max_total_time=$(FUZZ_SECONDS) -timeout=60 -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ_BUILD)/findings/$$t- $(FUZZ_BUILD)/corpus/$$t fuzz/corpus/$${t%_modern} \
	    > $(FUZZ_BUILD)/$$t.log 2>&1 & pids="$$pids $$!"; \
	done; \
	echo "fuzzing $(FUZZ_TARGETS) for $(FUZZ_SECONDS) s each, side by side"; \
	failed=; set -- $(FUZZ_TARGETS); \
	for pid in $$pids; do \
	  t=$$1; shift; \
	  if wait $$pid; then \
	    echo "$$t: $$(grep -E '^#[0-9]+[[:space:]]+DONE' $(FUZZ_BUILD)/$$t.log)"; \
	  else \
	    tail -n 60 $(FUZZ_BUILD)/$$t.log; \
	    echo "$$t found a fault; its input is in $(FUZZ_BUILD)/findings"; \
	    failed="$$failed $$t"; \
	  fi; \
	done; \
	[ -z "$$failed" ]

# Real games against Fairy-Max through xboard under Xvfb: ten per variant at two controls, and
# each set-up position of both variants twice (promotions, castling rights, en passant); games at a
# fixed 2 s and 5 s per move and an analysis session per variant; then normal chess with the engine
# speaking UCI behind PolyGlot, with an increment and 40 moves in 1:00 (whole-second increments:
# PolyGlot passes no fraction of a second on).
# .ci/run plays one game of each kind; this is the long run, JOBS matches at a time.
# Needs xboard, xvfb, xauth, fairymax and polyglot (apt-get install xboard xvfb xauth fairymax polyglot).
.PHONY: gui-test
gui-test: release
	tests/gui/run-gui-games.sh -e build/release/tarvok -n 10 --tc 0:30 --inc 0.3 -j $(JOBS) -o build/gui-test/fast
	tests/gui/run-gui-games.sh -e build/release/tarvok -n 10 --mps 40 --tc 1:00 -j $(JOBS) -o build/gui-test/40-in-1
	tests/gui/run-gui-games.sh -e build/release/tarvok -v normal --fen tests/gui/positions-normal.fen --tc 0:30 --inc 0.3 -j $(JOBS) -o build/gui-test/positions-normal
	tests/gui/run-gui-games.sh -e build/release/tarvok -v knightmate --fen tests/gui/positions-knightmate.fen --tc 0:30 --inc 0.3 -j $(JOBS) -o build/gui-test/positions-knightmate
	tests/gui/run-gui-games.sh -e build/release/tarvok -n 4 --st 0:02 -j $(JOBS) -o build/gui-test/st-2
	tests/gui/run-gui-games.sh -e build/release/tarvok -n 2 --st 0:05 -j $(JOBS) -o build/gui-test/st-5
	tests/gui/run-gui-games.sh -e build/release/tarvok --analyse -j $(JOBS) -o build/gui-test/analysis
	tests/gui/run-gui-games.sh --uci -v normal -e build/release/tarvok -n 10 --tc 0:30 --inc 1 -j $(JOBS) -o build/gui-test/uci-fast
	tests/gui/run-gui-games.sh --uci -v normal -e build/release/tarvok -n 6 --mps 40 --tc 1:00 -j $(JOBS) -o build/gui-test/uci-40-in-1

# The engine driven through node-uci, a UCI client library (npm installs it into tests/uci).
# Needs node (18, as Debian 12 has, or later) and npm. A node that could require() an ES module
# is told not to, so that the test loads its modules as node 18 does.
NODE_AS_18 = $(shell node --no-experimental-require-module -e '' 2>/dev/null && echo --no-experimental-require-module)
.PHONY: uci-client-test
uci-client-test: release
	cd tests/uci && npm ci --no-audit --no-fund --loglevel=error
	node $(NODE_AS_18) tests/uci/client_test.js build/release/tarvok

# The board in a browser: builds the engine, installs the server's npm packages (web/package-lock
# .json) when they are missing or older than the lock file, and serves http://127.0.0.1:PORT/.
# WEB_HOST=0.0.0.0 serves other machines too. Needs node and npm.
PORT ?= 8080
WEB_HOST ?= 127.0.0.1
WEB_PACKAGES = [ web/node_modules/.package-lock.json -nt web/package-lock.json ] || \
	(cd web && npm ci --no-audit --no-fund --loglevel=error)

.PHONY: web web-test
web: release
	@$(WEB_PACKAGES)
	node web/server.js --port $(PORT) --host $(WEB_HOST) --engine build/release/tarvok

# The server's defences, then games in Debian's chromium (CHROMIUM=path for another) driven by
# puppeteer-core; the screenshot and PGN files land in build/web-test.
web-test: release
	@$(WEB_PACKAGES)
	TARVOK_ENGINE=build/release/tarvok node $(NODE_AS_18) web/test/server_test.js
	TARVOK_ENGINE=build/release/tarvok node $(NODE_AS_18) web/test/browser_test.js

# The evaluation net's loop (doc/nnue-data.md): self-play data of the modern search, the trainer,
# the gate match. make net VARIANT=knightmate runs data then train; the gate is its own step.
# NET_TRAIN_DATA may name several run folders (older generations too); the trainer reads them all.
VARIANT ?= normal
NET_NAME ?= $(VARIANT)
NET_DIR ?= build/nnue
NET_DATA ?= $(NET_DIR)/$(NET_NAME)-data
NET_GAMES ?= 20000
NET_NODES ?= 5000
NET_SEED ?= 1
# The evaluation the games are played with: a net file, built-in (the default, for a next
# generation), or classic (the hand-written evaluation, as for the first generation's data).
NET_DATA_NET ?= built-in
NET_DATAGEN_ARGS ?=
NET_FILE ?= $(NET_DIR)/$(NET_NAME).nnue
NET_TRAIN_DATA ?= $(NET_DATA)
NET_TRAIN_ARGS ?= --hidden 256 --activation screlu --output-buckets 8 --lambda 0.4 --epochs 10 \
  --lr 0.0003 --lr-end 0.00001 --qat-epochs 2
# The gate: the new net against GATE_BASE, both with Eval=net, which GATE_BASE may override:
# the built-in net by default (GATE_BASE empty), GATE_BASE="EvalFile=FILE" for another, and
# GATE_BASE=Eval=classic for a first net. SPRT [0, 5], at 10+0.1 from the openings files.
NET_SETTING ?= $(if $(filter knightmate,$(VARIANT)),EvalFileKnightmate,EvalFile)
NET_DATA_SETTINGS = $(if $(filter classic,$(NET_DATA_NET)),--setting Eval=classic,--setting \
  Eval=net --setting $(NET_SETTING)=$(if $(filter built-in,$(NET_DATA_NET)),built-in,$(abspath \
  $(NET_DATA_NET))))
GATE_BASE ?=
GATE_GAMES ?= 580
GATE_TC ?= 10+0.1

.PHONY: data train net gate net-smoke
data: release
	mkdir -p $(NET_DIR)
	tools/datagen.py -v $(VARIANT) -o $(NET_DATA) -j $(JOBS) --games $(NET_GAMES) \
	  --nodes $(NET_NODES) --seed $(NET_SEED) $(NET_DATA_SETTINGS) $(NET_DATAGEN_ARGS)
	tools/datagen.py --check $(NET_DATA)

train: release
	mkdir -p $(dir $(NET_FILE))
	build/release/tarvok-train -v $(VARIANT) -j $(JOBS) -o $(NET_FILE) $(NET_TRAIN_ARGS) \
	  $(NET_TRAIN_DATA)

net:
	$(MAKE) data
	$(MAKE) train

gate: release
	tests/gui/match.py -v $(VARIANT) -n $(GATE_GAMES) -j $(JOBS) --tc $(GATE_TC) --sprt-stop \
	  -o $(NET_DIR)/gate-$(NET_NAME) \
	  "$(CURDIR)/build/release/tarvok Search=modern Eval=net $(NET_SETTING)=$(abspath $(NET_FILE))" \
	  "$(CURDIR)/build/release/tarvok Search=modern Eval=net $(GATE_BASE)"

# The loop in miniature, for CI: a few games a variant, a small net trained on them, and the
# engine loading it (tools/net-smoke.sh).
net-smoke: release
	tools/net-smoke.sh build/release
