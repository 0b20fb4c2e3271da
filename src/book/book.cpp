// Tarvok chess engine.
// The opening book: move sequences from book.txt pooled by position, and the weighted choice.
#include "book/book.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "movegen/movegen.h"
#include "notation/move_input.h"
#include "notation/move_output.h"
#include "notation/read_line.h"
#include "position/hash.h"
#include "position/make_move.h"

Book opening_book;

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
    id.capacity = opening_book.capacity;
    id.valid = 1;
    return true;
}

// The child of node under move m, made when missing; -1 when the tree is full, or when one more
// edge would leave the storage no slot beyond the tree's pairs.
int32_t tree_child(int32_t node, Move m) {
    int32_t c = opening_book.tree[node].child;
    while (c != 0 && opening_book.tree[c].move != m) c = opening_book.tree[c].sibling;
    if (c != 0) return c;
    if (opening_book.tree_size >= BOOK_TREE_NODES ||
        opening_book.tree_size >= opening_book.capacity)
        return -1;
    c = opening_book.tree_size++;
    opening_book.tree[c] = {0, opening_book.tree[node].child, int16_t(m), 0};
    opening_book.tree[node].child = c;
    return c;
}

// The moves of line (from the start position), from the memo or read afresh into it.
const BookLineMoves& line_moves(Position& pos, const char* line) {
    uint32_t h = 2166136261u;
    for (const char* p = line; *p != '\0'; p++) h = (h ^ uint8_t(*p)) * 16777619u;
    BookLineMoves& e = opening_book.line_memo[h % BOOK_LINE_MEMO_SLOTS];
    if (e.generation == opening_book.line_memo_generation && strcmp(e.text, line) == 0) return e;
    e.generation = opening_book.line_memo_generation;
    snprintf(e.text, sizeof e.text, "%s", line);
    e.count = 0;
    int position = 0, consumed = 0;
    for (Move m; e.count < 64 && (m = read_move(pos, line + position, consumed)) != 0;) {
        position += consumed;
        e.moves[e.count++] = int16_t(m);
        apply_move(pos, m);
    }
    while (pos.ply > 0) retract_move(pos);
    return e;
}

// One record per tree edge, hashed with the keys of the moment: the occurrences of each
// (position, move) pair of the file, pooled by line prefix.
void records_from_tree(Position& pos, int32_t node) {
    for (int32_t c = opening_book.tree[node].child; c != 0; c = opening_book.tree[c].sibling) {
        opening_book.records[opening_book.count++] = {position_hash(pos), opening_book.tree[c].move,
                                                      opening_book.tree[c].count};
        apply_move(pos, opening_book.tree[c].move);
        records_from_tree(pos, c);
        retract_move(pos);
    }
}

// The book file, opened for reading when it is a regular file; otherwise nullptr, with
// opening_book.not_read saying why. Opening does not wait for a writer, so a FIFO is refused at
// once instead of blocking.
FILE* open_book_file(const char* file_name) {
    opening_book.not_read = "";
    const int fd = open(file_name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        opening_book.not_read = S_ISDIR(st.st_mode) ? strerror(EISDIR) : "not a regular file";
        close(fd);
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* file = fdopen(fd, "r");
    if (file == nullptr) {
        close(fd);
        return nullptr;
    }
    opening_book.not_read = nullptr;
    return file;
}

}  // namespace

int book_entry_compare(const void* a, const void* b) {
    const BookEntry* x = static_cast<const BookEntry*>(a);
    const BookEntry* y = static_cast<const BookEntry*>(b);
    if (x->hash != y->hash) return x->hash < y->hash ? -1 : 1;
    return int(x->move) - int(y->move);
}

void book_compact() {
    if (opening_book.count <= 0) return;
    qsort(opening_book.records, size_t(opening_book.count), sizeof(BookEntry), book_entry_compare);
    int32_t write = 0;
    for (int32_t read = 0; read < opening_book.count; write++) {
        opening_book.records[write] = opening_book.records[read++];
        while (read < opening_book.count &&
               book_entry_compare(&opening_book.records[read], &opening_book.records[write]) == 0) {
            opening_book.records[write].count = saturated_sum(opening_book.records[write].count,
                                                              opening_book.records[read++].count);
        }
    }
    opening_book.count = write;
}

