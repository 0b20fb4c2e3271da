// Tarvok chess engine.
// The evaluation net: its accumulators kept along random games against a plain reference written
// from the file format's definition (doc/nnue.md), the plain and AVX2 code against each other, and
// every kind of bad net file refused with its reason while the net in use stays.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "game/settings.h"
#include "movegen/attack_map.h"
#include "nnue/accumulator.h"
#include "nnue/kernels.h"
#include "nnue/net.h"
#include "position/make_move.h"
#include "search/options.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The architecture of a test net.
struct Arch {
    // The nine numbers from variant to flags are declared in header order: make_net writes them as
    // 32-bit words from byte 12 on, after the magic word and the format version.
    uint32_t variant, hidden, input_buckets, output_buckets, activation;
    uint32_t qa, qb, scale, flags;
    int map_kind;  // bucket map: 0 all zero, 1 by rank pair, 2 square % buckets
};

// Lowest byte first whatever the host's own order; the buffer must already reach at + 4, as
// nothing here grows it.
void put_u32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// The bytes are widened before the shift, so a top byte of 128 or more does not run into the sign
// bit of an int.
uint32_t get_u32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

// The detour through uint16_t brings the sign back: bytes FF FF make 65535 and then -1.
int16_t get_i16(const Bytes& b, size_t at) { return int16_t(uint16_t(b[at] | b[at + 1] << 8)); }

// 64-bit FNV-1a over the bytes from the given offset to the end: xor first, then multiply,
// wrapping modulo 2^64.
uint64_t fnv(const Bytes& b, size_t from) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = from; i < b.size(); i++) h = (h ^ b[i]) * 0x100000001b3ull;
    return h;
}

// The hash covers the weights only, from byte 128, and is stored at bytes 112 to 119. It must
// therefore run after the last change to the weights, while a change to the header leaves it
// valid. The buffer needs at least the 128 header bytes.
void seal(Bytes& b) {
    const uint64_t h = fnv(b, 128);
    for (int i = 0; i < 8; i++) b[112 + size_t(i)] = uint8_t(h >> (8 * i));
}

// A net of small random weights, hashed as the format says.
Bytes make_net(const Arch& a, uint32_t seed) {
    std::mt19937 rng(seed);
    auto uniform = [&rng](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(rng);
    };
    const size_t h = a.hidden, kb = a.input_buckets, ob = a.output_buckets;
    // Weights, hidden biases and output weights take two bytes each, output biases four. With 64
    // hidden, 2 input and 4 output buckets that is 128 + 2 * (98304 + 64 + 512) + 16 = 197904
    // bytes. The zero fill also leaves the reserved header bytes at zero, which the loader insists
    // on.
    Bytes b(128 + 2 * (kb * 768 * h + h + ob * 2 * h) + 4 * ob, 0);
    memcpy(b.data(), "TARVOKNN", 8);
    const uint32_t fields[10] = {
        1,    a.variant, a.hidden, a.input_buckets, a.output_buckets, a.activation,
        a.qa, a.qb,      a.scale,  a.flags};
    for (int i = 0; i < 10; i++) put_u32(b, 8 + 4 * size_t(i), fields[i]);
    for (int s = 0; s < 64; s++) {
        // The remainder below keeps the entry under the bucket count: by rank pair square 63 gives
        // 3, which becomes bucket 1 of 2, and with 32 buckets square 40 gives bucket 8.
        const int bucket = a.map_kind == 0 ? 0 : a.map_kind == 1 ? (s / 8) / 2 : s;
        b[48 + size_t(s)] = uint8_t(bucket % int(kb));
    }
    size_t at = 128;
    // Moves the write position on by itself, so the order of the loops below is the order of the
    // arrays in the file.
    auto put_i16 = [&b, &at](int v) {
        b[at] = uint8_t(v & 255);
        b[at + 1] = uint8_t((v >> 8) & 255);
        at += 2;
    };
    const int qa = int(a.qa);
    // For QA 255 the weights lie within 42 either way, so 32 pieces add at most 1344 to a bias and
    // the 16-bit accumulators cannot overflow.
    for (size_t i = 0; i < kb * 768 * h; i++) put_i16(uniform(-qa / 6, qa / 6));
    // The range leans to the positive side, -63 to 255 for QA 255, so that many accumulator values
    // fall inside the activation's 0 to QA and not all are cut to zero.
    for (size_t i = 0; i < h; i++) put_i16(uniform(-qa / 4, qa));
    // The largest output weight SCReLU allows: for QA 255 it is 128, and 128 * 255 = 32640 stays
    // within 32767, the bound the loader checks.
    const int o = a.activation == NNUE_SCRELU ? 32767 / qa : 127;
    for (size_t i = 0; i < ob * 2 * h; i++) put_i16(uniform(-o, o));
    for (size_t i = 0; i < ob; i++) {
        put_u32(b, at, uint32_t(uniform(-100000, 100000)));
        at += 4;
    }
    // Comes last, since the hash must cover the finished weights.
    seal(b);
    return b;
}

