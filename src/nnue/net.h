// Tarvok chess engine.
// The evaluation nets: their file format (doc/nnue.md), reading and checking a file, and the net
// in use for each variant (the built-in one until a file is loaded).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int NNUE_FORMAT_VERSION = 1;
constexpr int NNUE_HEADER_SIZE = 128;
constexpr int NNUE_FEATURES = 768;  // 2 colours x 6 piece types x 64 squares, per input bucket
constexpr int NNUE_MAX_HIDDEN = 1024;
constexpr int NNUE_HIDDEN_STEP = 32;
constexpr int NNUE_MAX_INPUT_BUCKETS = 32;
constexpr int NNUE_MAX_OUTPUT_BUCKETS = 16;
constexpr uint32_t NNUE_CRELU = 0;
constexpr uint32_t NNUE_SCRELU = 1;
constexpr uint32_t NNUE_FLAG_MIRROR = 1;  // mirror files when the perspective's king is on e..h

// The largest file the format allows.
constexpr std::size_t NNUE_MAX_FILE_SIZE =
    NNUE_HEADER_SIZE +
    2 * (std::size_t(NNUE_MAX_INPUT_BUCKETS) * NNUE_FEATURES * NNUE_MAX_HIDDEN + NNUE_MAX_HIDDEN +
         std::size_t(NNUE_MAX_OUTPUT_BUCKETS) * 2 * NNUE_MAX_HIDDEN) +
    4 * std::size_t(NNUE_MAX_OUTPUT_BUCKETS);

constexpr int NNUE_SOURCE_SIZE = 512;  // the longest file name kept, with its terminator
constexpr int NNUE_ERROR_SIZE = 960;   // holds every message nnue_load writes
constexpr const char* NNUE_BUILT_IN = "built-in";  // the setting's value for the built-in net

// A checked net, ready to evaluate with. The weights point into its slot's storage: the file's
// bytes from its header on, in room for NNUE_MAX_FILE_SIZE.
struct Net {
    int variant;         // 0 normal, 1 Knightmate
    int hidden;          // H, units per perspective
    int input_buckets;   // KB
    int output_buckets;  // OB
    uint32_t activation;
    int32_t qa, qb, scale;
    uint32_t flags;
    uint8_t bucket_map[64];  // own king's square (rank * 8 + file, flipped and mirrored) -> bucket
    uint64_t hash;
    const int16_t* feature_weights;  // [KB][768][H]
    const int16_t* feature_bias;     // [H]
    const int16_t* output_weights;   // [OB][2H]: the side to move's H, then the other side's
    int32_t output_bias[NNUE_MAX_OUTPUT_BUCKETS];
    char source[NNUE_SOURCE_SIZE];  // NNUE_BUILT_IN or the file it was read from
};

// nnue_hash: FNV-1a 64 of size bytes, as the header's hash of the weights.
uint64_t nnue_hash(const unsigned char* bytes, std::size_t size);

// nnue_net: the net in use for the variant (0 normal, 1 Knightmate).
const Net& nnue_net(int variant);

// nnue_load: makes the net of the file at path (or the built-in one, for NNUE_BUILT_IN) the
// variant's net in use. A file that is missing, unreadable, truncated or wrong changes nothing
// and gets false, with a message naming the file and why in error (NNUE_ERROR_SIZE bytes).
bool nnue_load(int variant, const char* path, char* error);

// nnue_load_bytes: nnue_load of a file's size bytes already in memory, with name standing for the
// file in the net's source and in error; reads nothing past bytes + size. nnue_load reads the
// file and checks it as this does.
bool nnue_load_bytes(int variant, const unsigned char* bytes, std::size_t size, const char* name,
                     char* error);

// nnue_describe: "HASH (SOURCE)" of the variant's net in use, as --version and UCI name it.
const char* nnue_describe(int variant, char* text, int size);

// nnue_reset: the built-in nets in use, as the program starts.
void nnue_reset();
