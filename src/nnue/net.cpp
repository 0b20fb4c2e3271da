// Tarvok chess engine.
// Net files: reading, checking and keeping the net in use.
#include "nnue/net.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "nnue/embedded.h"

namespace {

// Exactly eight characters with no terminator, so it is compared with memcmp and not as a string.
constexpr char MAGIC[8] = {'T', 'A', 'R', 'V', 'O', 'K', 'N', 'N'};
// Indexed by variant, so the order must follow 0 normal, 1 knightmate.
constexpr char VARIANT_NAMES[2][11] = {"normal", "knightmate"};

// Three slots of the largest size: one for each variant's net in use and one to read into, so
// that a file is read and checked whole before it replaces anything. Pages a smaller net never
// reaches are never touched.
constexpr int SLOTS = 3;
// Declared as int16_t so that weights can be used in place. The 128-byte header is a multiple of
// 64, so a slot's weights start on a 64-byte boundary as the slot does.
alignas(64) int16_t slot_data[SLOTS][NNUE_MAX_FILE_SIZE / 2];
Net slot_net[SLOTS];
// The slot of each variant's net, or -1 before its first use. A slot named here must not be
// written to, except by install while it puts a net in place.
int in_use[2] = {-1, -1};

unsigned char* slot_bytes(int slot) { return reinterpret_cast<unsigned char*>(slot_data[slot]); }

int free_slot() {
    for (int s = 0; s < SLOTS; s++) {
        // An entry of -1 matches no slot, so a variant without a net blocks nothing.
        if (s != in_use[0] && s != in_use[1]) return s;
    }
    return 0;  // unreachable: two variants hold at most two slots
}

uint32_t read_u32(const unsigned char* p) {
    // Built byte by byte, so the file is read as little-endian on any machine and p needs no
    // alignment. Each byte is widened first, as shifting a promoted p[3] by 24 could reach the
    // sign bit of int.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t read_u64(const unsigned char* p) {
    return uint64_t(read_u32(p)) | uint64_t(read_u32(p + 4)) << 32;
}

// The size a file of this architecture has.
std::size_t file_size(uint64_t h, uint64_t kb, uint64_t ob) {
    // Feature weights, feature biases and output weights take 2 bytes each, output biases 4. For h
    // 32, kb 1 and ob 1 that is 128 + 2 * (24576 + 32 + 64) + 4 = 49476. The arguments are 64-bit
    // so that the products do not wrap.
    return NNUE_HEADER_SIZE + 2 * (kb * NNUE_FEATURES * h + h + ob * 2 * h) + 4 * ob;
}

// Checks the size bytes at b as variant's net; false with the reason. Reads nothing at or past
// b + size, so that it can check a file in place or in the caller's memory.
bool check(const unsigned char* b, std::size_t size, int variant, char* reason, int reason_size) {
    const size_t rs = size_t(reason_size);
    // This comes before any byte is read: nnue_load reports a file that is too large as one byte
    // more than its buffer holds.
    if (size > NNUE_MAX_FILE_SIZE) {
        snprintf(reason, rs, "larger than any net (%zu bytes at most)", NNUE_MAX_FILE_SIZE);
        return false;
    }
    // All header fields lie within these 128 bytes, so after this test they can be read freely;
    // the weights may be touched only after the exact size test further down.
    if (size < std::size_t(NNUE_HEADER_SIZE)) {
        snprintf(reason, rs, "truncated: %zu bytes, less than the %d-byte header", size,
                 NNUE_HEADER_SIZE);
        return false;
    }
    if (memcmp(b, MAGIC, sizeof MAGIC) != 0) {
        snprintf(reason, rs, "bad magic word: not a Tarvok net file");
        return false;
    }
    const uint32_t version = read_u32(b + 8), file_variant = read_u32(b + 12);
    const uint32_t h = read_u32(b + 16), kb = read_u32(b + 20), ob = read_u32(b + 24);
    const uint32_t activation = read_u32(b + 28), qa = read_u32(b + 32), qb = read_u32(b + 36);
    const uint32_t scale = read_u32(b + 40), flags = read_u32(b + 44);
    if (version != uint32_t(NNUE_FORMAT_VERSION)) {
        snprintf(reason, rs, "format version %" PRIu32 ", this engine reads version %d", version,
                 NNUE_FORMAT_VERSION);
        return false;
    }
    if (file_variant > 1) {
        snprintf(reason, rs, "unknown variant %" PRIu32 " (0 normal, 1 knightmate)", file_variant);
        return false;
    }
    // The range test above must come first, since file_variant indexes VARIANT_NAMES in this
    // message.
    if (int(file_variant) != variant) {
        snprintf(reason, rs, "wrong variant: a %s net, not a %s one", VARIANT_NAMES[file_variant],
                 VARIANT_NAMES[variant]);
        return false;
    }
    // The step of 32 is what the AVX2 loops need, as they take 32 lanes at a time with no
    // remainder loop. The upper limit is the room in an accumulator.
    if (h < uint32_t(NNUE_HIDDEN_STEP) || h > uint32_t(NNUE_MAX_HIDDEN) ||
        h % NNUE_HIDDEN_STEP != 0) {
        snprintf(reason, rs, "architecture: hidden size %" PRIu32 ", not a multiple of %d up to %d",
                 h, NNUE_HIDDEN_STEP, NNUE_MAX_HIDDEN);
        return false;
    }
    if (kb < 1 || kb > uint32_t(NNUE_MAX_INPUT_BUCKETS)) {
        snprintf(reason, rs, "architecture: %" PRIu32 " input buckets, not 1 to %d", kb,
                 NNUE_MAX_INPUT_BUCKETS);
        return false;
    }
    if (ob < 1 || ob > uint32_t(NNUE_MAX_OUTPUT_BUCKETS)) {
        snprintf(reason, rs, "architecture: %" PRIu32 " output buckets, not 1 to %d", ob,
                 NNUE_MAX_OUTPUT_BUCKETS);
        return false;
    }
    if (activation != NNUE_CRELU && activation != NNUE_SCRELU) {
        snprintf(reason, rs, "architecture: activation %" PRIu32 ", not 0 (CReLU) or 1 (SCReLU)",
                 activation);
        return false;
    }
    // The limits let qa fit a 16-bit lane and rule out zero for all three values.
    if (qa < 1 || qa > 32767 || qb < 1 || qb > 32767 || scale < 1 || scale > 32767) {
        snprintf(reason, rs,
                 "architecture: QA %" PRIu32 ", QB %" PRIu32 ", SCALE %" PRIu32
                 ": each must be 1 to 32767",
                 qa, qb, scale);
        return false;
    }
    if ((flags & ~NNUE_FLAG_MIRROR) != 0) {
        snprintf(reason, rs, "architecture: unknown flags 0x%" PRIx32, flags);
        return false;
    }
    for (int s = 0; s < 64; s++) {
        // The map's values select one of the kb blocks of feature weights, so a larger one would
        // point past them.
        if (b[48 + s] >= kb) {
            snprintf(reason, rs,
                     "architecture: the bucket map sends square %d to bucket %d of %" PRIu32, s,
                     b[48 + s], kb);
            return false;
        }
    }
    for (int i = 120; i < NNUE_HEADER_SIZE; i++) {
        if (b[i] != 0) {
            snprintf(reason, rs, "header: the reserved bytes are not zero");
            return false;
        }
    }
    // Equality, not just enough bytes: install finds the output biases by counting back from the
    // end, which works only when nothing follows them. The bounds on h, kb and ob checked above
    // keep this product small.
    const std::size_t expected = file_size(h, kb, ob);
    if (size != expected) {
        snprintf(reason, rs,
                 "weight count: %zu bytes of weights, the architecture (H=%" PRIu32 ", %" PRIu32
                 " input buckets, %" PRIu32 " output buckets) needs %zu%s",
                 size - NNUE_HEADER_SIZE, h, kb, ob, expected - NNUE_HEADER_SIZE,
                 size < expected ? " (truncated)" : "");
        return false;
    }
    const uint64_t stated = read_u64(b + 112);
    // The hash covers the bytes after the header, as they stand in the file; install may swap
    // bytes later, so it must be taken before that.
    const uint64_t hash = nnue_hash(b + NNUE_HEADER_SIZE, size - NNUE_HEADER_SIZE);
    if (stated != hash) {
        snprintf(reason, rs,
                 "hash mismatch: the header says %016" PRIx64 ", the weights hash to %016" PRIx64
                 " (a damaged file)",
                 stated, hash);
        return false;
    }

    // The vector code multiplies a clipped unit by its output weight in 16 bits before squaring.
    if (activation == NNUE_SCRELU) {
        // The output weights follow the feature weights and the feature biases, 2 bytes each. They
        // are read as bytes because b may have any alignment and the machine any byte order.
        const unsigned char* output_weights =
            b + NNUE_HEADER_SIZE + 2 * (std::size_t(kb) * NNUE_FEATURES * h + h);
        for (uint32_t i = 0; i < ob * 2 * h; i++) {
            const unsigned char* w = output_weights + 2 * std::size_t(i);
            const int32_t o = int16_t(uint16_t(w[0] | w[1] << 8));
            // With QA 255 a weight of 128 passes (32640) and 129 does not (32895). The magnitude
            // is taken in 32 bits, so -32768 negates without overflow.
            if ((o < 0 ? -o : o) * int32_t(qa) > 32767) {
                snprintf(reason, rs,
                         "output weight %d of bucket %" PRIu32
                         " is %d: with SCReLU |O| * QA must "
                         "stay within 32767",
                         int(i % (2 * h)), i / (2 * h), int(o));
                return false;
            }
        }
    }
    return true;
}

// Makes the checked size bytes at b slot's net, named name, and the variant's net in use.
void install(int variant, int slot, const unsigned char* b, std::size_t size, const char* name) {
    // nnue_load has already read the file into this slot, so only bytes from elsewhere are copied.
    // Past this point b refers to the slot, as the net must not depend on the caller's memory.
    if (b != slot_bytes(slot)) memcpy(slot_bytes(slot), b, size);
    b = slot_bytes(slot);
    const uint32_t h = read_u32(b + 16), kb = read_u32(b + 20), ob = read_u32(b + 24);
    int16_t* weights = slot_data[slot] + NNUE_HEADER_SIZE / 2;
    // The number of 16-bit values, leaving out the header and the 32-bit output biases, which are
    // decoded separately.
    const std::size_t count = (size - NNUE_HEADER_SIZE - 4 * std::size_t(ob)) / 2;
    // The file is little-endian; a big-endian machine swaps each weight in place once, so the
    // kernels can read them directly.
    if constexpr (std::endian::native == std::endian::big) {
        for (std::size_t i = 0; i < count; i++) {
            weights[i] = int16_t(uint16_t(uint16_t(weights[i]) >> 8 | uint16_t(weights[i]) << 8));
        }
    }
    Net& net = slot_net[slot];
    net.variant = variant;
    net.hidden = int(h);
    net.input_buckets = int(kb);
    net.output_buckets = int(ob);
    net.activation = read_u32(b + 28);
    net.qa = int32_t(read_u32(b + 32));
    net.qb = int32_t(read_u32(b + 36));
    net.scale = int32_t(read_u32(b + 40));
    net.flags = read_u32(b + 44);
    memcpy(net.bucket_map, b + 48, 64);
    net.hash = read_u64(b + 112);  // checked against the weights
    // These three pointers follow the order of the file: kb * 768 * h feature weights, h biases,
    // then 2 * h output weights for each output bucket.
    net.feature_weights = weights;
    net.feature_bias = weights + std::size_t(kb) * NNUE_FEATURES * h;
    net.output_weights = net.feature_bias + h;
    const unsigned char* output_bias = b + size - 4 * std::size_t(ob);
    for (std::size_t i = 0; i < ob; i++) {
        // Copied out through read_u32, which takes care of byte order for these 32-bit values.
        net.output_bias[i] = int32_t(read_u32(output_bias + 4 * i));
    }
    // The callers have checked the name's length, so it is not cut short here.
    snprintf(net.source, NNUE_SOURCE_SIZE, "%s", name);
    // Last, so that the slot is named as in use only once its net is complete. The slot the
    // variant held before becomes free, and a later load may overwrite it.
    in_use[variant] = slot;
}

// The file at path for reading, or nullptr with the reason. Only a regular file: opening a FIFO
// does not wait for a writer, and a device or directory is refused.
FILE* open_regular(const char* path, char* reason, size_t size) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        snprintf(reason, size, "cannot open it: %s", strerror(errno));
        return nullptr;
    }
    struct stat st;
    // The test is made on the open descriptor and not on the path, so it describes the very file
    // that will be read.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        snprintf(reason, size, "not a regular file");
        close(fd);
        return nullptr;
    }
    // Non-blocking mode was wanted only for the open; the reads that follow use the normal mode.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* f = fdopen(fd, "rb");
    if (f == nullptr) {
        // The message is made before close, which could change errno. Once fdopen succeeds, the
        // stream owns fd and fclose closes it.
        snprintf(reason, size, "cannot open it: %s", strerror(errno));
        close(fd);
    }
    return f;
}