// The process number keeps test processes running side by side from overwriting each other's
// files; within one process the same name means the same file.
std::string temp_path(const std::string& name) {
    return testing::TempDir() + "tarvok_nnue_" + std::to_string(getpid()) + "_" + name;
}

std::string write_file(const std::string& name, const Bytes& b) {
    std::string path = temp_path(name);
    FILE* f = fopen(path.c_str(), "wb");
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return the path. The caller removes the file.
    EXPECT_NE(f, nullptr);
    if (f == nullptr) return path;
    if (!b.empty()) fwrite(b.data(), 1, b.size(), f);
    fclose(f);
    return path;
}

// ---------------------------------------------------------------------------------------------
// The reference: the format's definition, computed straight from the file's bytes and the board.

constexpr int REFERENCE_TYPE[13] = {-1, 5, 4, 3, 2, 1, 0, 5, 4, 3, 2, 1, 0};  // by piece code

// The accumulators are indexed by colour, not by who is to move; the evaluation is from the side
// to move's view.
struct Reference {
    std::vector<int16_t> acc[2];
    int eval;
};

// Reads the global game_position, so the board must stand at the very node being compared. Nothing
// is carried over between calls: both perspectives are summed anew from the bias and the pieces on
// the board.
Reference reference(const Bytes& net) {
    const size_t h = get_u32(net, 16), kb = get_u32(net, 20), ob = get_u32(net, 24);
    const uint32_t activation = get_u32(net, 28), flags = get_u32(net, 44);
    const int64_t qa = get_u32(net, 32), qb = get_u32(net, 36), scale = get_u32(net, 40);
    // The arrays follow one another without gaps, in the order make_net writes them; these are
    // their byte offsets.
    const size_t weights = 128, bias = weights + 2 * kb * 768 * h, out = bias + 2 * h;
    const size_t out_bias = out + 2 * ob * 2 * h;
    Reference r;
    int pieces = 0;
    for (int c = 0; c < 2; c++) {
        int ksq = -1;
        for (int e = 0; e < 64; e++) {
            const int piece = game_position.board[e];
            if (piece != EMPTY && REFERENCE_TYPE[piece] == 5 && piece_side[piece] == c) {
                // The board's index has the file in e / 8 and the rank in e % 8, the format's
                // square the other way round: 33 becomes 4 + 8 * 1 = 12. Both sides need a king,
                // as -1 is no square to look up.
                ksq = (e % 8) * 8 + e / 8;
            }
        }
        // Turns the ranks round for the second colour, so that both see the board from their own
        // side; the file stays as it was.
        if (c == 1) ksq ^= 56;
        // Decided once per perspective by the king's file and then applied to the pieces too. A
        // king on square 6 goes to 1, and all files are reflected with it.
        const bool mirror = (flags & 1) != 0 && ksq % 8 >= 4;
        if (mirror) ksq ^= 7;
        // Looked up after both the turn and the reflection, so with mirroring only the map entries
        // of files 0 to 3 are used.
        const size_t bucket = net[48 + size_t(ksq)];
        r.acc[c].resize(h);
        for (size_t i = 0; i < h; i++) r.acc[c][i] = get_i16(net, bias + 2 * i);
        // Counted afresh in each perspective; otherwise the second pass would double the number
        // that picks the output bucket below.
        pieces = 0;
        for (int e = 0; e < 64; e++) {
            const int piece = game_position.board[e];
            if (piece == EMPTY) continue;
            pieces++;
            int s = (e % 8) * 8 + e / 8;
            if (c == 1) s ^= 56;
            if (mirror) s ^= 7;
            // Relative to the perspective: a side's own pieces take the first 384 features of a
            // bucket, the other side's the next 384.
            const size_t rel = piece_side[piece] == c ? 0 : 1;
            // A pawn of type 0 on square 12 in bucket 0 is feature 12 when it is the side's own
            // and 6 * 64 + 12 = 396 when it is the opponent's; in bucket 2 the latter is 1536 +
            // 396 = 1932.
            const size_t feature =
                bucket * 768 + (rel * 6 + size_t(REFERENCE_TYPE[piece])) * 64 + size_t(s);
            for (size_t i = 0; i < h; i++) {
                r.acc[c][i] = int16_t(r.acc[c][i] + get_i16(net, weights + 2 * (feature * h + i)));
            }
        }
    }
    const int stm = game_position.side_to_move();
    // Pieces per output bucket, rounded up. With 8 buckets the group is 4, so 2 pieces give bucket
    // 0 and 32 give 30 / 4 = 7; with 5 buckets the group is 7 and 32 pieces give bucket 4.
    const int64_t group = (32 + int64_t(ob) - 1) / int64_t(ob);
    const size_t b = size_t(std::min<int64_t>(int64_t(ob) - 1, (pieces - 2) / group));
    int64_t sum = 0;
    for (int side = 0; side < 2; side++) {
        // The side to move comes first, since the first half of a bucket's output weights belongs
        // to it and the second half to the opponent.
        const std::vector<int16_t>& a = r.acc[side == 0 ? stm : 1 - stm];
        for (size_t i = 0; i < h; i++) {
            const int64_t v = std::clamp<int64_t>(a[i], 0, qa);
            const int64_t w = get_i16(net, out + 2 * (b * 2 * h + size_t(side) * h + i));
            // Summed in 64 bits so that an overflow of 32 bits shows up in the check below instead
            // of wrapping unnoticed.
            sum += activation == NNUE_SCRELU ? v * v * w : v * w;
        }
    }
    // Weights in range do not guarantee this: 512 inputs at 255 * 255 * 128 would pass 2^31.
    // Random signs keep the sums far smaller, and the check confirms it at every evaluation.
    EXPECT_LT(std::abs(sum), int64_t(1) << 31) << "the test net overflows the contract's sum";
    const int64_t obias = int32_t(get_u32(net, out_bias + 4 * b));
    // Squaring leaves one factor QA too many, which is divided out before the bias is added. The
    // division truncates toward zero, so -300 / 255 counts as -1; joining it with the later
    // division would round differently.
    const int64_t before = (activation == NNUE_SCRELU ? sum / qa : sum) + obias;
    // Scaled before dividing, to keep the fraction: with QA 255, QB 64 and scale 400, a value of
    // 16320 gives exactly 400.
    r.eval =
        int(std::clamp<int64_t>(before * scale / (qa * qb), -NNUE_EVAL_LIMIT, NNUE_EVAL_LIMIT));
    return r;
}

