// Tarvok chess engine.
// The net's inner loops: plain and AVX2.
#include "nnue/kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// The AVX2 functions below carry a target attribute of their own, so the rest of the program can
// be built for a processor without AVX2. This macro only says that their code exists; whether it
// runs is decided by use_avx2 at run time.
#define TARVOK_NNUE_AVX2 1
#else
#define TARVOK_NNUE_AVX2 0
#endif

namespace {

// ---------------------------------------------------------------------------------------------
// Plain code: 16-bit lanes that wrap, a 32-bit sum that wraps (kept unsigned, where wrapping is
// defined).

void refresh_plain(int16_t* dst, const int16_t* bias, const int16_t* const* rows, int count,
                   int h) {
    // With count 0 the result is the bias alone, the accumulator of an empty set of features.
    for (int i = 0; i < h; i++) dst[i] = bias[i];
    for (int r = 0; r < count; r++) {
        const int16_t* row = rows[r];
        for (int i = 0; i < h; i++) dst[i] = int16_t(dst[i] + row[i]);
    }
}

// The counts are template arguments so that the inner loops have constant bounds and can be
// unrolled. The sum is taken in int and cut to 16 bits once at the end, which gives the same lane
// as wrapping after each step: 32767 + 1 - 1 is 32767 either way.
template <int ADDS, int SUBS>
void update_plain_fixed(int16_t* dst, const int16_t* src, const int16_t* const* add,
                        const int16_t* const* sub, int h) {
    for (int i = 0; i < h; i++) {
        int v = src[i];
        for (int a = 0; a < ADDS; a++) v += add[a][i];
        for (int s = 0; s < SUBS; s++) v -= sub[s][i];
        dst[i] = int16_t(v);
    }
}

// Each lane is read from src before it is written to dst, so the two may be the same array, but
// dst must not overlap a row still to be read.
void update_plain(int16_t* dst, const int16_t* src, const int16_t* const* add, int adds,
                  const int16_t* const* sub, int subs, int h) {
    // The usual shapes of a chess move: one piece leaves a square and appears on another (1, 1), a
    // capture also removes the victim (1, 2), and castling moves two pieces (2, 2). Other counts
    // take the general loop below, with the same result.
    if (adds == 1 && subs == 1) return update_plain_fixed<1, 1>(dst, src, add, sub, h);
    if (adds == 1 && subs == 2) return update_plain_fixed<1, 2>(dst, src, add, sub, h);
    if (adds == 2 && subs == 2) return update_plain_fixed<2, 2>(dst, src, add, sub, h);
    for (int i = 0; i < h; i++) {
        int v = src[i];
        for (int a = 0; a < adds; a++) v += add[a][i];
        for (int s = 0; s < subs; s++) v -= sub[s][i];
        dst[i] = int16_t(v);
    }
}

// Both perspectives share the counts, but each has its own row pointers, since the same piece on
// the same square can select different weights for each side.
void update_both_plain(int16_t* const dst[2], const int16_t* const src[2],
                       const int16_t* const add[2][4], int adds, const int16_t* const sub[2][4],
                       int subs, int h) {
    for (int c = 0; c < 2; c++) update_plain(dst[c], src[c], add[c], adds, sub[c], subs, h);
}

// The lower bound is tested first; with qa 255, -5 becomes 0, 300 becomes 255 and 100 stays.
inline int clipped(int x, int32_t qa) { return x < 0 ? 0 : x > qa ? qa : x; }

int32_t output_plain(const int16_t* us, const int16_t* them, const int16_t* weights, int h,
                     int32_t qa, bool screlu) {
    uint32_t sum = 0;
    for (int side = 0; side < 2; side++) {
        const int16_t* acc = side == 0 ? us : them;
        // The first h weights belong to us and the next h to them, so swapping the two
        // accumulators changes the score.
        const int16_t* w = side == 0 ? weights : weights + h;
        if (screlu) {
            for (int i = 0; i < h; i++) {
                const int v = clipped(acc[i], qa);
                // The product is taken in int and only then made unsigned. It fits because the net
                // check keeps |w| * qa within 32767 for this activation, so v * w * v is at most
                // 32767 * 32767 in size.
                sum += uint32_t(v * w[i] * v);
            }
        } else {
            for (int i = 0; i < h; i++) sum += uint32_t(clipped(acc[i], qa) * w[i]);
        }
    }
    return int32_t(sum);
}

// ---------------------------------------------------------------------------------------------
// AVX2: sixteen lanes a register.

#if TARVOK_NNUE_AVX2

__attribute__((target("avx2"))) inline __m256i load(const int16_t* p) {
    // The unaligned forms put no alignment demand on the caller's pointers.
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target("avx2"))) inline void store(int16_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

__attribute__((target("avx2"))) void refresh_avx2(int16_t* dst, const int16_t* bias,
                                                  const int16_t* const* rows, int count, int h) {
    // Eight registers (128 lanes) at a time over every row, then the next 128.
    constexpr int BLOCK = 128;
    for (int base = 0; base < h; base += BLOCK) {
        const int lanes = h - base < BLOCK ? h - base : BLOCK;
        // The last block may be short: with h 160 the first pass uses 8 registers and the second
        // 32 / 16 = 2. An h that is not a multiple of 16 would leave its last lanes unwritten.
        const int regs = lanes / 16;
        __m256i r[8];
        for (int k = 0, at = base; k < regs; k++, at += 16) r[k] = load(bias + at);
        for (int row = 0; row < count; row++) {
            for (int k = 0, at = base; k < regs; k++, at += 16) {
                r[k] = _mm256_add_epi16(r[k], load(rows[row] + at));
            }
        }
        // Stored only after all rows are added, so the running sums stay in registers instead of
        // going through dst once per row.
        for (int k = 0, at = base; k < regs; k++, at += 16) store(dst + at, r[k]);
    }
}

template <int ADDS, int SUBS>
__attribute__((target("avx2"))) void update_avx2_fixed(int16_t* dst, const int16_t* src,
                                                       const int16_t* const* add,
                                                       const int16_t* const* sub, int h) {
    for (int i = 0; i < h; i += 16) {
        __m256i v = load(src + i);
        for (int a = 0; a < ADDS; a++) v = _mm256_add_epi16(v, load(add[a] + i));
        for (int s = 0; s < SUBS; s++) v = _mm256_sub_epi16(v, load(sub[s] + i));
        store(dst + i, v);
    }
}

__attribute__((target("avx2"))) void update_avx2(int16_t* dst, const int16_t* src,
                                                 const int16_t* const* add, int adds,
                                                 const int16_t* const* sub, int subs, int h) {
    // Same choice of shapes as update_plain, so that the common moves avoid loops with variable
    // bounds.
    if (adds == 1 && subs == 1) return update_avx2_fixed<1, 1>(dst, src, add, sub, h);
    if (adds == 1 && subs == 2) return update_avx2_fixed<1, 2>(dst, src, add, sub, h);
    if (adds == 2 && subs == 2) return update_avx2_fixed<2, 2>(dst, src, add, sub, h);
    for (int i = 0; i < h; i += 16) {
        __m256i v = load(src + i);
        for (int a = 0; a < adds; a++) v = _mm256_add_epi16(v, load(add[a] + i));
        for (int s = 0; s < subs; s++) v = _mm256_sub_epi16(v, load(sub[s] + i));
        store(dst + i, v);
    }
}

template <int ADDS, int SUBS>
__attribute__((target("avx2"))) void update_both_avx2_fixed(int16_t* const dst[2],
                                                            const int16_t* const src[2],
                                                            const int16_t* const add[2][4],
                                                            const int16_t* const sub[2][4], int h) {
    // One walk over the lanes serves both perspectives, with v0 and v1 held side by side. Both
    // loads come before both stores within a step, so dst[c] may equal src[c].
    for (int i = 0; i < h; i += 16) {
        __m256i v0 = load(src[0] + i), v1 = load(src[1] + i);
        for (int a = 0; a < ADDS; a++) {
            v0 = _mm256_add_epi16(v0, load(add[0][a] + i));
            v1 = _mm256_add_epi16(v1, load(add[1][a] + i));
        }
        for (int s = 0; s < SUBS; s++) {
            v0 = _mm256_sub_epi16(v0, load(sub[0][s] + i));
            v1 = _mm256_sub_epi16(v1, load(sub[1][s] + i));
        }
        store(dst[0] + i, v0);
        store(dst[1] + i, v1);
    }
}

__attribute__((target("avx2"))) void update_both_avx2(int16_t* const dst[2],
                                                      const int16_t* const src[2],
                                                      const int16_t* const add[2][4], int adds,
                                                      const int16_t* const sub[2][4], int subs,
                                                      int h) {
    if (adds == 1 && subs == 1) return update_both_avx2_fixed<1, 1>(dst, src, add, sub, h);
    if (adds == 1 && subs == 2) return update_both_avx2_fixed<1, 2>(dst, src, add, sub, h);
    if (adds == 2 && subs == 2) return update_both_avx2_fixed<2, 2>(dst, src, add, sub, h);
    // Unusual counts are handled one perspective at a time; update_avx2 then ends in its general
    // loop.
    for (int c = 0; c < 2; c++) update_avx2(dst[c], src[c], add[c], adds, sub[c], subs, h);
}

__attribute__((target("avx2"))) int32_t output_avx2(const int16_t* us, const int16_t* them,
                                                    const int16_t* weights, int h, int32_t qa,
                                                    bool screlu) {
    const __m256i zero = _mm256_setzero_si256();
    // The cast keeps the value because a checked net has qa from 1 to 32767.
    const __m256i top = _mm256_set1_epi16(int16_t(qa));
    __m256i sum0 = zero, sum1 = zero;
    for (int side = 0; side < 2; side++) {
        const int16_t* acc = side == 0 ? us : them;
        const int16_t* w = side == 0 ? weights : weights + h;
        if (screlu) {
            // Two registers are consumed per step, each with its own running sum, which is why h
            // must be a multiple of 32 here and not just of 16.
            for (int i = 0; i < h; i += 32) {
                const __m256i v0 = _mm256_min_epi16(_mm256_max_epi16(load(acc + i), zero), top);
                const __m256i v1 =
                    _mm256_min_epi16(_mm256_max_epi16(load(acc + i + 16), zero), top);
                // mullo keeps the low 16 bits of v * w, which is the whole product only because
                // the net check bounds |w| * qa by 32767. Without that bound the result would
                // differ from the plain code.
                const __m256i t0 = _mm256_mullo_epi16(v0, load(w + i));
                const __m256i t1 = _mm256_mullo_epi16(v1, load(w + i + 16));
                // madd multiplies by v again in 32 bits and adds neighbouring pairs. A pair is at
                // most 2 * 32767 * 32767 = 2147352578, which still fits a signed 32-bit lane.
                sum0 = _mm256_add_epi32(sum0, _mm256_madd_epi16(t0, v0));
                sum1 = _mm256_add_epi32(sum1, _mm256_madd_epi16(t1, v1));
            }
        } else {
            for (int i = 0; i < h; i += 32) {
                const __m256i v0 = _mm256_min_epi16(_mm256_max_epi16(load(acc + i), zero), top);
                const __m256i v1 =
                    _mm256_min_epi16(_mm256_max_epi16(load(acc + i + 16), zero), top);
                // Without squaring, one madd does the multiplication and the pairwise sum. Its
                // single overflow case needs four factors of -32768, and v is never negative.
                sum0 = _mm256_add_epi32(sum0, _mm256_madd_epi16(v0, load(w + i)));
                sum1 = _mm256_add_epi32(sum1, _mm256_madd_epi16(v1, load(w + i + 16)));
            }
        }
    }
    // Fold eight 32-bit lanes to one. Addition that wraps gives the same total in any order, so
    // this matches the plain loop's sum exactly.
    const __m256i s = _mm256_add_epi32(sum0, sum1);
    __m128i x = _mm_add_epi32(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
    // 0x4E swaps the two 64-bit halves and 0xB1 swaps neighbours: 1 2 3 4 plus 3 4 1 2 is 4 6 4 6,
    // and adding 6 4 6 4 leaves 10 in every lane.
    x = _mm_add_epi32(x, _mm_shuffle_epi32(x, 0x4E));
    x = _mm_add_epi32(x, _mm_shuffle_epi32(x, 0xB1));
    return _mm_cvtsi128_si32(x);
}

bool detect_avx2() {
    // Fills the data that __builtin_cpu_supports reads. It is called explicitly because this runs
    // during static initialization, when kernels is set up.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}

#else

bool detect_avx2() { return false; }

#endif

// The kernel in use, and whether the machine has the other; one per process, as the machine.
struct KernelChoice {
    // Fixed at start-up by the processor test.
    bool avx2_available;
    // Must not be true unless avx2_available is, or the dispatchers would run instructions the
    // processor lacks.
    bool use_avx2;
};
KernelChoice kernels = [] {
    const bool available = detect_avx2();
    return KernelChoice{available, available};
}();

}  // namespace

bool nnue_avx2_available() { return kernels.avx2_available; }

int nnue_kernel() { return kernels.use_avx2 ? NNUE_KERNEL_AVX2 : NNUE_KERNEL_PLAIN; }

void nnue_set_kernel(int kernel) {
    // Any value other than NNUE_KERNEL_AVX2 selects the plain code, and the second condition keeps
    // use_avx2 from being set on a machine without it.
    kernels.use_avx2 = kernel == NNUE_KERNEL_AVX2 && kernels.avx2_available;
}

void nnue_refresh(int16_t* dst, const int16_t* bias, const int16_t* const* rows, int count, int h) {
#if TARVOK_NNUE_AVX2
    // On builds without the AVX2 code this branch is not compiled at all, since the function it
    // names does not exist there.
    if (kernels.use_avx2) return refresh_avx2(dst, bias, rows, count, h);
#endif
    refresh_plain(dst, bias, rows, count, h);
}

void nnue_update(int16_t* dst, const int16_t* src, const int16_t* const* add, int adds,
                 const int16_t* const* sub, int subs, int h) {
#if TARVOK_NNUE_AVX2
    if (kernels.use_avx2) return update_avx2(dst, src, add, adds, sub, subs, h);
#endif
    update_plain(dst, src, add, adds, sub, subs, h);
}

void nnue_update_both(int16_t* const dst[2], const int16_t* const src[2],
                      const int16_t* const add[2][4], int adds, const int16_t* const sub[2][4],
                      int subs, int h) {
#if TARVOK_NNUE_AVX2
    if (kernels.use_avx2) return update_both_avx2(dst, src, add, adds, sub, subs, h);
#endif
    update_both_plain(dst, src, add, adds, sub, subs, h);
}

int32_t nnue_output(const int16_t* us, const int16_t* them, const int16_t* weights, int h,
                    int32_t qa, bool screlu) {
#if TARVOK_NNUE_AVX2
    // Switching kernels between two calls is harmless to the numbers: accumulators written by one
    // kernel can be read by the other, as their layout is the same.
    if (kernels.use_avx2) return output_avx2(us, them, weights, h, qa, screlu);
#endif
    return output_plain(us, them, weights, h, qa, screlu);
}
