// Tarvok chess engine.
// Fuzz target: any bytes as a net file of either variant, read from memory or from a file. A
// refused file leaves both nets in use as they were, weights and all, with an error that names the
// file within NNUE_ERROR_SIZE; an accepted one evaluates positions of its variant, move by move,
// as the format defines it from the file's bytes, in the plain and the AVX2 code alike, reading
// nothing past the file's end. Then the file cut short, and a damaged copy of an accepted one,
// go the same way over the net it left in use.
//
// The first byte chooses: bit 0 the variant, bit 1 a file rather than memory, bit 2 the rest
// stretched (repeated) to the size its header's architecture needs, bit 3 the header's hash made
// the weights' own. The rest is the file. The last two let the fuzzer reach accepted nets of
// every architecture up to STRETCH_LIMIT, which it would seldom find on its own.
#include <sanitizer/asan_interface.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "game/game.h"
#include "movegen/movegen.h"
#include "nnue/accumulator.h"
#include "nnue/kernels.h"
#include "nnue/net.h"
#include "notation/move_output.h"
#include "position/fen.h"
#include "position/make_move.h"

namespace {

constexpr const char* MEMORY_NAME = "fuzz-input.nnue";
// Stretching stops at this size, so that each run stays quick.
constexpr std::size_t STRETCH_LIMIT = 2u << 20;

std::string net_dir, net_path;

void remove_net_dir() {
    remove(net_path.c_str());
    rmdir(net_dir.c_str());
}

uint32_t get_u32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int16_t get_i16(const unsigned char* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }

std::size_t file_size(std::size_t h, std::size_t kb, std::size_t ob) {
    return NNUE_HEADER_SIZE + 2 * (kb * NNUE_FEATURES * h + h + ob * 2 * h) + 4 * ob;
}

std::size_t file_size(const Net& net) {
    return file_size(std::size_t(net.hidden), std::size_t(net.input_buckets),
                     std::size_t(net.output_buckets));
}

// The file's size for its header's architecture, or 0 when the header has none in range.
std::size_t stated_size(const std::vector<unsigned char>& file) {
    if (file.size() < 28) return 0;
    const uint32_t h = get_u32(&file[16]), kb = get_u32(&file[20]), ob = get_u32(&file[24]);
    if (h < uint32_t(NNUE_HIDDEN_STEP) || h > uint32_t(NNUE_MAX_HIDDEN) || h % NNUE_HIDDEN_STEP ||
        kb < 1 || kb > uint32_t(NNUE_MAX_INPUT_BUCKETS) || ob < 1 ||
        ob > uint32_t(NNUE_MAX_OUTPUT_BUCKETS)) {
        return 0;
    }
    return file_size(h, kb, ob);
}

// FNV-1a 64 as the format defines it: the target's own, which the engine's nnue_hash must match.
uint64_t fnv(const unsigned char* bytes, std::size_t size) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < size; i++) h = (h ^ bytes[i]) * 0x100000001b3ull;
    return h;
}

// The weights as they lie in the net's storage hash to the net's hash.
bool weights_intact(const Net& net) {
    const auto* weights = reinterpret_cast<const unsigned char*>(net.feature_weights);
    return fnv(weights, file_size(net) - NNUE_HEADER_SIZE) == net.hash;
}

// ---------------------------------------------------------------------------------------------
// The evaluation as doc/nnue.md defines it, from the file's bytes and the board; the output sum
// wraps in 32 bits as the engine's does.

constexpr int NET_TYPE[13] = {-1, 5, 4, 3, 2, 1, 0, 5, 4, 3, 2, 1, 0};  // by piece code

struct Reference {
    int16_t acc[2][NNUE_MAX_HIDDEN];
    int eval;
};