// The nets the random games run with: the default first architecture, and bucketed, mirrored
// ones that refresh a perspective when its king crosses a bucket or the board's middle.
// clang-format off
const Arch ARCHES[] = {
    {0, 256, 1, 8, NNUE_SCRELU, 255, 64, 400, 0, 0},
    {0, 64, 4, 5, NNUE_CRELU, 181, 64, 400, NNUE_FLAG_MIRROR, 1},
    {0, 32, 32, 16, NNUE_SCRELU, 255, 64, 400, NNUE_FLAG_MIRROR, 2},
};
// clang-format on

// Start positions: castling both ways with en passant to take, promotions with and without
// captures, and the same in Knightmate (where a pawn may become the commoner, M).
struct Start {
    const char* fen;
    // Has to agree with the net's variant: random_games skips the starts of the other one.
    bool knightmate;
};
const Start STARTS[] = {
    {"r3k2r/pppq1ppp/2n1bn2/3pp3/4P3/2N1BN2/PPPQ1PPP/R3K2R w KQkq d6 0 8", false},
    {"r3k2r/1P4P1/8/2pP4/8/8/1p4p1/R3K2R w KQkq c6 0 1", false},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", true},
    {"r3k2r/1P4P1/8/3pP3/8/8/1p4p1/R3K2R w KQkq d6 0 1", true},
};

