// Tarvok chess engine.
// Fuzz target: any text as book.txt, loaded into a small storage so that compaction and skipping
// happen, then probed along the lines the book itself chooses.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "book/book.h"
#include "fuzz_support.h"
#include "game/game.h"
#include "movegen/movegen.h"
#include "position/fen.h"
#include "position/hash.h"
#include "position/make_move.h"

namespace {

// Set once in LLVMFuzzerInitialize and shared by every input, so each run rewrites the same file.
std::string book_dir, book_path;

void remove_book_dir() {
    // The file goes first, since rmdir removes only an empty directory.
    remove(book_path.c_str());
    rmdir(book_dir.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_init();
    char dir[] = "/tmp/tarvok-fuzz-book-XXXXXX";
    if (mkdtemp(dir) == nullptr) abort();
    book_dir = dir;
    book_path = book_dir + "/book.txt";
    // Registered after the two strings were constructed, so it runs before their destructors and
    // can still read the paths.
    atexit(remove_book_dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte gives a capacity from 1 to 64: 0 gives 1, 63 gives 64, and 64 wraps round to
    // 1. The remaining bytes, possibly none, are the book text.
    const int capacity = 1 + data[0] % 64;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string context = "capacity " + std::to_string(capacity) + " book \"" + text + "\"";

    // Mode "wb" empties the file, so no tail of a longer earlier input survives; fclose flushes
    // the text before book_load opens it.
    FILE* file = fopen(book_path.c_str(), "wb");
    if (file == nullptr) abort();
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);

    fuzz_reset(false);
    opening_book.capacity = capacity;
    const PositionSnapshot start = take_snapshot(game_position);
    const std::string loading = printed([] { book_load(game_position, book_path.c_str()); });
    check_unchanged(start, "book_load did not leave the start position", context);
    check_invariants("after book_load", context, true);
    if (!loading.empty()) fuzz_fail("book_load printed something", context);
    if (opening_book.count < 0 || opening_book.count > capacity)
        fuzz_fail("opening_book.count outside the storage", context);
    // Comparing neighbours is enough to prove the whole order. A result of 0 fails too, so
    // duplicate records are refused; a count of 0 or 1 leaves nothing to compare.
    for (int i = 1; i < opening_book.count; i++) {
        if (book_entry_compare(&opening_book.records[i - 1], &opening_book.records[i]) >= 0)
            fuzz_fail("book records not strictly sorted", context);
    }

    // Follow the book's own choices, a few games' openings long.
    for (int opening = 0; opening < 3 && opening_book.count > 0; opening++) {
        while (game_position.ply < 40) {
            const PositionSnapshot before = take_snapshot(game_position);
            Move m = 0;
            printed([&] { m = book_probe(game_position); });
            check_unchanged(before, "book_probe changed the position", context);
            // Zero means the book has no move here, so it ends the line before the legality check.
            if (m == 0) break;
            if (!is_legal_move(game_position, m))
                fuzz_fail("book_probe offered an illegal move", context);
            apply_move(game_position, m);
            // The index is the ply after the move, so this must follow apply_move.
            game_position.hash_history[game_position.ply] = position_hash(game_position);
            check_invariants("along a book line", context, false);
        }
        while (game_position.ply > 0) retract_move(game_position);
        check_unchanged(start, "a book line did not take back", context);
    }
    // The capacity is global and outlives this call.
    opening_book.capacity = STORAGE_SLOTS;
    return 0;
}