bool book_load(Position& pos, const char* file_name, ReadErrorSink errors) {
    book_drop();
    opening_book.filled = 0;
    opening_book.not_read = nullptr;

    // The same file as last time: its records again, hashed with today's keys.
    BookFileId id{};
    const bool identified = identify(file_name, id);
    if (identified && opening_book.file_id.valid && same_file(id, opening_book.file_id)) {
        records_from_tree(pos, 0);
        book_compact();
        return true;
    }
    opening_book.file_id.valid = 0;

    FILE* file = open_book_file(file_name);
    if (file == nullptr) return false;
    // The lines go into the tree while it has room and fewer edges than the storage has slots:
    // its edges then hold every (position, move) pair with its count, and the records come from
    // it at the end, as the same book's reload makes them. Past that, the tree's pairs become
    // records and the rest of the file goes to the records directly, compacted whenever the
    // storage fills; both ways pool the same counts, saturating, in any order, and the storage
    // fills for good at the same pair.
    opening_book.tree[0] = {0, 0, 0, 0};
    opening_book.tree_size = 1;
    bool in_tree = true;
    opening_book.line_memo_generation++;
    char line[LINE_SIZE];
    int error = 0;
    if (opening_book.count >= opening_book.capacity) opening_book.filled = 1;
    // Once a compaction frees no slot, every later pair would be skipped: the rest of the file
    // cannot change the records, and reading stops.
    while (!opening_book.filled && read_file_line(line, file, error) >= 0) {
        const BookLineMoves& moves = line_moves(pos, line);
        int k = 0;
        for (int32_t node = 0; in_tree && k < moves.count; k++) {
            node = tree_child(node, moves.moves[k]);
            if (node < 0) break;
            opening_book.tree[node].count = saturated_sum(opening_book.tree[node].count, 1);
        }
        if (k == moves.count) continue;
        if (in_tree) {
            // This pair has no room in the tree: the pairs so far become records, and the line
            // goes on from where the tree stopped.
            in_tree = false;
            records_from_tree(pos, 0);
            for (int i = 0; i < k; i++) apply_move(pos, moves.moves[i]);
        }
        for (; k < moves.count; k++) {
            opening_book.records[opening_book.count++] = {position_hash(pos), moves.moves[k], 1};
            if (opening_book.count == opening_book.capacity) {
                book_compact();
                if (opening_book.count == opening_book.capacity) {
                    opening_book.filled = 1;
                    break;
                }
            }
            apply_move(pos, moves.moves[k]);
        }
        while (pos.ply > 0) retract_move(pos);
    }
    fclose(file);
    if (in_tree) records_from_tree(pos, 0);
    book_compact();
    if (error != 0 && errors != nullptr) {
        char reason[LINE_SIZE + 96];
        snprintf(reason, sizeof reason, "cannot read %s: %s; the book keeps the lines before it",
                 file_name, strerror(error));
        errors(reason);
    }

    // The next load of the unchanged file takes its records from the tree.
    if (identified && in_tree && error == 0) opening_book.file_id = id;
    return true;
}

void book_drop() { opening_book.count = 0; }

void book_reset() {
    book_drop();
    opening_book.capacity = STORAGE_SLOTS;
    opening_book.file_id.valid = 0;
    opening_book.not_read = nullptr;
}

Move book_probe(Position& pos, BookCandidates* candidates) {
    if (candidates != nullptr)
        candidates->consulted = opening_book.count != 0, candidates->count = 0;
    if (opening_book.count == 0) return 0;
    const uint32_t h = position_hash(pos);

    // The last record whose hash is not above h.
    int32_t lo = 0, hi = opening_book.count;
    while (hi - lo > 1) {
        const int32_t mid = (lo + hi) / 2;
        if (h < opening_book.records[mid].hash)
            hi = mid;
        else
            lo = mid;
    }

    // Candidates in descending move order. A record found by a colliding hash, or one whose
    // castling rights differ from the book line's, may not be legal here: it is never offered.
    int sum = 0;
    Move choice = 0;
    for (int32_t i = lo; i >= 0 && opening_book.records[i].hash == h; i--) {
        const BookEntry& e = opening_book.records[i];
        if (!is_legal_move(pos, e.move)) continue;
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