struct Coverage {
    // Added up over all runs, and each must be above zero at the end, so the random play cannot
    // pass while missing a kind of move.
    int castles = 0, en_passant = 0, promotions = 0, commoners = 0, nulls = 0, takebacks = 0;
};

// Plays random games from every start with the net of file (at path), checking node p's
// accumulators and evaluation against the reference after moves, passes and take-backs; special
// moves are preferred.
void random_games(const Bytes& file, const std::string& path, int variant, int kernel,
                  Coverage& seen) {
    nnue_set_kernel(kernel);
    auto stack = std::make_unique<NnueStack>();
    // A fixed seed, and no draw depends on an evaluation, so both kernels play the same games and
    // a failure can be repeated.
    std::mt19937 rng(12345);
    auto chance = [&rng](int percent) { return int(rng() % 100) < percent; };
    for (const Start& start : STARTS) {
        if (start.knightmate != (variant == 1)) continue;
        for (int game = 0; game < 3; game++) {
            ASSERT_TRUE(setup(start.fen, start.knightmate));  // the built-in nets again
            char error[NNUE_ERROR_SIZE];
            ASSERT_TRUE(nnue_load(variant, path.c_str(), error)) << error;
            const Net& net = nnue_net(variant);
            // Node 0 is tied to this position and this net, so it begins only after the set-up and
            // the load.
            stack->begin(game_position, net);
            // The current node: the number of moves and passes made and not taken back.
            int p = 0;
            std::string log;
            // One entry per node from 0 to p, true where a pass led to it; it prevents two passes
            // in a row.
            std::vector<bool> passed(1, false);
            for (int step = 0; step < 80; step++) {
                const std::vector<Move> moves = legal_moves(game_position);
                build_attack_maps(game_position);
                const bool check = in_check(game_position);
                // A mate or stalemate below the start is backed out of, and only one at the start
                // itself ends the game.
                if (p > 0 && (moves.empty() || chance(20))) {
                    // Takes back moves and passes alike. The stack is not told: p goes down, and
                    // the next push from there reuses the node above it, which must not keep
                    // anything of the abandoned line.
                    retract_move(game_position);
                    log += " T";
                    passed.pop_back();
                    p--;
                    seen.takebacks++;
                } else if (moves.empty()) {
                    break;
                } else if (!check && !passed[size_t(p)] && p + 1 < NnueStack::PLIES && chance(10)) {
                    apply_null_move(game_position);
                    log += " N";
                    // The push gets the parent's index, and p then names the new node; push_move
                    // below works the same way.
                    stack->push_null(p++);
                    passed.push_back(true);
                    seen.nulls++;
                } else if (p + 1 < NnueStack::PLIES) {
                    std::vector<Move> special;
                    for (Move m : moves) {
                        if (move_is_special(m)) special.push_back(m);
                    }
                    // Where special moves exist they are chosen from alone half the time, since
                    // among some thirty ordinary moves castling or en passant would seldom come
                    // up.
                    const std::vector<Move>& from =
                        !special.empty() && chance(50) ? special : moves;
                    const Move m = from[rng() % from.size()];
                    // Read before the move is made, when the piece is still on its starting
                    // square; the tests for castling and en passant need the old board as well.
                    const int piece = game_position.board[move_from(m)];
                    const bool pawn = piece == WHITE_PAWN || piece == BLACK_PAWN;
                    // The distance alone is not enough: in Knightmate the royal piece moves like a
                    // knight and can cross two files without castling.
                    if (move_is_special(m) && (piece == WHITE_KING || piece == BLACK_KING) &&
                        std::abs(square_file(move_from(m)) - square_file(move_to(m))) == 2) {
                        seen.castles++;
                    }
                    // A pawn that changes file onto an empty square can only be taking en passant;
                    // a promotion with capture finds a piece there.
                    if (move_is_special(m) && pawn && game_position.board[move_to(m)] == EMPTY &&
                        square_file(move_from(m)) != square_file(move_to(m))) {
                        seen.en_passant++;
                    }
                    // The height of the undo stack before the move. It has to be taken before
                    // apply_move, and push_move receives it afterwards.
                    const int marker = game_position.undo_top;
                    log += " " + coord(m);
                    apply_move(game_position, m);
                    // A promotion shows as a different piece on the target square than the pawn
                    // that set out.
                    if (pawn && game_position.board[move_to(m)] != piece) {
                        seen.promotions++;
                        // The codes of the two colours lie six apart, so the remainder brings a
                        // black piece onto the white code.
                        seen.commoners +=
                            start.knightmate && game_position.board[move_to(m)] % 6 == WHITE_KNIGHT;
                    }
                    stack->push_move(p++, marker);
                    passed.push_back(false);
                }
                // Not every node is looked at, as a search skips those the table settles.
                if (!chance(70)) continue;
                // A star in the log marks a compared node. Those without one may have accumulators
                // not yet computed, so the next comparison can have to catch up over several moves
                // and passes.
                log += "*";
                const Reference r = reference(file);
                // The search evaluates first (both perspectives at once); a perspective alone
                // is brought up on its own.
                if (chance(50)) {
                    ASSERT_EQ(stack->evaluate(p), r.eval) << "node " << p;
                }
                for (int c = 0; c < 2; c++) {
                    const int16_t* acc = stack->accumulator(p, c);
                    ASSERT_TRUE(std::equal(r.acc[c].begin(), r.acc[c].end(), acc))
                        << "perspective " << c << " at node " << p << " of " << start.fen
                        << " with H=" << net.hidden << ", code " << kernel << " log " << log;
                }
                // Asked again after the accumulators were fetched, so the evaluation is also
                // checked when it finds them ready.
                ASSERT_EQ(stack->evaluate(p), r.eval) << "node " << p << " of " << start.fen;
            }
        }
    }
}

