// Tarvok chess engine.
// The opening book: loading and pooling lines, compaction, the weighted probe and its hand-over.
#include "book/book.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "movegen/history.h"
#include "movegen/movegen.h"
#include "notation/move_input.h"
#include "notation/move_output.h"
#include "notation/read_line.h"
#include "position/fen.h"
#include "position/hash.h"
#include "position/make_move.h"
#include "search/think.h"
#include "search/tt.h"
#include "support/test_support.h"
#include "ui/engine.h"

namespace {

constexpr const char* TWO_LINES = "e4 e5 Nf3\ne4 c5\n";

class Book : public testing::Test {
protected:
    void SetUp() override { reset_engine(); }

    // Writes text as a book file and loads it; returns what loading printed.
    std::string load(const std::string& text) {
        const std::string path = dir_ + "/book.txt";
        std::ofstream(path, std::ios::binary) << text;
        return capture([&] { book_load(game_position, path.c_str()); });
    }

    ScratchDir scratch_{"book"};
    const std::string& dir_ = scratch_.path();
};

// The records in storage, as (hash, move, count) triples.
std::vector<std::tuple<uint32_t, int, int>> records() {
    std::vector<std::tuple<uint32_t, int, int>> r;
    for (int32_t i = 0; i < opening_book.count; i++) {
        r.emplace_back(opening_book.records[i].hash, opening_book.records[i].move,
                       opening_book.records[i].count);
    }
    return r;
}

// Plays the moves of text (as typed at the prompt) on the current position.
void play(const std::string& text) {
    const char* p = text.c_str();
    for (;;) {
        int consumed = 0;
        const Move m = read_move(game_position, p, consumed);
        if (m == 0) break;
        p += consumed;
        apply_move(game_position, m);
        game_position.hash_history[game_position.ply] = position_hash(game_position);
    }
}

// The record expected for move (coordinates) after the moves of prefix from the start position.
std::tuple<uint32_t, int, int> record(const std::string& prefix, const std::string& move,
                                      int count) {
    play(prefix);
    const uint32_t h = position_hash(game_position);
    const Move m = find_move(move);
    EXPECT_NE(m, 0) << move << " after " << prefix;
    while (game_position.ply > 0) retract_move(game_position);
    return {h, m, count};
}

// What the prompt shows of a probe, and the move drawn.
std::string probe(Move& result) {
    return capture([&] {
        BookCandidates candidates;
        result = book_probe(game_position, &candidates);
        print_book_candidates(candidates);
    });
}

void expect_start_position() {
    EXPECT_EQ(game_position.ply, 0);
    EXPECT_EQ(game_position.undo_top, 0);
    EXPECT_EQ(game_position.move_top, 0);
    const std::vector<std::string> start = legal_moves_coord();
    EXPECT_EQ(start.size(), 20u);
    EXPECT_EQ(position_hash(game_position), game_position.hash_history[0]);
}

TEST_F(Book, TwoLinesPoolTheirCommonPosition) {
    EXPECT_EQ(load(TWO_LINES), "");
    std::vector<std::tuple<uint32_t, int, int>> expected = {
        record("", "e2e4", 2),
        record("e4", "e7e5", 1),
        record("e4", "c7c5", 1),
        record("e4 e5", "g1f3", 1),
    };
    std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
        return std::get<0>(a) != std::get<0>(b) ? std::get<0>(a) < std::get<0>(b)
                                                : std::get<1>(a) < std::get<1>(b);
    });
    EXPECT_EQ(records(), expected);
    expect_start_position();

    // One candidate: printed with its count and returned, one draw made.
    random_state = 1;
    Move m = 0;
    EXPECT_EQ(probe(m), "book: (2)e4\n");
    EXPECT_EQ(coord(m), "e2e4");
    EXPECT_EQ(random_state, 16807);

    // Two candidates, the higher move code first.
    play("e4");
    EXPECT_EQ(probe(m), "book: (1)e5, (1)c5\n");
    EXPECT_EQ(game_position.ply, 1);
    EXPECT_EQ(game_position.move_top, 0);
}

