// Tarvok chess engine.
// The net's training tools: the records as the generator writes them and their check, the
// features and the two evaluations, the net file, the trainer end to end, and the generator's
// seeded runs.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"
#include "train/data.h"
#include "train/net.h"

namespace {

using train::Decoded;
using train::Record;

std::string tool_path(const char* name) {
    std::string engine = TARVOK_BINARY;
    return engine.substr(0, engine.rfind('/') + 1) + name;
}

const std::string SOURCE = std::string(TARVOK_TEST_DATA) + "/../..";

std::string quoted(const std::string& text) {
    std::string q = "'";
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The command's standard output (and standard error after it), and its exit status.
std::string output_of(const std::string& command, int& status) {
    return command_output(command + " 2>&1", status);
}

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Decoded position(const std::string& fen, int score = 0, int result = 1, bool knightmate = false) {
    Decoded d;
    EXPECT_TRUE(train::decoded_from_fen(fen, score, result, knightmate, d)) << fen;
    return d;
}

bool have_python() {
    int status = -1;
    output_of("python3 -c pass", status);
    return status == 0;
}

// A net of random weights on the quantisation's grid, so that the integer evaluation differs from
// the float one by its divisions' truncation only.
train::FloatNet random_net(const train::Arch& arch, uint64_t seed) {
    train::FloatNet net;
    net.arch = arch;
    net.allocate();
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<float> small(-0.08f, 0.1f), large(-1.0f, 1.0f);
    const auto grid = [](float x, int steps) {
        return std::round(x * float(steps)) / float(steps);
    };
    for (float& x : net.w) x = grid(small(rng), arch.qa);
    for (float& x : net.bias) x = grid(small(rng) + 0.2f, arch.qa);
    for (float& x : net.out) x = grid(large(rng) * 0.3f, arch.qb);
    for (float& x : net.out_bias) x = grid(large(rng) * 0.1f, arch.qa * arch.qb);
    return net;
}

// The colour-flipped position: ranks mirrored, colours and the side to move swapped.
std::string colour_flipped(const std::string& fen) {
    std::istringstream in(fen);
    std::string placement, side, castling, ep;
    in >> placement >> side >> castling >> ep;
    std::vector<std::string> ranks;
    std::stringstream rows(placement);
    for (std::string r; std::getline(rows, r, '/');) ranks.insert(ranks.begin(), r);
    std::string out;
    for (const std::string& r : ranks) {
        if (!out.empty()) out += '/';
        for (char c : r) out += char(std::isalpha(uint8_t(c)) ? c ^ 32 : c);
    }
    std::string rights;
    for (char c : castling) rights += c == '-' ? c : char(c ^ 32);
    if (ep != "-") ep[1] = char('1' + '8' - ep[1]);
    return out + (side == "w" ? " b " : " w ") + rights + " " + ep;
}

// The position with files mirrored (a <-> h), castling dropped.
std::string file_mirrored(const std::string& fen) {
    std::istringstream in(fen);
    std::string placement, side;
    in >> placement >> side;
    std::string out, rank;
    std::stringstream rows(placement);
    for (std::string r; std::getline(rows, r, '/');) {
        if (!out.empty()) out += '/';
        out += std::string(r.rbegin(), r.rend());
    }
    return out + " " + side + " - -";
}

}  // namespace

// C++ and the generator's Python write the same 32 bytes for each position, and decoding gives
// the position back.
TEST(TrainingRecords, BothSidesOfTheFormatAgree) {
    if (!have_python()) GTEST_SKIP() << "python3 is not installed";
    const struct {
        const char* fen;
        int score, result;
        bool knightmate;
        const char* back;  // the FEN read back, when not the same
    } cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 17, 1, false, nullptr},
        {"rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b Kq e3 0 3", -250, 0, false, nullptr},
        {"8/5k2/8/2P5/8/8/1K6/8 w - - 12 61", 31000, 2, false, nullptr},
        {"rmbqkbmr/pppppppp/8/8/8/8/PPPPPPPP/RMBQKBMR w KQkq - 0 1", -3, 2, true,
         "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"},
        {"4k3/8/8/8/8/8/8/4K2R b K - 300 65535", -32767, 0, false,
         "4k3/8/8/8/8/8/8/4K2R b K - 255 65535"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fen);
        const Decoded d = position(c.fen, c.score, c.result, c.knightmate);
        const Record r = train::encode(d);
        int status = -1;
        const std::string script =
            "import sys; sys.path.insert(0, sys.argv[1]); import datagen; "
            "sys.stdout.write(datagen.pack_record(sys.argv[2], int(sys.argv[3]), "
            "int(sys.argv[4]), sys.argv[5] == '1').hex())";
        const std::string hex =
            output_of("python3 -c " + quoted(script) + " " + quoted(SOURCE + "/tools") + " " +
                          quoted(c.fen) + " " + std::to_string(c.score) + " " +
                          std::to_string(c.result) + " " + (c.knightmate ? "1" : "0"),
                      status);
        ASSERT_EQ(status, 0) << hex;
        std::string ours;
        for (const uint8_t b : r.bytes) {
            char two[3];
            snprintf(two, sizeof two, "%02x", b);
            ours += two;
        }
        // The half-move clock is capped at 255 on both sides.
        EXPECT_EQ(ours, hex);
        const Decoded back = train::decode(r);
        EXPECT_EQ(train::fen_of(back), c.back != nullptr ? c.back : c.fen);
        EXPECT_EQ(back.score, c.score);
        EXPECT_EQ(back.result, c.result);
        EXPECT_EQ(back.knightmate, c.knightmate);
    }
}