class NnueNets : public testing::Test {
protected:
    // The nets and the kernel are shared by the whole process. This runs after a failed assertion
    // too, so a test that stops halfway does not pass its net on to the next.
    void TearDown() override {
        nnue_reset();
        nnue_set_kernel(NNUE_KERNEL_AVX2);
    }
};

}  // namespace

// The accumulators kept move by move equal those built from the board, and the evaluation the
// format's definition, in both variants, with the plain code and with AVX2.
TEST_F(NnueNets, IncrementalAccumulatorsAndEvaluationMatchTheReference) {
    Coverage seen;
    for (int kernel : {NNUE_KERNEL_PLAIN, NNUE_KERNEL_AVX2}) {
        if (kernel == NNUE_KERNEL_AVX2 && !nnue_avx2_available()) continue;
        for (uint32_t variant = 0; variant < 2; variant++) {
            for (const Arch& base : ARCHES) {
                Arch a = base;
                a.variant = variant;
                const Bytes file = make_net(a, 7 + variant + a.hidden);
                const std::string path = write_file("good.nnue", file);
                random_games(file, path, int(variant), kernel, seen);
                // Removed before the failure check, so a failed run leaves no file behind.
                remove(path.c_str());
                // A failed ASSERT only leaves random_games; without this check the remaining nets
                // would be played as well.
                if (HasFatalFailure()) return;
            }
        }
    }
    EXPECT_GT(seen.castles, 0);
    EXPECT_GT(seen.en_passant, 0);
    EXPECT_GT(seen.promotions, 0);
    EXPECT_GT(seen.commoners, 0);
    EXPECT_GT(seen.nulls, 0);
    EXPECT_GT(seen.takebacks, 0);
}

// The built-in nets are the ones in nets/, and evaluate as their definition says.
TEST_F(NnueNets, BuiltInNetsAreTheFilesOfNets) {
    for (int variant = 0; variant < 2; variant++) {
        const std::string path =
            std::string(TARVOK_TEST_DATA) +
            (variant == 0 ? "/../../nets/normal.nnue" : "/../../nets/knightmate.nnue");
        FILE* f = fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr) << path;
        Bytes file;
        // The byte is held in an int, so that 255 is not mistaken for EOF.
        for (int ch; (ch = fgetc(f)) != EOF;) file.push_back(uint8_t(ch));
        fclose(f);
        const Net& net = nnue_net(variant);
        EXPECT_STREQ(net.source, NNUE_BUILT_IN);
        // Equal hashes tie the compiled-in weights to the file; the header lies outside the hash.
        EXPECT_EQ(net.hash, fnv(file, 128));
        ASSERT_TRUE(setup(variant == 0
                              ? "r1bqk2r/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R b KQkq - 0 7"
                              : "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
                          variant == 1));
        auto stack = std::make_unique<NnueStack>();
        stack->begin(game_position, net);
        EXPECT_EQ(stack->evaluate(0), reference(file).eval);
    }
}