TEST_F(Book, LineSpellingsAndUnreadableLines) {
    load("e4 e5\n");
    const auto plain = records();
    ASSERT_EQ(plain.size(), 2u);

    struct Case {
        const char* text;
        size_t records;  // 2: the same records as "e4 e5"
    } cases[] = {
        {"e2e4e7e5\n", 2},
        {"e2-e4 e7-e5!?\n", 2},
        {"e4 e5\nd4", 2},        // an unfinished last line is never read
        {"e4 e5 Zz9 Nf3\n", 2},  // unreadable text ends the line
        {"1. e4 e5\n", 0},       // "1." constrains the destination rank: no white move fits
        {"", 0},
        {"\n\n", 0},
        {"e5\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        reset_engine();
        load(c.text);
        if (c.records == 2)
            EXPECT_EQ(records(), plain);
        else
            EXPECT_EQ(opening_book.count, 0);
        expect_start_position();
    }
}

TEST_F(Book, OnlyTheFirst127CharactersOfALineCount) {
    // Seven knight round trips (112 characters) and three moves end at character 124 with black
    // to move; the next move then straddles the cut.
    std::string prefix;
    for (int i = 0; i < 7; i++) prefix += "Nf3 Nf6 Ng1 Ng8 ";
    prefix += "Nf3 Nf6 Nc3 ";
    ASSERT_EQ(prefix.size(), 124u);

    struct Case {
        std::string tail;
        const char* probe_after_prefix;
        const char* probe_after_c5;
    } cases[] = {
        // "c5" ends at character 127 and is kept; "d4" lies beyond the cut.
        {" c5 d4", "book: (1)c5\n", "\n"},
        // Only "e7e" fits: it names two moves and ends the line.
        {"e7e5 d4", "\n", "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        reset_engine();
        load(prefix + c.tail + "\n");
        expect_start_position();
        play(prefix);
        Move m = 0;
        EXPECT_EQ(probe(m), c.probe_after_prefix);
        if (m != 0) {
            apply_move(game_position, m);
            EXPECT_EQ(probe(m), c.probe_after_c5);
        }
    }
}

TEST_F(Book, EveryPositionOfEveryLineIsFound) {
    // Enough positions that hashes above 2^31 occur, which a signed comparison would misplace.
    const std::vector<std::string> lines = {
        "e4 e5 Nf3 Nc6 Bb5 a6 Ba4 Nf6 O-O Be7 Re1 b5 Bb3 d6 c3 O-O",
        "d4 d5 c4 e6 Nc3 Nf6 Bg5 Be7 e3 O-O Nf3 h6 Bh4 b6",
        "c4 e5 Nc3 Nf6 g3 d5 cxd5 Nxd5 Bg2 Nb6",
        "e4 c6 d4 d5 exd5 cxd5 c4 Nf6 Nc3 e6 Nf3 Bb4",
        "Nf3 d5 g3 Nf6 Bg2 e6 O-O Be7 d3 O-O",
    };
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    load(text);
    EXPECT_GT(opening_book.count, 50);
    const auto all = records();
    EXPECT_TRUE(std::any_of(all.begin(), all.end(),
                            [](const auto& r) { return std::get<0>(r) >= 0x80000000u; }));

    for (const std::string& l : lines) {
        SCOPED_TRACE(l);
        std::istringstream words(l);
        std::string word;
        while (words >> word) {
            int consumed = 0;
            const Move next = read_move(game_position, word.c_str(), consumed);
            ASSERT_NE(next, 0) << word;
            const std::string san = capture([&] { write_move_san(next); });
            Move m = 0;
            const std::string line = probe(m);
            EXPECT_EQ(line.rfind("book: (", 0), 0u) << "at " << word;
            const bool listed = line.find(")" + san + ",") != std::string::npos ||
                                line.find(")" + san + "\n") != std::string::npos;
            EXPECT_TRUE(listed) << san << " in " << line;
            EXPECT_TRUE(is_legal_move(game_position, m));
            apply_move(game_position, next);
        }
        while (game_position.ply > 0) retract_move(game_position);
    }
}

TEST_F(Book, WeightedDrawFollowsTheGenerator) {
    load("e4\ne4\ne4\nd4\n");
    // Candidates e4 (count 3) then d4 (count 1): e4 is taken at the first draw (3 > r % 3
    // always); d4 replaces it when the second draw r2 has r2 % 4 == 0. From state s the draws are
    // 16807 s and 16807^2 s modulo 2^31 - 1.
    struct Case {
        int32_t seed;
        int32_t second_draw;
        const char* chosen;
    } cases[] = {
        {1, 282475249, "e2e4"},  {2, 564950498, "e2e4"},  {3, 847425747, "e2e4"},
        {4, 1129900996, "d2d4"}, {11, 959744092, "d2d4"}, {12, 1242219341, "e2e4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        random_state = c.seed;
        Move m = 0;
        EXPECT_EQ(probe(m), "book: (3)e4, (1)d4\n");
        EXPECT_EQ(coord(m), c.chosen);
        EXPECT_EQ(random_state, c.second_draw);  // exactly one draw per candidate
    }
}

TEST_F(Book, CountsSaturateAndZeroCountsAreNeverChosen) {
    const uint32_t h = position_hash(game_position);
    const int16_t e4 = int16_t(find_move("e2e4")), d4 = int16_t(find_move("d2d4"));

    // Merged counts stop at 65535 instead of wrapping.
    // clang-format off
    const struct { uint16_t a, b, sum; } sums[] = {
        {65535, 1, 65535}, {65535, 65535, 65535}, {40000, 30000, 65535}, {65534, 1, 65535}, {100, 200, 300},
    };
    // clang-format on
    for (const auto& c : sums) {
        opening_book.records[0] = {h, e4, c.a};
        opening_book.records[1] = {h, e4, c.b};
        opening_book.count = 2;
        book_compact();
        ASSERT_EQ(opening_book.count, 1);
        EXPECT_EQ(opening_book.records[0].count, c.sum) << c.a << " + " << c.b;
    }

    // A count of 0 can only be planted; the probe never divides by a sum of 0.
    struct Case {
        uint16_t e4_count, d4_count;
        const char* printed;
        const char* chosen;  // "" for no move
    } cases[] = {
        {0, 1, "book: (0)e4, (1)d4\n", "d2d4"},  // drawn first with a sum of 0
        {1, 0, "book: (1)e4, (0)d4\n", "e2e4"},
        {0, 0, "book: (0)e4, (0)d4\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printed);
        for (int32_t seed : {1, 4, 11, 2147483646}) {
            opening_book.records[0] = {h, d4, c.d4_count};
            opening_book.records[1] = {h, e4, c.e4_count};
            opening_book.count = 2;
            book_compact();
            random_state = seed;
            Move m = 0;
            EXPECT_EQ(probe(m), c.printed);
            EXPECT_EQ(m == 0 ? "" : coord(m), c.chosen);
        }
    }
}

TEST_F(Book, CompactionSortsByUnsignedHashThenMove) {
    opening_book.records[0] = {0x80000000u, 300, 1};
    opening_book.records[1] = {0x7FFFFFFFu, 200, 1};
    opening_book.records[2] = {0x80000000u, 100, 2};
    opening_book.records[3] = {5u, 400, 1};
    opening_book.records[4] = {0x80000000u, 300, 4};
    opening_book.count = 5;
    book_compact();
    const std::vector<std::tuple<uint32_t, int, int>> expected = {
        {5u, 400, 1}, {0x7FFFFFFFu, 200, 1}, {0x80000000u, 100, 2}, {0x80000000u, 300, 5}};
    EXPECT_EQ(records(), expected);
}

TEST_F(Book, FullStorageCompactsThenSkips) {
    // Compaction that frees slots: the result is the same as with room to spare.
    load("e4 e5\ne4 e5\ne4 c5\n");
    const auto roomy = records();
    reset_engine();
    opening_book.capacity = 3;
    load("e4 e5\ne4 e5\ne4 c5\n");
    EXPECT_EQ(records(), roomy);
    expect_start_position();

    // Two slots: the second e4 fills them and is merged at once, d4 fills them for good, and the
    // later pairs are skipped while the lines are still followed.
    reset_engine();
    opening_book.capacity = 2;
    // Reading stops there, since the rest could change nothing.
    load("e4\ne4\nd4\ne4 e5\nc4\n");
    EXPECT_EQ(opening_book.count, 2);
    EXPECT_EQ(opening_book.filled, 1);
    EXPECT_EQ(opening_book.file_id.valid, 0);
    expect_start_position();
    random_state = 1;
    Move m = 0;
    EXPECT_EQ(probe(m), "book: (2)e4, (1)d4\n");
}

// The records of a load as the plain way makes them: every pair of every line stored as it is
// read, compacted whenever the storage fills, and skipped once compaction frees no slot.
std::vector<std::tuple<uint32_t, int, int>> plain_load(const std::string& text, int32_t capacity) {
    std::vector<BookEntry> stored;
    auto compact = [&] {
        std::sort(stored.begin(), stored.end(), [](const BookEntry& a, const BookEntry& b) {
            return book_entry_compare(&a, &b) < 0;
        });
        std::vector<BookEntry> merged;
        for (const BookEntry& e : stored) {
            if (!merged.empty() && book_entry_compare(&merged.back(), &e) == 0)
                merged.back().count = uint16_t(std::min(merged.back().count + e.count, 65535));
            else
                merged.push_back(e);
        }
        stored = merged;
    };
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        line = line.substr(0, LINE_SIZE - 1);
        const char* p = line.c_str();
        int consumed = 0;
        for (Move m; (m = read_move(game_position, p, consumed)) != 0; p += consumed) {
            if (int32_t(stored.size()) < capacity) {
                stored.push_back({position_hash(game_position), int16_t(m), 1});
                if (int32_t(stored.size()) == capacity) compact();
            }
            apply_move(game_position, m);
        }
        while (game_position.ply > 0) retract_move(game_position);
    }
    compact();
    std::vector<std::tuple<uint32_t, int, int>> r;
    for (const BookEntry& e : stored) r.emplace_back(e.hash, e.move, e.count);
    return r;
}

// However the storage and the tree of lines share the work, a load gives the records of the
// plain way: books of repeated games, transpositions and junk, through storages from two slots
// up, and again when the unchanged file is reloaded.
TEST_F(Book, EveryLoadGivesTheRecordsOfThePlainWay) {
    std::mt19937 random(20261224);
    std::string text;
    std::vector<std::string> games;
    for (int i = 0; i < 60; i++) {
        std::string game;
        for (size_t n = random() % 14; n > 0; n--) {
            const std::vector<Move> moves = legal_moves(game_position);
            if (moves.empty()) break;
            const Move m = moves[random() % moves.size()];
            game += coord(m) + " ";
            apply_move(game_position, m);
        }
        while (game_position.ply > 0) retract_move(game_position);
        games.push_back(game);
    }
    for (int i = 0; i < 400; i++) {
        std::string line = games[random() % (random() % 2 ? 8 : games.size())];
        if (random() % 10 == 0) line += "Zz e4";
        text += line + "\n";
    }
    const std::string path = dir_ + "/book.txt";
    for (const int32_t capacity : {2, 3, 7, 40, 150, 1000, STORAGE_SLOTS}) {
        SCOPED_TRACE(capacity);
        reset_engine();
        opening_book.capacity = capacity;
        const auto expected = plain_load(text, capacity);
        load(text);
        EXPECT_EQ(records(), expected);
        expect_start_position();
        capture([&] { book_load(game_position, path.c_str()); });
        EXPECT_EQ(records(), expected);
        expect_start_position();
    }
}

TEST_F(Book, ABigBookCountsPast65535WithoutWrapping) {
    // 65540 lines of e4 and two of d4, loaded through a small storage that compacts all the time.
    std::string text;
    for (int i = 0; i < 65540; i++) text += "e4\n";
    text += "d4\nd4\n";
    opening_book.capacity = 3;
    load(text);
    ASSERT_EQ(opening_book.count, 2);
    random_state = 1;
    Move m = 0;
    EXPECT_EQ(probe(m), "book: (65535)e4, (2)d4\n");
    expect_start_position();
}

TEST_F(Book, AnUnchangedFileIsReusedAsAFreshLoadWouldReadIt) {
    // Transpositions pool their counts; the last line is cut by an unreadable move.
    const std::string text =
        "d4 Nf6 c4 e6 Nc3\nc4 e6 d4 Nf6 Nf3\ne4 e5 Nf3 Nc6\ne4 e5 Nf3 Nc6 Bb5\ne4 c5 Zz Nf3\n";
    const std::string path = dir_ + "/book.txt";
    load(text);
    const auto first = records();
    ASSERT_EQ(opening_book.file_id.valid, 1);

    // New keys, as every new draws them: the reused book must equal a fresh load under them.
    init_tables(game_position);
    reset_stacks(game_position);
    EXPECT_EQ(capture([&] { book_load(game_position, path.c_str()); }), "");
    const auto reused = records();
    EXPECT_NE(reused, first);
    opening_book.file_id.valid = 0;
    capture([&] { book_load(game_position, path.c_str()); });
    EXPECT_EQ(reused, records());
    expect_start_position();

    // Reuse goes by size and modification time: other text of the same size behind the old time
    // is not read, a new time or size is.
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    std::string same_size = text;
    same_size.replace(same_size.find("e4 c5"), 5, "d4 d5");
    std::ofstream(path, std::ios::binary) << same_size;
    const timespec old_times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old_times, 0), 0);
    capture([&] { book_load(game_position, path.c_str()); });
    EXPECT_EQ(records(), reused);

    timespec new_times[2] = {st.st_atim, st.st_mtim};
    new_times[1].tv_sec += 1;
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), new_times, 0), 0);
    capture([&] { book_load(game_position, path.c_str()); });
    const auto changed = records();
    EXPECT_NE(changed, reused);
    opening_book.file_id.valid = 0;
    capture([&] { book_load(game_position, path.c_str()); });
    EXPECT_EQ(changed, records());

    std::ofstream(path, std::ios::binary) << text << "d4 d5\n";
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), new_times, 0), 0);
    capture([&] { book_load(game_position, path.c_str()); });
    EXPECT_EQ(records().size(), changed.size() + 1);  // only d4-d5 is new; d4 has more lines
}