TEST(TrainingRecords, EachFaultIsNamed) {
    const struct {
        const char* fen;
        int score;
        bool knightmate;
        const char* fault;  // nullptr: a sound record
    } cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 0, false, nullptr},
        {"rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 3", 0, false, nullptr},
        {"rmbqkbmr/pppppppp/8/8/8/8/PPPPPPPP/RMBQKBMR w KQkq - 0 1", 0, true, nullptr},
        {"8/8/8/8/8/8/8/Kk6 w - - 0 1", 0, false, "the side not to move is in check"},
        {"k7/8/8/8/8/8/8/K6r w - - 0 1", 0, false, "the side to move is in check"},
        // The royal pieces jump like knights in Knightmate and the commoner steps like a king.
        {"8/8/8/8/8/1k6/8/K7 b - - 0 1", 0, true, "the side not to move is in check"},
        {"8/8/8/8/8/1k6/8/K7 b - - 0 1", 0, false, nullptr},
        {"8/8/8/8/8/8/1k6/K7 b - - 0 1", 0, false, "the side not to move is in check"},
        {"8/8/8/8/8/8/1k6/K7 b - - 0 1", 0, true, nullptr},
        {"8/8/8/8/8/8/1m6/K6k w - - 0 1", 0, true, "the side to move is in check"},
        {"8/8/8/8/8/8/1n6/K6k w - - 0 1", 0, false, nullptr},
        {"8/8/8/8/8/8/8/KK5k w - - 0 1", 0, false, "a side without exactly one king"},
        {"8/8/8/8/8/8/8/7k w - - 0 1", 0, false, "a side without exactly one king"},
        {"P6k/8/8/8/8/8/8/K7 w - - 0 1", 0, false, "a pawn on the first or last rank"},
        {"7k/8/8/8/8/8/8/K6R w K - 0 1", 0, false,
         "a castling right without its king and rook in place"},
        {"7k/8/8/8/8/8/8/4K3 w - e6 0 1", 0, false,
         "an en-passant square without the pawn that stepped past it"},
        {"7k/8/8/4p3/8/8/8/4K3 w - e3 0 1", 0, false,
         "an en-passant square without the pawn that stepped past it"},
        {"7k/8/8/8/8/8/8/K7 w - - 0 1", 29500, false, "a mate score"},
        {"7k/8/8/8/8/8/8/K7 w - - 0 0", 0, false, "the full-move number is 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fen);
        const Record r = train::encode(position(c.fen, c.score, 1, c.knightmate));
        const char* fault = train::record_fault(r);
        EXPECT_STREQ(fault, c.fault);
    }
    // Faults of the bytes themselves.
    Record r = train::encode(position("7k/8/8/8/8/8/8/K7 w - - 0 1"));
    Record bad = r;
    bad.bytes[8] = 0x76;  // type 6 is no piece
    EXPECT_STREQ(train::record_fault(bad), "a piece code is no piece");
    bad = r;
    bad.bytes[9] = 0x01;  // a nibble past the two kings
    EXPECT_STREQ(train::record_fault(bad), "nibbles past the last piece are not zero");
    bad = r;
    bad.bytes[26] = 3;
    EXPECT_STREQ(train::record_fault(bad), "the result is not 0, 1 or 2");
    bad = r;
    bad.bytes[27] |= 4;
    EXPECT_STREQ(train::record_fault(bad), "unused flag bits are set");
}

