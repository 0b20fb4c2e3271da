// Tarvok chess engine.
// The net's features, float and integer evaluations and file format.
#include "train/net.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

namespace train {

// An empty string means the architecture is usable. parse_net relies on these limits before it
// works out sizes from the fields.
std::string arch_fault(const Arch& a) {
    if (a.variant > 1) return "variant is not 0 or 1";
    if (a.hidden < 32 || a.hidden > 1024 || a.hidden % 32 != 0)
        return "hidden size is not a multiple of 32 from 32 to 1024";
    if (a.input_buckets < 1 || a.input_buckets > 32) return "input buckets are not 1 to 32";
    if (a.output_buckets < 1 || a.output_buckets > 16) return "output buckets are not 1 to 16";
    if (a.activation != CRELU && a.activation != SCRELU) return "unknown activation";
    // The engine's range: each fits a 16-bit multiplier.
    for (const int q : {a.qa, a.qb, a.scale}) {
        if (q < 1 || q > 32767) return "QA, QB or SCALE is not 1 to 32767";
    }
    // All 64 entries are checked, so whichever square the king stands on, features picks a bucket
    // that has weights.
    for (int s = 0; s < 64; s++) {
        if (a.bucket_map[s] >= a.input_buckets) return "the bucket map names a bucket >= KB";
    }
    return "";
}

// Writes one input index per piece, as seen by side c (0 White, 1 Black), and returns how many.
// The caller's array must hold d.count entries, at most 32 for a decoded record.
int features(const Arch& a, const Decoded& d, int c, int* out) {
    // XOR with 56 turns the board upside down, so Black sees its own first rank at the bottom: e8
    // (60) becomes e1 (4).
    const int flip = c == 1 ? 56 : 0;
    int king = 0;
    for (int i = 0; i < d.count; i++) {
        if (d.code[i] == 8 * c + 5) king = d.square[i] ^ flip;
    }
    int mirror = 0;
    // With mirroring on, a king on files e to h is reflected to d to a (4 ^ 7 = 3). Every piece
    // must get the same reflection below, or king and pieces would be on different boards.
    if (a.mirror && king % 8 >= 4) {
        mirror = 7;
        king ^= 7;
    }
    const int base = a.bucket_map[king] * FEATURES;
    for (int i = 0; i < d.count; i++) {
        const int colour = d.code[i] >> 3, type = d.code[i] & 7;
        const int rel = colour == c ? 0 : 1;
        // Own pieces take the first six planes of 64 squares and the opponent's the next six. For
        // Black with a mirrored king, its knight on g8 goes 62 ^ 56 = 6, then 6 ^ 7 = 1, and gives
        // 64 + 1 = 65 above the bucket's base.
        out[i] = base + (rel * 6 + type) * 64 + (d.square[i] ^ flip ^ mirror);
    }
    return d.count;
}

int output_bucket(const Arch& a, int pieces) {
    // The division rounds up so that 2 to 32 pieces fit in the buckets. With 8 buckets each spans
    // 4 counts: 2 to 5 pieces use bucket 0 and 30 to 32 use bucket 7.
    const int per = (32 + a.output_buckets - 1) / a.output_buckets;
    return std::min(a.output_buckets - 1, (pieces - 2) / per);
}

// The sizes come from arch, so it must be set first. Each output bucket has 2 * h weights, one
// half for each side's accumulator.
void FloatNet::allocate() {
    const auto h = size_t(arch.hidden);
    w.assign(size_t(arch.input_buckets) * FEATURES * h, 0.0f);
    bias.assign(h, 0.0f);
    out.assign(size_t(arch.output_buckets) * 2 * h, 0.0f);
    out_bias.assign(size_t(arch.output_buckets), 0.0f);
}

namespace {

float activate(float x, Activation a) {
    const float v = std::clamp(x, 0.0f, 1.0f);
    return a == SCRELU ? v * v : v;
}

}  // namespace

float FloatNet::evaluate(const Decoded& d) const {
    const int h = arch.hidden;
    // Each side's accumulator starts as the bias and gains one row of h weights for every piece on
    // the board.
    std::vector<float> acc[2] = {bias, bias};
    int index[32];
    for (int c = 0; c < 2; c++) {
        const int n = features(arch, d, c, index);
        for (int k = 0; k < n; k++) {
            const float* row = &w[size_t(index[k]) * size_t(h)];
            for (int i = 0; i < h; i++) acc[c][size_t(i)] += row[i];
        }
    }
    const int us = d.black_to_move ? 1 : 0;
    const float* o = &out[size_t(output_bucket(arch, d.count)) * 2 * size_t(h)];
    double sum = out_bias[size_t(output_bucket(arch, d.count))];
    for (int i = 0; i < h; i++) {
        // The side to move always meets the first h output weights and its opponent the second h,
        // whatever their colours. QuantNet::evaluate keeps the same order.
        sum += double(activate(acc[us][size_t(i)], arch.activation) * o[i]);
        sum += double(activate(acc[1 - us][size_t(i)], arch.activation) * o[h + i]);
    }
    return float(sum * arch.scale);
}

// The integer counterpart of FloatNet::evaluate: accumulators are in units of 1/qa, output weights
// in 1/qb and the output bias in 1/(qa * qb).
int QuantNet::evaluate(const Decoded& d, bool* overflow) const {
    const int h = arch.hidden;
    // int16 as the engine adds them; the trainer's clipping keeps the sums in range.
    std::vector<int16_t> acc[2] = {bias, bias};
    int index[32];
    for (int c = 0; c < 2; c++) {
        const int n = features(arch, d, c, index);
        for (int k = 0; k < n; k++) {
            const int16_t* row = &w[size_t(index[k]) * size_t(h)];
            for (int i = 0; i < h; i++) acc[c][size_t(i)] = int16_t(acc[c][size_t(i)] + row[i]);
        }
    }
    const int us = d.black_to_move ? 1 : 0;
    const int ob = output_bucket(arch, d.count);
    const int16_t* o = &out[size_t(ob) * 2 * size_t(h)];
    int64_t sum = 0;
    for (int half = 0; half < 2; half++) {
        const std::vector<int16_t>& a = acc[half == 0 ? us : 1 - us];
        for (int i = 0; i < h; i++) {
            // In these units qa stands for 1.0, so this is the float version's clamp to 0 and 1.
            const int v = std::clamp(int(a[size_t(i)]), 0, arch.qa);
            const int weight = o[half * h + i];
            // The first product fits in an int, as v is at most 32767 and the weight is 16 bits
            // wide; only the second factor v needs 64 bits.
            sum += arch.activation == SCRELU ? int64_t(v * weight) * v : int64_t(v * weight);
        }
    }
    // Reports whether the raw sum would leave 32 bits, before the bias is added. The result itself
    // is still worked out from the 64-bit sum.
    if (overflow != nullptr)
        *overflow =
            sum > std::numeric_limits<int32_t>::max() || sum < std::numeric_limits<int32_t>::min();
    // Squaring leaves one factor qa too many, which is divided out before the bias is added. With
    // qa 255 and qb 64, one full input at weight 64 sums to 4161600, then 16320, and 16320 * scale
    // / 16320 gives scale, as the float net does for 1.0 times 1.0.
    const int64_t inner = (arch.activation == SCRELU ? sum / arch.qa : sum) + out_bias[size_t(ob)];
    return int(inner * arch.scale / (int64_t(arch.qa) * arch.qb));
}

QuantNet quantise(const FloatNet& f) {
    QuantNet q{f.arch, std::vector<int16_t>(f.w.size()), std::vector<int16_t>(f.bias.size()),
               std::vector<int16_t>(f.out.size()), std::vector<int32_t>(f.out_bias.size())};
    const auto to16 = [](float x, int factor) {
        // Rounds to nearest with halves away from zero, so 0.5 at factor 255 is 127.5 and becomes
        // 128. Values beyond 16 bits are held at plus or minus 32767 instead of wrapping.
        const long v = std::lround(double(x) * factor);
        return int16_t(std::clamp(v, -32767L, 32767L));
    };
    for (size_t i = 0; i < f.w.size(); i++) q.w[i] = to16(f.w[i], f.arch.qa);
    for (size_t i = 0; i < f.bias.size(); i++) q.bias[i] = to16(f.bias[i], f.arch.qa);
    for (size_t i = 0; i < f.out.size(); i++) q.out[i] = to16(f.out[i], f.arch.qb);
    // The output bias is added to products of an accumulator and a weight, so it takes both
    // factors and needs 32 bits.
    for (size_t i = 0; i < f.out_bias.size(); i++)
        q.out_bias[i] = int32_t(std::lround(double(f.out_bias[i]) * f.arch.qa * f.arch.qb));
    return q;
}

uint64_t fnv1a(const uint8_t* data, size_t size) {
    uint64_t h = 0xcbf29ce484222325ULL;
    for (size_t i = 0; i < size; i++) {
        // The XOR comes before the multiplication, which is what makes this FNV-1a and not FNV-1;
        // swapping them would change every hash and refuse existing files. The multiplication
        // wraps modulo 2^64 by design.
        h ^= data[i];
        h *= 0x100000001b3ULL;
    }
    return h;
}

namespace {

// Values go out in the machine's own byte order, and read_at takes them back the same way.
template <typename T>
void append(std::vector<uint8_t>& bytes, T value) {
    uint8_t raw[sizeof value];
    memcpy(raw, &value, sizeof value);
    bytes.insert(bytes.end(), raw, raw + sizeof value);
}

template <typename T>
void append_all(std::vector<uint8_t>& bytes, const std::vector<T>& values) {
    for (const T v : values) append(bytes, v);
}

template <typename T>
T read_at(const std::vector<uint8_t>& bytes, size_t offset) {
    T value;
    memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// Two bytes for each input weight, bias and output weight, four for each output bias. It must
// agree with what net_bytes appends and parse_net takes.
size_t weight_bytes(const Arch& a) {
    const auto h = size_t(a.hidden);
    return 2 * (size_t(a.input_buckets) * FEATURES * h + h + size_t(a.output_buckets) * 2 * h) +
           4 * size_t(a.output_buckets);
}

}  // namespace

// The header holds the magic word at 0, ten 32-bit words at 8, the bucket map at 48 and the hash
// at 112; each part starts where the last one ends (8 + 40 = 48, 48 + 64 = 112). The weights
// follow from HEADER_BYTES on.
std::vector<uint8_t> net_bytes(const QuantNet& q) {
    std::vector<uint8_t> weights;
    weights.reserve(weight_bytes(q.arch));
    append_all(weights, q.w);
    append_all(weights, q.bias);
    append_all(weights, q.out);
    append_all(weights, q.out_bias);
    std::vector<uint8_t> bytes(HEADER_BYTES + weights.size(), 0);
    memcpy(bytes.data(), "TARVOKNN", 8);
    const Arch& a = q.arch;
    const uint32_t words[10] = {FORMAT_VERSION,
                                a.variant,
                                uint32_t(a.hidden),
                                uint32_t(a.input_buckets),
                                uint32_t(a.output_buckets),
                                uint32_t(a.activation),
                                uint32_t(a.qa),
                                uint32_t(a.qb),
                                uint32_t(a.scale),
                                a.mirror ? 1u : 0u};
    memcpy(bytes.data() + 8, words, sizeof words);
    memcpy(bytes.data() + 48, a.bucket_map, 64);
    // The hash covers the weights alone, so a changed header field does not show in it.
    const uint64_t hash = fnv1a(weights.data(), weights.size());
    memcpy(bytes.data() + 112, &hash, sizeof hash);
    if (!weights.empty()) memcpy(bytes.data() + HEADER_BYTES, weights.data(), weights.size());
    return bytes;
}

bool write_net(const std::string& path, const QuantNet& q, std::string& error) {
    const std::vector<uint8_t> bytes = net_bytes(q);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    file.close();
    // Tested after the close, since buffered bytes may fail only when they are flushed. A file
    // that could not be opened ends up here too.
    if (!file) {
        error = path + ": cannot be written";
        return false;
    }
    return true;
}

// The file is judged in full before q is touched, so a refused file leaves the caller's net as it
// was.
bool parse_net(const std::vector<uint8_t>& bytes, QuantNet& q, std::string& error) {
    if (bytes.size() < HEADER_BYTES) {
        error = "shorter than the header";
        return false;
    }
    if (memcmp(bytes.data(), "TARVOKNN", 8) != 0) {
        error = "bad magic word";
        return false;
    }
    uint32_t words[10];
    memcpy(words, bytes.data() + 8, sizeof words);
    if (words[0] != FORMAT_VERSION) {
        error = "format version " + std::to_string(words[0]) + ", not 1";
        return false;
    }
    Arch a;
    a.variant = words[1];
    // Range checks before any conversion, so that a huge word cannot wrap into range.
    for (int k = 2; k <= 8; k++) {
        if (words[k] > 65535) {
            error = "bad architecture: a field out of range";
            return false;
        }
    }
    a.hidden = int(words[2]);
    a.input_buckets = int(words[3]);
    a.output_buckets = int(words[4]);
    a.activation = Activation(words[5]);
    a.qa = int(words[6]);
    a.qb = int(words[7]);
    a.scale = int(words[8]);
    if (words[9] > 1) {
        error = "bad architecture: unknown flags";
        return false;
    }
    a.mirror = words[9] == 1;
    memcpy(a.bucket_map, bytes.data() + 48, 64);
    // The activation was cast from a raw word and may be no known value until this check has
    // passed.
    const std::string fault = arch_fault(a);
    if (!fault.empty()) {
        error = "bad architecture: " + fault;
        return false;
    }
    // The size must match exactly, so both a cut-off file and extra bytes at the end are refused.
    // This also keeps the reads below inside the buffer.
    if (bytes.size() - HEADER_BYTES != weight_bytes(a)) {
        error = "weight bytes " + std::to_string(bytes.size() - HEADER_BYTES) +
                ", the architecture needs " + std::to_string(weight_bytes(a));
        return false;
    }
    const uint64_t hash = read_at<uint64_t>(bytes, 112);
    if (fnv1a(bytes.data() + HEADER_BYTES, bytes.size() - HEADER_BYTES) != hash) {
        error = "the weights do not match the header's hash";
        return false;
    }
    q.arch = a;
    const auto h = size_t(a.hidden);
    size_t at = HEADER_BYTES;
    // The lambda moves the shared offset on by two bytes a value, so the calls must follow the
    // order in which net_bytes wrote the arrays.
    const auto take16 = [&](std::vector<int16_t>& v, size_t n) {
        v.resize(n);
        for (size_t i = 0; i < n; i++, at += 2) v[i] = read_at<int16_t>(bytes, at);
    };
    take16(q.w, size_t(a.input_buckets) * FEATURES * h);
    take16(q.bias, h);
    take16(q.out, size_t(a.output_buckets) * 2 * h);
    q.out_bias.resize(size_t(a.output_buckets));
    for (size_t i = 0; i < q.out_bias.size(); i++, at += 4)
        q.out_bias[i] = read_at<int32_t>(bytes, at);
    return true;
}

bool read_net(const std::string& path, QuantNet& q, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = path + ": cannot be opened";
        return false;
    }
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
    if (!parse_net(bytes, q, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace train