// The variant's net in use stays: error says which file was refused, why, and what stays.
bool refuse(int variant, const char* name, const char* reason, char* error) {
    // Needs a net in use for the variant, or the index would be -1; both load functions call
    // nnue_net first for this reason.
    const Net& old = slot_net[in_use[variant]];
    // The name and the old source are cut to 300 characters each so that the message, reason
    // included, fits in NNUE_ERROR_SIZE.
    snprintf(error, NNUE_ERROR_SIZE,
             "net file \"%.300s\" refused: %s; the %s net stays %016" PRIx64 " (%.300s)", name,
             reason, VARIANT_NAMES[variant], old.hash, old.source);
    return false;
}

bool name_fits(const char* name, char* reason, size_t size) {
    // A strict comparison, leaving one byte for the terminator: 511 characters fit and 512 do not.
    if (strlen(name) < std::size_t(NNUE_SOURCE_SIZE)) return true;
    snprintf(reason, size, "the name is longer than %d characters", NNUE_SOURCE_SIZE - 1);
    return false;
}

void use_built_in(int variant) {
    const unsigned char* bytes = variant == 0 ? embedded_net_normal : embedded_net_knightmate;
    const std::size_t size = variant == 0 ? embedded_net_normal_size : embedded_net_knightmate_size;
    char reason[NNUE_ERROR_SIZE];
    // The embedded bytes go through the same check as a file and are then copied to a slot, so a
    // built-in net is used in just the same way as a loaded one.
    if (check(bytes, size, variant, reason, sizeof reason)) {
        install(variant, free_slot(), bytes, size, NNUE_BUILT_IN);
        return;
    }
    // The build embeds nets/; a net there that does not check is a broken build.
    fprintf(stderr, "tarvok: the built-in %s net is broken: %s\n", VARIANT_NAMES[variant], reason);
    abort();
}

}  // namespace