// The features see each side as its own: a position and its colour-flipped twin evaluate alike,
// in both variants, with input buckets by the royal square's rank and with mirroring, where the
// file-mirrored position evaluates alike too. The integer evaluation follows the float one.
TEST(NetFeatures, ASideSeesItsPositionAsTheOtherSeesTheTwin) {
    const char* fens[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - -",
        "r1bq1rk1/ppp2ppp/2n2n2/3pp3/1b1PP3/2N2N2/PPP1BPPP/R1BQ1RK1 b - -",
        "8/5k2/3p4/2P5/8/6K1/8/8 w - -",
        "2r3k1/1q3pp1/p3p2p/1p1nP3/3Q4/1P3N1P/P4PP1/3R2K1 w - -",
    };
    train::Arch plain;
    plain.hidden = 64;
    train::Arch buckets = plain;
    for (int s = 0; s < 64; s++) buckets.bucket_map[s] = uint8_t(s / 8);
    buckets.input_buckets = 8;
    buckets.mirror = true;
    buckets.activation = train::CRELU;
    buckets.output_buckets = 3;
    for (const train::Arch& arch : {plain, buckets}) {
        const train::FloatNet net = random_net(arch, 5);
        const train::QuantNet q = train::quantise(net);
        for (const bool knightmate : {false, true}) {
            for (const char* fen : fens) {
                SCOPED_TRACE(std::string(fen) + (arch.mirror ? " buckets, mirror" : " plain"));
                const Decoded d = position(fen, 0, 1, knightmate);
                const double f = net.evaluate(d);
                EXPECT_NEAR(net.evaluate(position(colour_flipped(fen), 0, 1, knightmate)), f, 1e-3);
                const int i = q.evaluate(d);
                EXPECT_EQ(q.evaluate(position(colour_flipped(fen), 0, 1, knightmate)), i);
                EXPECT_NEAR(i, f, 1.01);
                EXPECT_GT(std::abs(f), 5.0);  // a net that says something
                if (arch.mirror) {
                    EXPECT_NEAR(net.evaluate(position(file_mirrored(fen), 0, 1, knightmate)), f,
                                1e-3);
                    EXPECT_EQ(q.evaluate(position(file_mirrored(fen), 0, 1, knightmate)), i);
                }
            }
        }
    }
}