TEST_F(Book, CandidatesIllegalHereAreNeitherShownNorPlayed) {
    // Castling rights are not part of the hash: the book's O-O reappears where it is illegal.
    load("e4 e5 Nf3 Nc6 Bc4 Nf6 O-O\ne4 e5 Nf3 Nc6 Bc4 Nf6 d3\n");
    const char* no_castling = "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w kq -";
    const char* castling = "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq -";
    Move m = 0;

    capture([&] { board_from_fen(game_position, castling); });
    random_state = 1;
    EXPECT_EQ(probe(m), "book: (1)O-O, (1)d3\n");

    capture([&] { board_from_fen(game_position, no_castling); });
    random_state = 1;
    EXPECT_EQ(probe(m), "book: (1)d3\n");
    EXPECT_EQ(coord(m), "d2d3");
    EXPECT_EQ(random_state, 16807);  // no draw for the candidate left out

    // Only an illegal candidate: a miss.
    reset_engine();
    load("e4 e5 Nf3 Nc6 Bc4 Nf6 O-O\n");
    capture([&] { board_from_fen(game_position, no_castling); });
    random_state = 1;
    EXPECT_EQ(probe(m), "\n");
    EXPECT_EQ(m, 0);
    EXPECT_EQ(random_state, 1);

    // A record planted under the current hash with a move that is no move here (e2-e5).
    reset_engine();
    opening_book.records[0] = {position_hash(game_position), int16_t((33 << 6) | 36), 7};
    opening_book.count = 1;
    EXPECT_EQ(probe(m), "\n");
    EXPECT_EQ(m, 0);
    EXPECT_EQ(game_position.move_top, 0);
}

