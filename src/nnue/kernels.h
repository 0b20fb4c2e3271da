// Tarvok chess engine.
// The net's inner loops, in plain code and in AVX2 where the processor has it (chosen at run
// time, so that the program still runs on any x86-64-v2 processor). Both give the same numbers:
// 16-bit sums wrap, and the output's 32-bit sum wraps, the same way in either.
#pragma once

#include <cstdint>

constexpr int NNUE_KERNEL_PLAIN = 0;
constexpr int NNUE_KERNEL_AVX2 = 1;

// nnue_avx2_available: the processor (and the build's compiler) can run the AVX2 code.
bool nnue_avx2_available();

// nnue_kernel / nnue_set_kernel: the code in use, AVX2 when available; a request for AVX2 on a
// processor without it is ignored. For the tests' comparisons.
int nnue_kernel();
void nnue_set_kernel(int kernel);

// nnue_refresh: dst = bias + the count rows, h lanes (a multiple of 32).
void nnue_refresh(int16_t* dst, const int16_t* bias, const int16_t* const* rows, int count, int h);

// nnue_update: dst = src + the adds rows - the subs rows (at most 4 each), h lanes.
void nnue_update(int16_t* dst, const int16_t* src, const int16_t* const* add, int adds,
                 const int16_t* const* sub, int subs, int h);

// nnue_update_both: nnue_update of both perspectives in one pass: dst[c] = src[c] + the adds
// rows of add[c] - the subs rows of sub[c].
void nnue_update_both(int16_t* const dst[2], const int16_t* const src[2],
                      const int16_t* const add[2][4], int adds, const int16_t* const sub[2][4],
                      int subs, int h);

// nnue_output: the sum over i < h of act(us[i]) * weights[i] + act(them[i]) * weights[h + i],
// where act clips to 0 .. qa and, with screlu, squares: (v * w) * v, v * w within 16 bits.
int32_t nnue_output(const int16_t* us, const int16_t* them, const int16_t* weights, int h,
                    int32_t qa, bool screlu);