void reference(const unsigned char* file, Reference& r) {
    const std::size_t h = get_u32(file + 16), kb = get_u32(file + 20), ob = get_u32(file + 24);
    const uint32_t activation = get_u32(file + 28), flags = get_u32(file + 44);
    const int64_t qa = get_u32(file + 32), qb = get_u32(file + 36), scale = get_u32(file + 40);
    const unsigned char* weights = file + NNUE_HEADER_SIZE;
    const unsigned char* bias = weights + 2 * kb * NNUE_FEATURES * h;
    const unsigned char* out = bias + 2 * h;
    const unsigned char* out_bias = out + 2 * ob * 2 * h;
    int pieces = 0;
    for (int e = 0; e < 64; e++) pieces += game_position.board[e] != EMPTY;
    for (int c = 0; c < 2; c++) {
        int ksq = 64;  // the lowest of the side's kings, before the flip
        for (int e = 0; e < 64; e++) {
            if (game_position.board[e] != EMPTY && NET_TYPE[game_position.board[e]] == 5 &&
                piece_side[game_position.board[e]] == c)
                ksq = std::min(ksq, (e % 8) * 8 + e / 8);
        }
        ksq = ksq == 64 ? 0 : c == 1 ? ksq ^ 56 : ksq;
        const bool mirror = (flags & NNUE_FLAG_MIRROR) != 0 && ksq % 8 >= 4;
        if (mirror) ksq ^= 7;
        const std::size_t bucket = file[48 + ksq];
        for (std::size_t i = 0; i < h; i++) r.acc[c][i] = get_i16(bias + 2 * i);
        for (int e = 0; e < 64; e++) {
            if (game_position.board[e] == EMPTY) continue;
            const int s = ((e % 8) * 8 + e / 8) ^ (c == 1 ? 56 : 0) ^ (mirror ? 7 : 0);
            const std::size_t rel = piece_side[game_position.board[e]] == c ? 0 : 1;
            const std::size_t feature =
                bucket * NNUE_FEATURES +
                (rel * 6 + std::size_t(NET_TYPE[game_position.board[e]])) * 64 + std::size_t(s);
            for (std::size_t i = 0; i < h; i++)
                r.acc[c][i] = int16_t(r.acc[c][i] + get_i16(weights + 2 * (feature * h + i)));
        }
    }
    const int stm = game_position.side_to_move();
    const int64_t group = (32 + int64_t(ob) - 1) / int64_t(ob);
    const std::size_t b =
        std::size_t(std::clamp<int64_t>((pieces - 2) / group, 0, int64_t(ob) - 1));
    uint32_t sum = 0;
    for (int side = 0; side < 2; side++) {
        const int16_t* a = r.acc[side == 0 ? stm : 1 - stm];
        for (std::size_t i = 0; i < h; i++) {
            const int32_t v = std::clamp<int32_t>(a[i], 0, int32_t(qa));
            const int32_t w = get_i16(out + 2 * (b * 2 * h + std::size_t(side) * h + i));
            sum += uint32_t(activation == NNUE_SCRELU ? v * w * v : v * w);
        }
    }
    const int64_t total = int32_t(sum);
    const int64_t before =
        (activation == NNUE_SCRELU ? total / qa : total) + int32_t(get_u32(out_bias + 4 * b));
    r.eval =
        int(std::clamp<int64_t>(before * scale / (qa * qb), -NNUE_EVAL_LIMIT, NNUE_EVAL_LIMIT));
}

// ---------------------------------------------------------------------------------------------

struct Start {
    const char* fen;
    int variant;
};
// Castling, captures, en passant and promotions; kings on either half of the board (mirroring);
// many pieces and few (output buckets).
const Start STARTS[] = {
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 0},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 0},
    {"8/P1k5/8/8/8/8/5Kp1/8 b - - 0 1", 0},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 1},
    {"r3k2r/1P4P1/8/3pP3/8/8/1p4p1/R3K2R w KQkq d6 0 1", 1},
    {"6k1/8/8/8/8/8/3P4/1K6 w - - 0 1", 1},
};
constexpr int LINE_PLIES = 6;

std::unique_ptr<NnueStack> stack, fresh;
std::unique_ptr<Reference> expected;

void check_node(const Net& net, const unsigned char* file, int p, const std::string& where,
                const std::string& context) {
    reference(file, *expected);
    const int eval = stack->evaluate(p);
    fresh->begin(game_position, net);
    const int rebuilt = fresh->evaluate(0);
    for (int c = 0; c < 2; c++) {
        const std::size_t bytes = std::size_t(net.hidden) * sizeof(int16_t);
        if (memcmp(stack->accumulator(p, c), expected->acc[c], bytes) != 0)
            fuzz_fail(
                ("accumulator kept move by move differs from the definition " + where).c_str(),
                context);
        if (memcmp(fresh->accumulator(0, c), expected->acc[c], bytes) != 0)
            fuzz_fail(
                ("accumulator built from the board differs from the definition " + where).c_str(),
                context);
    }
    if (eval != expected->eval || rebuilt != expected->eval) {
        fuzz_fail(
            ("evaluation " + std::to_string(eval) + " move by move, " + std::to_string(rebuilt) +
             " from the board, " + std::to_string(expected->eval) + " by definition " + where)
                .c_str(),
            context);
    }
}