TEST_F(Book, AMissHandsTheStorageToTheSearch) {
    load(TWO_LINES);
    const auto loaded = records();
    session.computer_plays[1] = 1;
    game.limits.depth = 2;

    // A book move: the book stays and the search tables are not cleared.
    classic.tt_table[77].lock = 0xBEEF;
    history[77] = 99;
    play("e4");
    random_state = 1;
    EXPECT_EQ(capture(play_computer_moves), "book: (1)e5, (1)c5\n\nmove e7e5\n\n");
    EXPECT_EQ(records(), loaded);
    EXPECT_EQ(classic.tt_table[77].lock, 0xBEEF);
    EXPECT_EQ(history[77], 99);

    // The first position the book lacks: one empty line, the book is dropped, and the search
    // starts from empty tables although an earlier search of this position filled them.
    play("Nc3");
    capture([] { think_to(2); });
    random_state = 5;
    const std::string after_miss = capture(play_computer_moves);
    EXPECT_EQ(opening_book.count, 0);
    ASSERT_EQ(after_miss.substr(0, 2), "\n1");

    retract_move(game_position);
    random_state = 5;
    tt_clear();
    const std::string fresh = capture([] {
        const Move m = think_to(2);
        printf("\nmove ");
        write_move_coord(m);
        printf("\n\n");
    });
    // Appended rather than "\n" + ..., which GCC 12 at -O3 misreads as an overlapping copy.
    std::string expected = "\n";
    expected += without_times(fresh);
    EXPECT_EQ(without_times(after_miss), expected);

    // Dropped: later probes print nothing.
    Move m = 1;
    EXPECT_EQ(probe(m), "");
    EXPECT_EQ(m, 0);
}

