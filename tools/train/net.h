// Tarvok chess engine.
// The evaluation net as the trainer sees it: the architecture and its features, the float model,
// the quantised file (doc/nnue-data.md) and the integer evaluation the engine computes from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "train/data.h"

namespace train {

constexpr int FEATURES = 768;  // colour (own, other) x 6 types x 64 squares, per input bucket
constexpr int HEADER_BYTES = 128;
constexpr uint32_t FORMAT_VERSION = 1;

enum Activation : uint32_t { CRELU = 0, SCRELU = 1 };

struct Arch {
    uint32_t variant = 0;  // 0 normal, 1 knightmate
    int hidden = 256;
    int input_buckets = 1;
    int output_buckets = 8;
    Activation activation = SCRELU;
    int qa = 255;
    int qb = 64;
    int scale = 400;
    bool mirror = false;  // files mirrored when the perspective's own king is on files e..h
    uint8_t bucket_map[64] = {};
};

// The fault of an architecture (sizes out of range, a bucket map naming a bucket >= KB), or "".
std::string arch_fault(const Arch& a);

// The active feature indices of perspective c (0 White, 1 Black): one per piece, count returned.
int features(const Arch& a, const Decoded& d, int c, int* out);
// The output bucket by the number of pieces on the board.
int output_bucket(const Arch& a, int pieces);

// The float model the trainer trains.
struct FloatNet {
    Arch arch;
    std::vector<float> w;         // [KB * 768][H]
    std::vector<float> bias;      // [H]
    std::vector<float> out;       // [OB][2H]: the side to move's half first
    std::vector<float> out_bias;  // [OB]

    void allocate();
    // The evaluation in centipawns for the side to move.
    float evaluate(const Decoded& d) const;
};

// The quantised net, as the file holds it.
struct QuantNet {
    Arch arch;
    std::vector<int16_t> w;
    std::vector<int16_t> bias;
    std::vector<int16_t> out;
    std::vector<int32_t> out_bias;

    // The integer evaluation in centipawns for the side to move. overflow is set when an int32
    // sum of the engine's would have wrapped (the value returned is then the exact one).
    int evaluate(const Decoded& d, bool* overflow = nullptr) const;
};

QuantNet quantise(const FloatNet& f);

// FNV-1a 64 over bytes.
uint64_t fnv1a(const uint8_t* data, size_t size);

// The file's bytes: header then weights.
std::vector<uint8_t> net_bytes(const QuantNet& q);
bool write_net(const std::string& path, const QuantNet& q, std::string& error);
// read_net: the net of a file, or false with the reason (bad magic, version, architecture, size,
// hash); never reads past the end.
bool read_net(const std::string& path, QuantNet& q, std::string& error);
bool parse_net(const std::vector<uint8_t>& bytes, QuantNet& q, std::string& error);

}  // namespace train