// Both codes give the same evaluation of every position of random games, as built from the board.
TEST_F(NnueNets, PlainAndAvx2GiveTheSameEvaluation) {
    if (!nnue_avx2_available()) GTEST_SKIP() << "the processor has no AVX2";
    auto stack = std::make_unique<NnueStack>();
    std::mt19937 rng(99);
    for (int variant = 0; variant < 2; variant++) {
        ASSERT_TRUE(
            setup(variant == 0 ? START_FEN : "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
                  variant == 1));
        for (int step = 0; step < 120; step++) {
            const std::vector<Move> moves = legal_moves(game_position);
            if (moves.empty()) break;
            apply_move(game_position, moves[rng() % moves.size()]);
            // Indexed by the kernel constants themselves, which therefore have to be 0 and 1.
            int evals[2];
            for (int kernel : {NNUE_KERNEL_PLAIN, NNUE_KERNEL_AVX2}) {
                nnue_set_kernel(kernel);
                // Begun anew for each kernel, so that the second cannot reuse accumulators the
                // first has computed.
                stack->begin(game_position, nnue_net(variant));
                evals[kernel] = stack->evaluate(0);
            }
            ASSERT_EQ(evals[NNUE_KERNEL_PLAIN], evals[NNUE_KERNEL_AVX2]) << "step " << step;
        }
    }
}