// Only the computer's own miss drops the book: a search by test, even of a position the book
// lacks, and the table clearing before it leave the book to the computer's next move.
TEST_F(Book, SearchesLeaveTheBookIntact) {
    load(TWO_LINES);
    const auto loaded = records();
    play("d4");
    capture([] { cmd_test("test 3"); });
    tt_clear();
    EXPECT_EQ(records(), loaded);
    retract_move(game_position);
    capture([] { cmd_test("test 2"); });
    EXPECT_EQ(records(), loaded);

    random_state = 1;
    session.computer_plays[0] = 1;
    game.limits.depth = 2;
    EXPECT_EQ(capture(play_computer_moves), "book: (2)e4\n\nmove e2e4\n\n");
    EXPECT_EQ(records(), loaded);
    EXPECT_EQ(game_position.ply, 1);
}

TEST_F(Book, MissingFileMeansNoBookAndIsNotedForOneReport) {
    opening_book.records[0] = {position_hash(game_position), int16_t(find_move("e2e4")), 1};
    opening_book.count = 1;
    const std::string missing = dir_ + "/none/book.txt", present = dir_ + "/book.txt";
    { std::ofstream(present) << TWO_LINES; }
    // The loader prints nothing; opening_book.not_read says whether the last load missed, so that
    // new reports a missing file once, until a load (a fresh one or the same file's again) reads
    // one.
    const struct {
        const std::string& file;
        bool opened;
    } loads[] = {
        {missing, false}, {missing, false}, {present, true}, {present, true}, {missing, false}};
    for (const auto& load : loads) {
        bool opened = !load.opened;
        EXPECT_EQ(capture([&] { opened = book_load(game_position, load.file.c_str()); }), "");
        EXPECT_EQ(opened, load.opened) << load.file;
        EXPECT_EQ(opening_book.not_read != nullptr, !load.opened);
        EXPECT_EQ(opening_book.count, load.opened ? 4 : 0);
    }
}

