// Tarvok chess engine.
// What the fuzz targets share: a quiet, freshly reset engine and the checks that end a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "position/invariants.h"

// fuzz_init: once per process: standard output to /dev/null, the tables built.
void fuzz_init();

// fuzz_reset: the state of a freshly started engine (start position, default settings, empty
// tables and book, generator at its start-up state) in the given variant.
void fuzz_reset(bool knightmate);

// fuzz_fail: reports the fault with the input's context on standard error and aborts, which
// libFuzzer records as a crash.
[[noreturn]] void fuzz_fail(const char* what, const std::string& context);

// check_invariants: fails when the position state is not sane.
void check_invariants(const char* where, const std::string& context, bool between_commands);

// check_reference: fails when a fast computation (hash, attack sets and counts, move lists and
// their order, evaluation) disagrees with its slow reference in the current position.
void check_reference(const char* where, const std::string& context);

// check_unchanged: fails when the state differs from the snapshot.
void check_unchanged(const PositionSnapshot& before, const char* where, const std::string& context);

// printed: what f writes on standard output.
std::string printed(const std::function<void()>& f);

// fen_text: the current position as a FEN placement and side, for messages.
std::string fen_text();