// Every kind of bad file is refused, named with its reason, and the net in use stays.
TEST_F(NnueNets, BadFilesAreRefusedWithTheirReasonAndTheNetStays) {
    // The cases below rely on these numbers: 2 input buckets make map entry 2 the first invalid
    // one, and 4 output buckets make the output biases the last 16 bytes.
    const Arch arch = {0, 64, 2, 4, NNUE_SCRELU, 255, 64, 400, NNUE_FLAG_MIRROR, 1};
    const Bytes good = make_net(arch, 5);
    const std::string good_path = write_file("kept.nnue", good);
    char error[NNUE_ERROR_SIZE];
    ASSERT_TRUE(nnue_load(0, good_path.c_str(), error)) << error;
    const uint64_t kept = nnue_net(0).hash;

    struct BadFile {
        const char* name;
        std::function<void(Bytes&)> spoil;  // resealed afterwards unless it says otherwise
        // With a fresh hash a change to the weights gets as far as the check it is meant for; the
        // damaged case keeps the old hash to provoke the mismatch.
        bool reseal;
        const char* reason;
    };
    // Captures by value, since the returned function runs long after this call has ended.
    auto field = [](size_t at, uint32_t v) { return [at, v](Bytes& b) { put_u32(b, at, v); }; };
    const std::vector<BadFile> cases = {
        {"empty", [](Bytes& b) { b.clear(); }, false,
         "truncated: 0 bytes, less than the 128-byte header"},
        {"short", [](Bytes& b) { b.resize(100); }, false, "truncated: 100 bytes"},
        {"magic", [](Bytes& b) { b[0] = 'X'; }, true, "bad magic word"},
        {"version", field(8, 2), true, "format version 2, this engine reads version 1"},
        {"variant", field(12, 1), true, "wrong variant: a knightmate net, not a normal one"},
        {"variant7", field(12, 7), true, "unknown variant 7"},
        {"hidden", field(16, 100), true, "hidden size 100, not a multiple of 32 up to 1024"},
        {"hidden0", field(16, 0), true, "hidden size 0"},
        {"hidden2048", field(16, 2048), true, "hidden size 2048"},
        {"kb0", field(20, 0), true, "0 input buckets, not 1 to 32"},
        {"kb33", field(20, 33), true, "33 input buckets"},
        {"ob17", field(24, 17), true, "17 output buckets, not 1 to 16"},
        {"activation", field(28, 2), true, "activation 2"},
        {"qa", field(32, 0), true, "QA 0"},
        {"flags", field(44, 6), true, "unknown flags 0x6"},
        {"map", [](Bytes& b) { b[48 + 63] = 2; }, true,
         "the bucket map sends square 63 to bucket 2 of 2"},
        {"reserved", [](Bytes& b) { b[127] = 1; }, true, "the reserved bytes are not zero"},
        {"truncated", [](Bytes& b) { b.pop_back(); }, true, "weight count: "},
        {"longer", [](Bytes& b) { b.push_back(0); }, true, "weight count: "},
        {"damaged", [](Bytes& b) { b[1000] ^= 1; }, false, "hash mismatch"},
        {"output",
         [](Bytes& b) {
             // The last output weight sits just before the 16 bytes of output biases. Low byte 0
             // and high byte 1 make it 256, and 256 * 255 = 65280 is over the limit.
             b[b.size() - 16 - 2] = 0;
             b[b.size() - 16 - 1] = 1;
         },
         true, "with SCReLU |O| * QA must stay within 32767"},
    };
    for (const BadFile& c : cases) {
        // A fresh copy, so that each case has just its own fault.
        Bytes b = good;
        c.spoil(b);
        if (c.reseal && b.size() >= 128) seal(b);
        const std::string path = write_file(c.name, b);
        EXPECT_FALSE(nnue_load(0, path.c_str(), error)) << c.name;
        EXPECT_NE(std::string(error).find("net file \"" + path + "\" refused: "), std::string::npos)
            << error;
        EXPECT_NE(std::string(error).find(c.reason), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(nnue_net(0).hash, kept) << c.name;
        remove(path.c_str());
        // The same from memory, named as the caller says.
        EXPECT_FALSE(nnue_load_bytes(0, b.data(), b.size(), c.name, error)) << c.name;
        // From memory the message must begin with the name, while from a file it need only contain
        // this text.
        EXPECT_EQ(std::string(error).find("net file \"" + std::string(c.name) + "\" refused: "), 0u)
            << error;
        EXPECT_NE(std::string(error).find(c.reason), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(nnue_net(0).hash, kept) << c.name;
    }

    // A file that is missing, a directory, a FIFO, a file larger than any net.
    const std::string missing = temp_path("missing.nnue");
    EXPECT_FALSE(nnue_load(0, missing.c_str(), error));
    EXPECT_NE(std::string(error).find("cannot open it: No such file or directory"),
              std::string::npos)
        << error;
    EXPECT_FALSE(nnue_load(0, testing::TempDir().c_str(), error));
    EXPECT_NE(std::string(error).find("not a regular file"), std::string::npos) << error;
    const std::string fifo = temp_path("fifo.nnue");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(nnue_load(0, fifo.c_str(), error));  // refused at once, not waiting for a writer
    EXPECT_NE(std::string(error).find("not a regular file"), std::string::npos) << error;
    remove(fifo.c_str());
    const std::string huge = write_file("huge.nnue", good);
    // Lengthens the file to one byte over the limit without writing the data; its start is still a
    // valid net, so the size is what gets it refused.
    ASSERT_EQ(truncate(huge.c_str(), off_t(NNUE_MAX_FILE_SIZE + 1)), 0);
    EXPECT_FALSE(nnue_load(0, huge.c_str(), error));
    EXPECT_NE(std::string(error).find("larger than any net"), std::string::npos) << error;
    remove(huge.c_str());
    EXPECT_EQ(nnue_net(0).hash, kept);
    EXPECT_EQ(std::string(nnue_net(0).source), good_path);

    // From memory, the name as its source, and the file's net again by its path.
    ASSERT_TRUE(nnue_load_bytes(0, good.data(), good.size(), "in memory", error)) << error;
    // The same bytes give the same hash, so only the source below shows that the load took place.
    EXPECT_EQ(nnue_net(0).hash, kept);
    EXPECT_STREQ(nnue_net(0).source, "in memory");
    ASSERT_TRUE(nnue_load(0, good_path.c_str(), error)) << error;

    // Through the settings, with the setting's name; built-in brings the built-in net back.
    EXPECT_FALSE(set_setting("EvalFileKnightmate", good_path.c_str(), error));
    EXPECT_NE(
        std::string(error).find("EvalFileKnightmate: net file \"" + good_path +
                                "\" refused: wrong variant: a normal net, not a knightmate one"),
        std::string::npos)
        << error;
    EXPECT_TRUE(set_setting("EvalFile", "built-in", error));
    EXPECT_STREQ(nnue_net(0).source, NNUE_BUILT_IN);
    // Kept until here because the loads by path and through the settings above still read it.
    remove(good_path.c_str());
}
