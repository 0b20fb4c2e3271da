// Tarvok chess engine.
// The opening book: move sequences from book.txt pooled by position, and the weighted choice.
#include "book/book.h"

#include <cstdio>
#include <cstdlib>

#include "movegen/movegen.h"
#include "notation/move_input.h"
#include "notation/move_output.h"
#include "notation/read_line.h"
#include "position/hash.h"
#include "position/make_move.h"

BookEntry shared_storage[STORAGE_SLOTS];
int32_t book_count;
int32_t book_capacity = STORAGE_SLOTS;

int book_entry_compare(const void* a, const void* b) {
    const BookEntry* x = static_cast<const BookEntry*>(a);
    const BookEntry* y = static_cast<const BookEntry*>(b);
    if (x->hash != y->hash) return x->hash < y->hash ? -1 : 1;
    return int(x->move) - int(y->move);
}

void book_compact() {
    if (book_count <= 0) return;
    qsort(shared_storage, size_t(book_count), sizeof(BookEntry), book_entry_compare);
    int32_t write = 0;
    for (int32_t read = 0; read < book_count; write++) {
        shared_storage[write] = shared_storage[read++];
        while (read < book_count && book_entry_compare(&shared_storage[read], &shared_storage[write]) == 0) {
            shared_storage[write].count = uint16_t(shared_storage[write].count + shared_storage[read++].count);
        }
    }
    book_count = write;
}

void book_load(const char* file_name) {
    book_count = 0;
    FILE* file = fopen(file_name, "r");
    if (file == nullptr) {
        printf("error: cannot open %s; playing without a book\n", file_name);
        return;
    }
    char line[LINE_SIZE];
    while (read_line(line, file) >= 0) {
        int position = 0, consumed = 0;
        for (;;) {
            const Move m = read_move(line + position, consumed);
            if (m == 0) break;
            position += consumed;
            if (book_count < book_capacity) {
                shared_storage[book_count++] = {position_hash(), int16_t(m), 1};
                if (book_count == book_capacity) book_compact();
            }
            apply_move(m);
        }
        while (ply > 0) retract_move();
    }
    fclose(file);
    book_compact();
}

Move book_probe() {
    if (book_count == 0) return 0;
    const uint32_t h = position_hash();

    // The last record whose hash is not above h.
    int32_t lo = 0, hi = book_count;
    while (hi - lo > 1) {
        const int32_t mid = (lo + hi) / 2;
        if (h < shared_storage[mid].hash) hi = mid;
        else lo = mid;
    }

    // Candidates in descending move order. A record found by a colliding hash, or one whose
    // castling rights differ from the book line's, may not be legal here: it is never offered.
    int sum = 0, shown = 0;
    Move choice = 0;
    for (int32_t i = lo; i >= 0 && shared_storage[i].hash == h; i--) {
        const BookEntry& e = shared_storage[i];
        if (!is_legal_move(e.move)) continue;
        printf("%s (%d)", shown++ == 0 ? "book:" : ",", e.count);
        write_move_san(e.move);
        sum += e.count;
        const int32_t r = next_random();
        if (sum > 0 && e.count > r % sum) choice = e.move;
    }
    printf("\n");
    return choice;
}