// The accepted net evaluates every start of its variant and a short line from each.
void evaluate_starts(const Net& net, const unsigned char* file, const std::string& context) {
    for (int kernel : {NNUE_KERNEL_PLAIN, NNUE_KERNEL_AVX2}) {
        if (kernel == NNUE_KERNEL_AVX2 && !nnue_avx2_available()) continue;
        nnue_set_kernel(kernel);
        for (const Start& start : STARTS) {
            if (start.variant != net.variant) continue;
            knightmate_mode = start.variant;
            if (!board_from_fen(game_position, start.fen))
                fuzz_fail("a start did not set up", start.fen);
            const std::string at =
                std::string("in ") + start.fen + " with code " + std::to_string(kernel) + " after";
            std::string line;
            stack->begin(game_position, net);
            check_node(net, file, 0, at + line, context);
            // Moves chosen by the net's hash: another line for every file.
            uint64_t choice = net.hash;
            int played = 0;
            for (int p = 0; p < LINE_PLIES; p++) {
                LegalMoves moves;
                legal_moves(game_position, moves);
                if (moves.count == 0) break;
                const Move m = moves.moves[choice % uint64_t(moves.count)];
                choice = choice / uint64_t(moves.count) + 0x9e3779b97f4a7c15ull * uint64_t(p + 1);
                char text[COORD_SIZE];
                coord_text(game_position, m, text);
                line += std::string(" ") + text;
                const int marker = game_position.undo_top;
                apply_move(game_position, m);
                stack->push_move(p, marker);
                played++;
                check_node(net, file, p + 1, at + line, context);
            }
            for (; played > 0; played--) retract_move(game_position);
        }
    }
    nnue_set_kernel(NNUE_KERNEL_AVX2);
}

// While the accepted net evaluates, the rest of its storage cannot be read.
void guard_storage(const Net& net, std::size_t size, bool on) {
    const char* start = reinterpret_cast<const char*>(net.feature_weights) - NNUE_HEADER_SIZE;
    if (on)
        ASAN_POISON_MEMORY_REGION(start + size, NNUE_MAX_FILE_SIZE - size);
    else
        ASAN_UNPOISON_MEMORY_REGION(start + size, NNUE_MAX_FILE_SIZE - size);
}

void check_error(const char* error, const char* name, const std::string& context) {
    if (memchr(error, '\0', NNUE_ERROR_SIZE) == nullptr)
        fuzz_fail("the error is not terminated within NNUE_ERROR_SIZE", context);
    const std::string named = std::string("net file \"") + name + "\" refused: ";
    if (strncmp(error, named.c_str(), named.size()) != 0 || error[named.size()] == ';')
        fuzz_fail(("the error does not name the file and why: " + std::string(error)).c_str(),
                  context);
}