// The indices as the format lays them out: bucket * 768 + (own 0 or other 1, type) * 64 + the
// square seen from the perspective (rank-flipped for Black, file-mirrored when asked and the own
// king stands on files e..h).
TEST(NetFeatures, IndicesFollowTheFormat) {
    const Decoded d = position("4k3/8/8/8/8/8/4P3/3K4 w - -");  // kings d1 and e8, a pawn on e2
    train::Arch a;
    for (int s = 0; s < 64; s++) a.bucket_map[s] = uint8_t(s % 8 >= 4 ? 1 : 0);  // by file
    a.input_buckets = 2;
    const struct {
        int perspective;
        bool mirror;
        std::vector<int> indices;  // the pieces in square order: d1, e2, e8
    } cases[] = {
        {0, false, {5 * 64 + 3, 0 * 64 + 12, 11 * 64 + 60}},
        {1, false, {1 * 768 + 11 * 64 + 59, 1 * 768 + 6 * 64 + 52, 1 * 768 + 5 * 64 + 4}},
        {0, true, {5 * 64 + 3, 0 * 64 + 12, 11 * 64 + 60}},
        // Black's king on e8 is e1 from its side: its whole view is file-mirrored, bucket 0.
        {1, true, {11 * 64 + 60, 6 * 64 + 51, 5 * 64 + 3}},
    };
    for (const auto& c : cases) {
        a.mirror = c.mirror;
        int index[32];
        const int n = train::features(a, d, c.perspective, index);
        EXPECT_EQ(std::vector<int>(index, index + n), c.indices)
            << "perspective " << c.perspective << (c.mirror ? ", mirror" : "");
    }
    train::Arch eight;
    for (const auto& [pieces, bucket] : {std::pair{2, 0}, {5, 0}, {6, 1}, {17, 3}, {32, 7}})
        EXPECT_EQ(train::output_bucket(eight, pieces), bucket) << pieces;
    eight.output_buckets = 3;  // eleven pieces a bucket
    for (const auto& [pieces, bucket] : {std::pair{12, 0}, {13, 1}, {24, 2}, {32, 2}})
        EXPECT_EQ(train::output_bucket(eight, pieces), bucket) << pieces;
}

TEST(NetFile, WrittenAndReadBackOrRefusedWithItsReason) {
    train::Arch arch;
    arch.hidden = 32;
    arch.output_buckets = 2;
    const train::QuantNet q = train::quantise(random_net(arch, 9));
    const std::vector<uint8_t> bytes = train::net_bytes(q);
    EXPECT_EQ(bytes.size(), 128u + 2 * (768 * 32 + 32 + 2 * 64) + 4 * 2);
    train::QuantNet back;
    std::string error;
    ASSERT_TRUE(train::parse_net(bytes, back, error)) << error;
    EXPECT_EQ(back.w, q.w);
    EXPECT_EQ(back.out, q.out);
    EXPECT_EQ(back.out_bias, q.out_bias);
    const auto with = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> b = bytes;
        b[at] = value;
        return b;
    };
    std::vector<uint8_t> shorter = bytes, longer = bytes,
                         header_only(bytes.begin(), bytes.begin() + 100);
    shorter.pop_back();
    longer.push_back(0);
    const struct {
        std::vector<uint8_t> file;
        const char* reason;
    } cases[] = {
        {with(0, 'X'), "bad magic word"},
        {with(8, 2), "format version 2, not 1"},
        {with(12, 2), "bad architecture: variant is not 0 or 1"},
        {with(16, 48), "bad architecture: hidden size is not a multiple of 32 from 32 to 1024"},
        {with(20, 0), "bad architecture: input buckets are not 1 to 32"},
        {with(24, 17), "bad architecture: output buckets are not 1 to 16"},
        {with(28, 2), "bad architecture: unknown activation"},
        {with(33, 0x80), "bad architecture: QA, QB or SCALE is not 1 to 32767"},  // QA 33023
        {with(44, 2), "bad architecture: unknown flags"},
        {with(50, 1), "bad architecture: the bucket map names a bucket >= KB"},
        {with(19, 1), "bad architecture: a field out of range"},
        {shorter, "weight bytes 49479, the architecture needs 49480"},
        {longer, "weight bytes 49481, the architecture needs 49480"},
        {header_only, "shorter than the header"},
        {with(500, uint8_t(bytes[500] ^ 1)), "the weights do not match the header's hash"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        train::QuantNet untouched;
        EXPECT_FALSE(train::parse_net(c.file, untouched, error));
        EXPECT_EQ(error, c.reason);
        EXPECT_TRUE(untouched.w.empty());
    }
}