uint64_t nnue_hash(const unsigned char* bytes, std::size_t size) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < size; i++) {
        // FNV-1a mixes the byte in before multiplying; the other order would give a different
        // hash. The multiplication wraps modulo 2^64.
        h ^= bytes[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

const Net& nnue_net(int variant) {
    // The built-in net is installed on first use. The returned reference names a slot and not a
    // variant, so it should be fetched again after a load.
    if (in_use[variant] < 0) use_built_in(variant);
    return slot_net[in_use[variant]];
}

bool nnue_load(int variant, const char* path, char* error) {
    nnue_net(variant);
    // The setting's value is compared before any file is opened, so a file of exactly this name
    // has to be given with a directory, as in ./built-in.
    if (strcmp(path, NNUE_BUILT_IN) == 0) {
        if (strcmp(nnue_net(variant).source, NNUE_BUILT_IN) != 0) {
            // Gives up the current slot first, so free_slot may hand it out again. Nothing is
            // lost, as the built-in net is copied from the program's own bytes.
            in_use[variant] = -1;
            use_built_in(variant);
        }
        return true;
    }
    char reason[256];
    if (!name_fits(path, reason, sizeof reason)) return refuse(variant, path, reason, error);
    FILE* f = open_regular(path, reason, sizeof reason);
    if (f == nullptr) return refuse(variant, path, reason, error);
    // Read into the slot it is to occupy; one byte more than the largest net tells a file too
    // large from one that fits.
    const int slot = free_slot();
    unsigned char* bytes = slot_bytes(slot);
    std::size_t size = 0;
    // fread may return less than asked for, so it is repeated until it returns 0 or the buffer is
    // full. The size left to ask for is never 0 here, because reaching the maximum leaves the
    // loop.
    while (size <= NNUE_MAX_FILE_SIZE) {
        const std::size_t n = fread(bytes + size, 1, NNUE_MAX_FILE_SIZE - size, f);
        if (n == 0) break;
        size += n;
        if (size == NNUE_MAX_FILE_SIZE) {
            unsigned char extra;
            // The extra byte goes to a local variable, as the slot has no room for it; only the
            // count grows, and check then refuses the size.
            if (fread(&extra, 1, 1, f) == 1) size++;
            break;
        }
    }
    const bool failed = ferror(f) != 0;
    // errno is turned into text before fclose, which could change it.
    if (failed) snprintf(reason, sizeof reason, "cannot read it: %s", strerror(errno));
    fclose(f);
    // After a failed read check is skipped, so reason keeps the read error. On refusal the slot
    // holds leftover bytes, but in_use never named it and the old net is untouched.
    if (failed || !check(bytes, size, variant, reason, sizeof reason)) {
        return refuse(variant, path, reason, error);
    }
    install(variant, slot, bytes, size, path);
    return true;
}

bool nnue_load_bytes(int variant, const unsigned char* bytes, std::size_t size, const char* name,
                     char* error) {
    nnue_net(variant);
    char reason[256];
    // The name is tested first, and check does not run if it is too long, so reason holds the
    // first failure.
    if (!name_fits(name, reason, sizeof reason) ||
        !check(bytes, size, variant, reason, sizeof reason)) {
        return refuse(variant, name, reason, error);
    }
    install(variant, free_slot(), bytes, size, name);
    return true;
}

const char* nnue_describe(int variant, char* text, int size) {
    const Net& net = nnue_net(variant);
    snprintf(text, size_t(size), "%016" PRIx64 " (%s)", net.hash, net.source);
    return text;
}

void nnue_reset() {
    for (int v = 0; v < 2; v++) {
        // A variant already on its built-in net is left alone, which saves checking and copying it
        // again; one that has no net yet gets it now.
        if (in_use[v] < 0 || strcmp(slot_net[in_use[v]].source, NNUE_BUILT_IN) != 0) {
            in_use[v] = -1;
            use_built_in(v);
        }
    }
}
