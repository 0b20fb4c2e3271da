// Tarvok chess engine.
// The opening book: move sequences from book.txt pooled by position, and the weighted choice.
#pragma once

#include <cstdint>

#include "notation/read_line.h"
#include "position/board.h"

struct BookEntry {
    uint32_t hash;   // position_hash() of the position before the move
    int16_t move;    // the Move played from it
    uint16_t count;  // occurrences of (hash, move) in the file, at most 65535
};

constexpr int32_t STORAGE_SLOTS = 8000000;  // 64,000,000 bytes of eight-byte records

// The lines of the last file loaded, as a tree of moves from the start position (node 0): each
// node is the position after its move, and counts the lines through it (at most 65535).
struct BookNode {
    int32_t child;    // first child node, 0 = none
    int32_t sibling;  // next child of the same parent, 0 = none
    int16_t move;     // the move from the parent's position
    uint16_t count;   // lines that play it there
};
constexpr int32_t BOOK_TREE_NODES = 1 << 20;

// What identifies the file of the tree: unchanged, a load rebuilds its records from the tree.
struct BookFileId {
    uint64_t device, inode;
    int64_t size, mtime_seconds, mtime_nanoseconds;
    int32_t knightmate, gui_spelling, capacity;  // what the moves were read with
    int32_t valid;                               // 0: the next load reads the file
};

// The moves of a book line, read once per distinct text and load: a big book repeats its lines,
// and reading a move is the costly part of a load. A line holds at most 63 moves of two
// characters or more.
struct BookLineMoves {
    uint32_t generation;  // the load that read it; older entries are stale
    int16_t count;
    int16_t moves[64];
    char text[LINE_SIZE];
};
constexpr int BOOK_LINE_MEMO_SLOTS = 4096;

// The opening book: one per process, as the file it is read from.
struct Book {
    BookEntry records[STORAGE_SLOTS];  // the book's records, sorted after compaction
    int32_t count;                     // valid records; 0 = no book
    int32_t capacity;                  // records that may be stored; STORAGE_SLOTS
    BookNode tree[BOOK_TREE_NODES];
    int32_t tree_size;  // nodes in use
    BookFileId file_id;
    // The last load stopped reading its file where the storage was full and compaction freed no
    // slot. The records are what reading on would have left, since it would skip every pair.
    int32_t filled;
    // Why the last load read no file: nullptr when it read one, "" when the file could not be
    // opened, or what it is instead of a regular file ("Is a directory", "not a regular file").
    const char* not_read;
    BookLineMoves line_memo[BOOK_LINE_MEMO_SLOTS];
    uint32_t line_memo_generation;

    // Not constexpr, so that the object is zero-filled at start-up rather than 80 MB of the
    // program's data.
    Book() : capacity(STORAGE_SLOTS) {}
};
extern Book opening_book;

// book_load: reads the file's lines of moves from the start position into compacted records.
// A file unchanged since the last load (same size and modification time) is not read again: its
// records come from the tree of its lines, with the same result. Needs the start position with
// ply 0 and leaves it so. Only a regular file is read: false when the file cannot be opened or is
// none (opening_book.not_read says why); there is no book then. A read error ends the reading,
// keeping the lines before it, and is told to errors once, with the file's name.
bool book_load(Position& pos, const char* file_name, ReadErrorSink errors = read_error_output);

// book_compact: sorts the records and merges equal (hash, move) pairs, counts saturating at 65535.
void book_compact();

// book_entry_compare: hash ascending (unsigned), then move ascending; for qsort.
int book_entry_compare(const void* a, const void* b);

// book_drop: forgets the records, so that there is no book until the next load. The tree of the
// last file stays, for a cheap reload of it.
void book_drop();

// book_reset: the book as the program starts: no records, the whole storage for them, and a next
// load that reads its file.
void book_reset();

// The candidates a probe found, for the front end to show: the book's legal moves of the position
// with their counts, in descending move order. consulted: there was a book to look in.
constexpr int BOOK_CANDIDATES = 256;
struct BookCandidates {
    bool consulted;
    int count;
    Move moves[BOOK_CANDIDATES];
    uint16_t counts[BOOK_CANDIDATES];
};

// book_probe: one of the book's moves for the current position drawn by count, or 0 when the
// book is empty or holds no legal move for it. With candidates, fills it.
Move book_probe(Position& pos, BookCandidates* candidates = nullptr);