// The trainer end to end on a small fixed data set: the held-out loss falls, the net it writes
// reads back and evaluates as the report says, and the same seed and threads give the same file.
TEST(Trainer, LowersTheHeldOutLossAndWritesANetThatLoads) {
    ScratchDir scratch("train");
    const std::string data = std::string(TARVOK_TEST_DATA) + "/nnue-normal.bin";
    const std::string command = quoted(tool_path("tarvok-train")) +
                                " -j 2 --hidden 32 --epochs 6 --batch 128 --validation 0.2 "
                                "--lr 0.005 --warmup 10 --quiet --seed 3 " +
                                quoted(data) + " -o ";
    int status = -1;
    const std::string out = output_of(command + quoted(scratch.file("a.nnue")), status);
    ASSERT_EQ(status, 0) << out;
    double before = 0, best = 1;
    int kept = 0;
    ASSERT_EQ(sscanf(out.substr(out.find("held-out loss before training: ")).c_str(),
                     "held-out loss before training: %lf", &before),
              1)
        << out;
    ASSERT_EQ(sscanf(out.substr(out.find("kept the net of epoch ")).c_str(),
                     "kept the net of epoch %d, held-out loss %lf", &kept, &best),
              2)
        << out;
    EXPECT_LT(best, before * 0.8) << out;
    EXPECT_GE(kept, 1);
    EXPECT_NE(out.find("positions: 2400 to train, 600 held out"), std::string::npos) << out;
    train::QuantNet net;
    std::string error;
    ASSERT_TRUE(train::read_net(scratch.file("a.nnue"), net, error)) << error;
    EXPECT_EQ(net.arch.hidden, 32);
    EXPECT_EQ(net.arch.activation, train::SCRELU);
    const std::string report = file_bytes(scratch.file("a.txt"));
    EXPECT_NE(report.find("quantisation check on 600 held-out positions"), std::string::npos)
        << report;
    EXPECT_NE(report.find("epoch 6: train loss"), std::string::npos) << report;

    // --eval gives the integer evaluation beside each record's FEN.
    const std::string evals =
        output_of(quoted(tool_path("tarvok-train")) + " --eval " + quoted(scratch.file("a.nnue")) +
                      " --check-positions 3 " + quoted(data),
                  status);
    EXPECT_EQ(status, 0);
    std::vector<Record> records;
    size_t tail = 0;
    ASSERT_TRUE(train::read_records(data, records, tail, error));
    std::string expected;
    for (int i = 0; i < 3; i++) {
        const Decoded d = train::decode(records[size_t(i)]);
        expected += train::fen_of(d) + "; " + std::to_string(net.evaluate(d)) + "\n";
    }
    EXPECT_EQ(evals, expected);

    output_of(command + quoted(scratch.file("b.nnue")), status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(file_bytes(scratch.file("a.nnue")), file_bytes(scratch.file("b.nnue")));

    // The other shapes: input buckets by the king's rank, factorised, mirrored, CReLU, three
    // output buckets, the last epochs through the quantisation, whose check then agrees to the
    // integer divisions.
    const std::string shaped =
        output_of(quoted(tool_path("tarvok-train")) +
                      " -j 3 --hidden 64 --epochs 3 --batch 128 --validation 0.2 --quiet "
                      "--input-buckets ranks --factorise --mirror --activation crelu "
                      "--output-buckets 3 --qat-epochs 1 " +
                      quoted(data) + " -o " + quoted(scratch.file("s.nnue")),
                  status);
    ASSERT_EQ(status, 0) << shaped;
    ASSERT_TRUE(train::read_net(scratch.file("s.nnue"), net, error)) << error;
    EXPECT_EQ(net.arch.input_buckets, 8);
    EXPECT_EQ(net.arch.bucket_map[63], 7);
    EXPECT_TRUE(net.arch.mirror);
    EXPECT_EQ(net.arch.activation, train::CRELU);
    EXPECT_EQ(net.arch.output_buckets, 3);
    double largest = 99;
    ASSERT_NE(shaped.find("largest "), std::string::npos) << shaped;
    sscanf(shaped.c_str() + shaped.find("largest "), "largest %lf", &largest);
    EXPECT_LE(largest, 1.0) << shaped;
    EXPECT_NE(file_bytes(scratch.file("s.txt")).find("mirror on, factorised yes"),
              std::string::npos);

    // Records of the other variant are refused.
    const std::string other = std::string(TARVOK_TEST_DATA) + "/nnue-knightmate.bin";
    const std::string refused =
        output_of(quoted(tool_path("tarvok-train")) + " --quiet " + quoted(other) + " -o " +
                      quoted(scratch.file("c.nnue")),
                  status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(refused.find("holds positions of the other variant"), std::string::npos) << refused;
}

// The engine searches with the net the trainer wrote, loaded through its setting: in a position
// with one legal move and no capture after it, a search of depth 1 scores the trainer's integer
// evaluation of the position after that move, from the other side.
TEST(Trainer, ItsNetIsTheEnginesEvaluation) {
    if (run_engine("uci\nquit\n").find("option name EvalFile ") == std::string::npos)
        GTEST_SKIP() << "the engine has no EvalFile setting";
    ScratchDir scratch("train-engine");
    const struct {
        const char* variant;
        const char* setting;
        const char* fen;
        const char* move;
        const char* after;
    } cases[] = {
        // The king's only square is a2; the pawns are blocked and nothing can capture.
        {"normal", "EvalFile", "1r6/8/8/4p1p1/4P1P1/2k5/8/K7 w - - 0 1", "a1a2",
         "1r6/8/8/4p1p1/4P1P1/2k5/K7/8 b - - 1 1"},
        // The royal piece jumps like a knight, and the rooks hold b3 and c2.
        {"knightmate", "EvalFileKnightmate", "1rr1k3/8/8/8/7p/8/7P/K7 w - - 0 1", "h2h3",
         "1rr1k3/8/8/8/7p/7P/8/K7 b - - 0 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant);
        const bool knightmate = std::string(c.variant) == "knightmate";
        const std::string net = scratch.file(std::string(c.variant) + ".nnue");
        int status = -1;
        const std::string trained =
            output_of(quoted(tool_path("tarvok-train")) + " -v " + c.variant +
                          " -j 2 --hidden 32 --epochs 8 --batch 64 --lr 0.01 --warmup 10 --quiet " +
                          quoted(std::string(TARVOK_TEST_DATA) + "/nnue-" + c.variant + ".bin") +
                          " -o " + quoted(net),
                      status);
        ASSERT_EQ(status, 0) << trained;
        train::QuantNet q;
        std::string error;
        ASSERT_TRUE(train::read_net(net, q, error)) << error;
        const int expected = -q.evaluate(position(c.after, 0, 1, knightmate));
        EXPECT_GT(std::abs(expected), 20);  // a net that says something

        const std::string answer =
            run_engine(std::string("uci\n") +
                       (knightmate ? "setoption name UCI_Variant value knightmate\n" : "") +
                       "setoption name Search value modern\nsetoption name Eval value net\n"
                       "setoption name " +
                       c.setting + " value " + net + "\nucinewgame\nposition fen " + c.fen +
                       "\ngo depth 1\nisready\nquit\n");
        // The engine names the net by the hash of its header (offset 112).
        const std::string bytes = file_bytes(net);
        uint64_t header_hash = 0;
        memcpy(&header_hash, bytes.data() + 112, sizeof header_hash);
        char hash[17];
        snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(header_hash));
        EXPECT_NE(answer.find(std::string(hash) + " (" + net + ")"), std::string::npos) << answer;
        const size_t info = answer.find("info depth 1 ");
        ASSERT_NE(info, std::string::npos) << answer;
        const size_t cp = answer.find(" score cp ", info);
        ASSERT_NE(cp, std::string::npos) << answer;
        EXPECT_EQ(atoi(answer.c_str() + cp + 10), expected) << answer;
        EXPECT_NE(answer.find(std::string("bestmove ") + c.move), std::string::npos) << answer;
    }
}

TEST(DataCheck, CountsTheRecordsAndNamesEachFault) {
    ScratchDir scratch("check");
    int status = -1;
    const std::string normal = std::string(TARVOK_TEST_DATA) + "/nnue-normal.bin";
    const std::string knightmate = std::string(TARVOK_TEST_DATA) + "/nnue-knightmate.bin";
    std::string out = output_of(
        quoted(tool_path("tarvok-train")) + " --check " + quoted(normal) + " " + quoted(knightmate),
        status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out,
              normal + ": 3000 records, every one a legal position\n" + knightmate +
                  ": 600 records, every one a legal position\n3600 records in all, 0 faulty\n");

    // A sound record, two faulty ones and half a record.
    std::string bytes;
    for (const char* fen : {"7k/8/8/8/8/8/8/K7 w - - 0 1", "8/8/8/8/8/8/8/Kk6 w - - 0 1",
                            "k7/8/8/8/8/8/8/K6r w - - 0 1"}) {
        const Record r = train::encode(position(fen));
        bytes.append(reinterpret_cast<const char*>(r.bytes), sizeof r.bytes);
    }
    bytes.append(16, '\0');
    const std::string file = scratch.write("s1-0.bin", bytes);
    out =
        output_of(quoted(tool_path("tarvok-train")) + " --check " + quoted(scratch.path()), status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, file +
                       ": 3 records, 2 faulty (the first is record 1); then 16 bytes of a partial "
                       "record\n  1: the side not to move is in check\n  1: the side to move is "
                       "in check\n3 records in all, 3 faulty\n");
    out = output_of(quoted(tool_path("tarvok-train")) + " --check " + quoted(scratch.file("none")),
                    status);
    EXPECT_EQ(status, 2);
    EXPECT_NE(out.find("none: no such file or folder"), std::string::npos) << out;
}

// The generator with a seed: the same files twice, a run resumed to more games equals one made
// at once, and every record reads back as a legal position (through its own --check).
TEST(Datagen, SeededRunsRepeatAndReadBackLegal) {
    if (!have_python()) GTEST_SKIP() << "python3 is not installed";
    ScratchDir scratch("datagen");
    for (const char* variant : {"normal", "knightmate"}) {
        SCOPED_TRACE(variant);
        const auto run = [&](const std::string& dir, int games) {
            int status = -1;
            const std::string out = output_of(
                "python3 " + quoted(SOURCE + "/tools/datagen.py") + " -e " + quoted(TARVOK_BINARY) +
                    " -v " + variant + " -o " + quoted(dir) +
                    " -j 2 --nodes 300 --max-plies 40 --seed 5 --games " + std::to_string(games),
                status);
            EXPECT_EQ(status, 0) << out;
        };
        const std::string a = scratch.file(std::string(variant) + "-a");
        const std::string b = scratch.file(std::string(variant) + "-b");
        const std::string c = scratch.file(std::string(variant) + "-c");
        run(a, 4);
        run(b, 4);
        run(c, 2);
        run(c, 4);
        for (const char* file : {"/s2-0.bin", "/s2-1.bin"}) {
            const std::string bytes = file_bytes(a + file);
            EXPECT_GT(bytes.size(), 0u);
            EXPECT_EQ(bytes.size() % 32, 0u);
            EXPECT_EQ(file_bytes(b + file), bytes);
            EXPECT_EQ(file_bytes(c + file), bytes);
        }
        int status = -1;
        const std::string out =
            output_of("python3 " + quoted(SOURCE + "/tools/datagen.py") + " -e " +
                          quoted(TARVOK_BINARY) + " --check " + quoted(a),
                      status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find(", 0 faulty"), std::string::npos) << out;
    }
    // A setting the engine refuses stops the run with the engine's reason, rather than let it
    // play on with what it had (a next generation's data made without its net).
    int status = -1;
    const std::string out = output_of(
        "python3 " + quoted(SOURCE + "/tools/datagen.py") + " -e " + quoted(TARVOK_BINARY) +
            " -o " + quoted(scratch.file("refused")) + " -j 1 --games 1 --setting Bogus=1",
        status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("stream 0: error: unknown setting \"Bogus\""), std::string::npos) << out;
}