// Loads the file as the variant's net, from memory or through the file, and holds the outcome
// to the contract, with the weights of both nets hashed again when rehash says so (the costliest
// check); true when it was accepted.
bool load_checked(int variant, const std::vector<unsigned char>& file, bool through_file,
                  bool rehash, const std::string& context) {
    const Net* in_use[2] = {&nnue_net(0), &nnue_net(1)};
    Net before[2];
    memcpy(static_cast<void*>(&before[0]), in_use[0], sizeof(Net));
    memcpy(static_cast<void*>(&before[1]), in_use[1], sizeof(Net));

    char error[NNUE_ERROR_SIZE];
    memset(error, 'x', sizeof error);
    bool accepted;
    const char* name;
    if (through_file) {
        FILE* f = fopen(net_path.c_str(), "wb");
        if (f == nullptr) abort();
        if (!file.empty() && fwrite(file.data(), 1, file.size(), f) != file.size()) abort();
        if (fclose(f) != 0) abort();
        name = net_path.c_str();
        accepted = nnue_load(variant, name, error);
    } else {
        // Storage of exactly the file's size, so that a read past its end shows.
        std::unique_ptr<unsigned char[]> exact(new unsigned char[file.size()]);
        if (!file.empty()) memcpy(exact.get(), file.data(), file.size());
        name = MEMORY_NAME;
        accepted = nnue_load_bytes(variant, exact.get(), file.size(), name, error);
    }

    const Net& other = nnue_net(1 - variant);
    if (&other != in_use[1 - variant] || memcmp(&other, &before[1 - variant], sizeof(Net)) != 0 ||
        (rehash && !weights_intact(other))) {
        fuzz_fail("loading a net changed the other variant's", context);
    }
    const Net& net = nnue_net(variant);
    if (!accepted) {
        check_error(error, name, context);
        if (&net != in_use[variant] || memcmp(&net, &before[variant], sizeof(Net)) != 0 ||
            (rehash && !weights_intact(net))) {
            fuzz_fail("a refused file changed the net in use", context);
        }
        return false;
    }
    if (net.variant != variant || strcmp(net.source, name) != 0 || file.size() != file_size(net) ||
        net.hash != fnv(file.data() + NNUE_HEADER_SIZE, file.size() - NNUE_HEADER_SIZE) ||
        !weights_intact(net)) {
        fuzz_fail("an accepted file is not the net in use", context);
    }
    guard_storage(net, file.size(), true);
    evaluate_starts(net, file.data(), context);
    guard_storage(net, file.size(), false);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_init();
    char dir[] = "/tmp/tarvok-fuzz-net-XXXXXX";
    if (mkdtemp(dir) == nullptr) abort();
    net_dir = dir;
    net_path = net_dir + "/net.nnue";
    atexit(remove_net_dir);
    stack = std::make_unique<NnueStack>();
    fresh = std::make_unique<NnueStack>();
    expected = std::make_unique<Reference>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int variant = data[0] & 1;
    const bool through_file = (data[0] & 2) != 0, stretch = (data[0] & 4) != 0;
    const bool seal = (data[0] & 8) != 0;
    std::vector<unsigned char> file(data + 1, data + size);
    if (stretch) {
        const std::size_t target = stated_size(file);
        if (target != 0 && target <= STRETCH_LIMIT) {
            const std::size_t had = file.size();
            file.resize(target, 0);
            // Each copy doubles what there is to copy from.
            for (std::size_t at = had; had > std::size_t(NNUE_HEADER_SIZE) && at < target;) {
                const std::size_t n = std::min(at - NNUE_HEADER_SIZE, target - at);
                memcpy(&file[at], &file[NNUE_HEADER_SIZE], n);
                at += n;
            }
        }
    }
    if (seal && file.size() >= std::size_t(NNUE_HEADER_SIZE)) {
        const uint64_t h =
            fnv(file.data() + NNUE_HEADER_SIZE, file.size() - std::size_t(NNUE_HEADER_SIZE));
        for (int i = 0; i < 8; i++) file[112 + std::size_t(i)] = uint8_t(h >> (8 * i));
    }
    const std::string context = "variant " + std::to_string(variant) + ", " +
                                (through_file ? "from a file" : "from memory") + ", " +
                                std::to_string(file.size()) + " bytes";

    nnue_reset();
    const bool accepted = load_checked(variant, file, through_file, true, context);

    // Then, over the net now in use, the file cut short by a byte and cut within its header, and
    // when it was accepted, a damaged copy (any one byte of the weights changes their hash).
    for (const std::size_t cut : {file.size() - 1, std::size_t(NNUE_HEADER_SIZE - 1)}) {
        if (cut >= file.size()) continue;
        const std::vector<unsigned char> part(file.begin(), file.begin() + std::ptrdiff_t(cut));
        load_checked(variant, part, false, false, context + ", cut to " + std::to_string(cut));
    }
    if (accepted) {
        std::vector<unsigned char> damaged = file;
        damaged[NNUE_HEADER_SIZE + nnue_net(variant).hash % (damaged.size() - NNUE_HEADER_SIZE)] ^=
            1;
        if (load_checked(variant, damaged, false, true, context + ", damaged"))
            fuzz_fail("a damaged copy of an accepted file was accepted", context);
    }
    return 0;
}
