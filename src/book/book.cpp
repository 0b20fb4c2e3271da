// Tarvok chess engine.
// The opening book: move sequences from book.txt pooled by position, and the weighted choice.
#include "book/book.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "movegen/movegen.h"
#include "notation/move_input.h"
#include "notation/move_output.h"
#include "notation/read_line.h"
#include "position/hash.h"
#include "position/make_move.h"

BookEntry book_records[STORAGE_SLOTS];
int32_t book_count;
int32_t book_capacity = STORAGE_SLOTS;
BookNode book_tree[BOOK_TREE_NODES];
int32_t book_tree_size;
BookFileId book_file_id;

namespace {

// Counts add up to 65535 and stay there.
uint16_t saturated_sum(uint32_t a, uint32_t b) { return uint16_t(a + b > 65535 ? 65535 : a + b); }

bool same_file(const BookFileId& a, const BookFileId& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.mtime_seconds == b.mtime_seconds && a.mtime_nanoseconds == b.mtime_nanoseconds &&
           a.knightmate == b.knightmate && a.gui_spelling == b.gui_spelling &&
           a.capacity == b.capacity;
}

bool identify(const char* file_name, BookFileId& id) {
    struct stat st {};
    if (stat(file_name, &st) != 0) return false;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    id.mtime_seconds = st.st_mtim.tv_sec;
    id.mtime_nanoseconds = st.st_mtim.tv_nsec;
    id.knightmate = knightmate_mode;
    id.gui_spelling = notation_gui_spelling;
    id.capacity = book_capacity;
    id.valid = 1;
    return true;
}

// The child of node under move m, made when missing; -1 when the tree is full.
int32_t tree_child(int32_t node, Move m) {
    int32_t c = book_tree[node].child;
    while (c != 0 && book_tree[c].move != m) c = book_tree[c].sibling;
    if (c != 0) return c;
    if (book_tree_size >= BOOK_TREE_NODES) return -1;
    c = book_tree_size++;
    book_tree[c] = {0, book_tree[node].child, int16_t(m), 0};
    book_tree[node].child = c;
    return c;
}

// One record per tree edge, hashed with the keys of the moment: the occurrences of each
// (position, move) pair of the file, pooled by line prefix.
void records_from_tree(int32_t node) {
    for (int32_t c = book_tree[node].child; c != 0; c = book_tree[c].sibling) {
        book_records[book_count++] = {position_hash(), book_tree[c].move, book_tree[c].count};
        apply_move(book_tree[c].move);
        records_from_tree(c);
        retract_move();
    }
}

}  // namespace

int book_entry_compare(const void* a, const void* b) {
    const BookEntry* x = static_cast<const BookEntry*>(a);
    const BookEntry* y = static_cast<const BookEntry*>(b);
    if (x->hash != y->hash) return x->hash < y->hash ? -1 : 1;
    return int(x->move) - int(y->move);
}

void book_compact() {
    if (book_count <= 0) return;
    qsort(book_records, size_t(book_count), sizeof(BookEntry), book_entry_compare);
    int32_t write = 0;
    for (int32_t read = 0; read < book_count; write++) {
        book_records[write] = book_records[read++];
        while (read < book_count &&
               book_entry_compare(&book_records[read], &book_records[write]) == 0) {
            book_records[write].count =
                saturated_sum(book_records[write].count, book_records[read++].count);
        }
    }
    book_count = write;
}

bool book_load(const char* file_name, ReadErrorSink errors) {
    book_drop();

    // The same file as last time: its records again, hashed with today's keys.
    BookFileId id{};
    const bool identified = identify(file_name, id);
    if (identified && book_file_id.valid && same_file(id, book_file_id)) {
        records_from_tree(0);
        book_compact();
        return true;
    }
    book_file_id.valid = 0;

    FILE* file = fopen(file_name, "r");
    if (file == nullptr) return false;
    // Every line is also kept as a path in the tree, for the next load of the same file.
    book_tree[0] = {0, 0, 0, 0};
    book_tree_size = 1;
    bool tree_complete = true, skipped = false;
    char line[LINE_SIZE];
    while (read_line(line, file, errors) >= 0) {
        int position = 0, consumed = 0;
        int32_t node = 0;
        for (;;) {
            const Move m = read_move(line + position, consumed);
            if (m == 0) break;
            position += consumed;
            if (book_count < book_capacity) {
                book_records[book_count++] = {position_hash(), int16_t(m), 1};
                if (book_count == book_capacity) book_compact();
            } else {
                skipped = true;
            }
            if (node >= 0) node = tree_child(node, m);
            if (node >= 0)
                book_tree[node].count = saturated_sum(book_tree[node].count, 1);
            else
                tree_complete = false;
            apply_move(m);
        }
        while (ply > 0) retract_move();
    }
    fclose(file);
    book_compact();

    // Rebuilt from the tree, a book of fewer edges than the storage's capacity comes out as a
    // fresh load would: counts pool with saturation in any order, and nothing is ever skipped.
    if (identified && tree_complete && !skipped && book_tree_size - 1 < book_capacity)
        book_file_id = id;
    return true;
}

void book_drop() { book_count = 0; }

void book_reset() {
    book_drop();
    book_capacity = STORAGE_SLOTS;
    book_file_id.valid = 0;
}

Move book_probe(BookCandidates* candidates) {
    if (candidates != nullptr) candidates->consulted = book_count != 0, candidates->count = 0;
    if (book_count == 0) return 0;
    const uint32_t h = position_hash();

    // The last record whose hash is not above h.
    int32_t lo = 0, hi = book_count;
    while (hi - lo > 1) {
        const int32_t mid = (lo + hi) / 2;
        if (h < book_records[mid].hash)
            hi = mid;
        else
            lo = mid;
    }

    // Candidates in descending move order. A record found by a colliding hash, or one whose
    // castling rights differ from the book line's, may not be legal here: it is never offered.
    int sum = 0;
    Move choice = 0;
    for (int32_t i = lo; i >= 0 && book_records[i].hash == h; i--) {
        const BookEntry& e = book_records[i];
        if (!is_legal_move(e.move)) continue;
        if (candidates != nullptr && candidates->count < BOOK_CANDIDATES) {
            candidates->moves[candidates->count] = e.move;
            candidates->counts[candidates->count++] = e.count;
        }
        sum += e.count;
        const int32_t r = next_random();
        if (sum > 0 && e.count > r % sum) choice = e.move;
    }
    return choice;
}
