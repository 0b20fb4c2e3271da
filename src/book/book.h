// Tarvok chess engine.
// The opening book: move sequences from book.txt pooled by position, and the weighted choice.
#pragma once

#include <cstdint>

#include "position/board.h"

struct BookEntry {
    uint32_t hash;   // position_hash() of the position before the move
    int16_t move;    // the Move played from it
    uint16_t count;  // occurrences of (hash, move) in the file, modulo 65536
};

constexpr int32_t STORAGE_SLOTS = 8000000;  // 64,000,000 bytes of eight-byte records

extern BookEntry shared_storage[STORAGE_SLOTS];  // the book's records, sorted after compaction
extern int32_t book_count;                       // valid records; 0 = no book
extern int32_t book_capacity;                    // records that may be stored; STORAGE_SLOTS

// book_load: reads the file's lines of moves from the start position into compacted records.
// Needs the start position with ply 0 and leaves it so.
void book_load(const char* file_name);

// book_compact: sorts the records and merges equal (hash, move) pairs.
void book_compact();

// book_entry_compare: hash ascending (unsigned), then move ascending; for qsort.
int book_entry_compare(const void* a, const void* b);

// book_probe: prints the candidates of the current position and returns one drawn by count, or 0
// when the book is empty or holds no legal move for the position.
Move book_probe();