// What is no regular file is refused at once, with what it is: reading a directory fails on every
// read, a device such as /dev/zero has no end, and opening a FIFO waits for a writer.
TEST_F(Book, AFileThatIsNoRegularFileMeansNoBook) {
    const std::string path = dir_ + "/book.txt";
    const struct {
        const char* kind;
        bool (*make)(const std::string& path);
        const char* reason;
    } cases[] = {
        {"directory", [](const std::string& p) { return mkdir(p.c_str(), 0700) == 0; },
         "Is a directory"},
        {"FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0600) == 0; },
         "not a regular file"},
        {"link to /dev/zero",
         [](const std::string& p) { return symlink("/dev/zero", p.c_str()) == 0; },
         "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        std::filesystem::remove(path);
        ASSERT_TRUE(c.make(path));
        opening_book.records[0] = {position_hash(game_position), int16_t(find_move("e2e4")), 1};
        opening_book.count = 1;
        bool opened = true;
        EXPECT_EQ(capture([&] { opened = book_load(game_position, path.c_str()); }), "");
        EXPECT_FALSE(opened);
        EXPECT_STREQ(opening_book.not_read, c.reason);
        EXPECT_EQ(opening_book.count, 0);
        expect_start_position();
    }
}

TEST_F(Book, NewLoadsTheBookOnlyWhenAsked) {
    { std::ofstream(dir_ + "/book.txt") << TWO_LINES; }
    // The reply to e4 comes from the book, drawn from a time-seeded generator.
    const std::string with_book = run_engine("new\ne4\nquit\n", {"-book"}, dir_);
    const std::string start = BANNER + PROMPT + PROMPT + "book: (1)e5, (1)c5\n\nmove ";
    ASSERT_EQ(with_book.substr(0, start.size()), start);
    const std::string rest = with_book.substr(start.size());
    EXPECT_TRUE(rest == "e7e5\n\n" + PROMPT || rest == "c7c5\n\n" + PROMPT) << rest;

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"-book", "x"}}) {
        const std::string out = run_engine("sd 1\nnew\ne4\nquit\n", args, dir_);
        EXPECT_EQ(out.find("book:"), std::string::npos);
        EXPECT_NE(out.find("\nmove "), std::string::npos);
    }

    // Wanted but missing: reported at the first new only, and the game goes on with searched moves.
    std::filesystem::remove(dir_ + "/book.txt");
    const std::string out = run_engine("sd 1\nnew\nnew\ne4\nquit\n", {"-book"}, dir_);
    const std::string head = BANNER + PROMPT + "maximum search depth is 1 plies\n" + PROMPT +
                             "error: cannot open book.txt; playing without a book\n" + PROMPT +
                             PROMPT + "1 ";
    EXPECT_EQ(out.substr(0, head.size()), head);
    EXPECT_NE(out.find("\nmove "), std::string::npos);

    // A directory in its place: one line that names the file and says what it is.
    std::filesystem::create_directory(dir_ + "/book.txt");
    EXPECT_EQ(run_engine("new\nquit\n", {"-book"}, dir_),
              BANNER + PROMPT +
                  "error: cannot read book.txt: Is a directory; playing without a book\n" + PROMPT);
}

}  // namespace
