// Tarvok chess engine.
// The accumulators along the search path and the evaluation.
#include "nnue/accumulator.h"

#include <algorithm>
#include <bit>

#include "nnue/kernels.h"
#include "position/board.h"
#include "position/stacks.h"

namespace {

// A piece code's type as the net numbers it: pawn, knight (the commoner in Knightmate), bishop,
// rook, queen, king (the royal piece).
constexpr int net_type(int piece) { return 5 - (piece - 1) % 6; }

// The net's square (rank * 8 + file) of a board square (file * 8 + rank).
constexpr int net_square(int s) { return (s & 7) << 3 | s >> 3; }

// The feature of a piece on a square within its bucket, by perspective and mirror.
struct FeatureTable {
    uint16_t index[2][2][13][64];
    constexpr FeatureTable() : index{} {
        for (int c = 0; c < 2; c++) {
            for (int m = 0; m < 2; m++) {
                for (int piece = 1; piece < 13; piece++) {
                    const int rel = piece_side[piece] == c ? 0 : 1;
                    for (int s = 0; s < 64; s++) {
                        int sq = net_square(s) ^ (c == 1 ? 56 : 0) ^ (m == 1 ? 7 : 0);
                        index[c][m][piece][s] = uint16_t((rel * 6 + net_type(piece)) * 64 + sq);
                    }
                }
            }
        }
    }
};
constexpr FeatureTable features;

}  // namespace

void NnueStack::king_state(int c, uint8_t& bucket, bool& mirror) const {
    // The own king's square, the lowest one should a set-up hold several; none counts as a1.
    Bitboard kings = pos_->piece_bb[c == 0 ? WHITE_KING : BLACK_KING];
    int ksq = kings != 0 ? 63 : 0;
    while (kings != 0) {
        ksq = std::min(ksq, net_square(std::countr_zero(kings)));
        kings &= kings - 1;
    }
    if (c == 1) ksq ^= 56;
    mirror = (net_->flags & NNUE_FLAG_MIRROR) != 0 && (ksq & 7) >= 4;
    if (mirror) ksq ^= 7;
    bucket = net_->bucket_map[ksq];
}

const int16_t* NnueStack::row(int c, int bucket, bool mirror, int piece, int square) const {
    const int feature = bucket * NNUE_FEATURES + features.index[c][mirror][piece][square];
    return net_->feature_weights + std::size_t(feature) * std::size_t(net_->hidden);
}

void NnueStack::refresh(int p, int c) {
    const int16_t* rows[64];
    int pieces = 0;
    for (Bitboard b = pos_->side_bb[0] | pos_->side_bb[1]; b != 0; b &= b - 1) {
        const int s = std::countr_zero(b);
        rows[pieces++] = row(c, nodes_[p].bucket[c], nodes_[p].mirror[c], pos_->board[s], s);
    }
    nnue_refresh(acc_[p].values[c], net_->feature_bias, rows, pieces, net_->hidden);
    nodes_[p].computed[c] = true;
}

void NnueStack::begin(const Position& pos, const Net& net) {
    pos_ = &pos;
    net_ = &net;
    Node& n = nodes_[0];
    n.adds = n.removes = 0;
    n.null = false;
    for (int c = 0; c < 2; c++) {
        king_state(c, n.bucket[c], n.mirror[c]);
        n.refresh[c] = true;
        refresh(0, c);
    }
}

void NnueStack::push_move(int p, int marker) {
    Node& n = nodes_[p + 1];
    const Node& up = nodes_[p];
    n.adds = n.removes = 0;
    n.null = false;
    bool king_moved[2] = {false, false};
    bool overflow = false;
    // Each square the segment names once, from its first (oldest) logged value to its value now.
    uint8_t seen[8];
    int seen_count = 0;
    for (int i = marker + 1; i + 1 < pos_->undo_top; i += 2) {
        const int cell = pos_->undo_log[i + 1];
        if (cell >= 64) continue;
        bool repeated = false;
        for (int j = 0; j < seen_count; j++) repeated |= seen[j] == cell;
        if (repeated) continue;
        if (seen_count < 8) seen[seen_count++] = uint8_t(cell);
        const int old = pos_->undo_log[i], now = pos_->board[cell];
        if (old == now) continue;
        if (old != EMPTY) {
            if (n.removes < 4)
                n.removed[n.removes++] = {uint8_t(old), uint8_t(cell)};
            else
                overflow = true;
            if (old == WHITE_KING || old == BLACK_KING) king_moved[piece_side[old]] = true;
        }
        if (now != EMPTY) {
            if (n.adds < 4)
                n.added[n.adds++] = {uint8_t(now), uint8_t(cell)};
            else
                overflow = true;
            if (now == WHITE_KING || now == BLACK_KING) king_moved[piece_side[now]] = true;
        }
    }
    for (int c = 0; c < 2; c++) {
        n.computed[c] = false;
        if (king_moved[c]) {
            king_state(c, n.bucket[c], n.mirror[c]);
            n.refresh[c] = overflow || n.bucket[c] != up.bucket[c] || n.mirror[c] != up.mirror[c];
        } else {
            n.bucket[c] = up.bucket[c];
            n.mirror[c] = up.mirror[c];
            n.refresh[c] = overflow;
        }
        // While the board is this node's: every walk up from below stops here.
        if (n.refresh[c]) refresh(p + 1, c);
    }
}

void NnueStack::push_null(int p) {
    Node& n = nodes_[p + 1];
    const Node& up = nodes_[p];
    n.adds = n.removes = 0;
    n.null = true;
    for (int c = 0; c < 2; c++) {
        n.bucket[c] = up.bucket[c];
        n.mirror[c] = up.mirror[c];
        n.refresh[c] = n.computed[c] = false;
    }
}

// Brings node p's perspective c up to date from the nearest computed node above it, move by move.
void NnueStack::build(int p, int c) {
    const int h = net_->hidden;
    int path[PLIES];
    int count = 0;
    int q = p;
    while (!nodes_[q].computed[c]) {
        // push_move refreshes where the bucket changes; this is only a fallback.
        if (nodes_[q].refresh[c]) return refresh(p, c);
        path[count++] = q;
        q = parent(q);
    }
    while (count > 0) {
        const int f = path[--count];
        const Node& n = nodes_[f];
        const int16_t* add[4];
        const int16_t* sub[4];
        for (int i = 0; i < n.adds; i++) {
            add[i] = row(c, n.bucket[c], n.mirror[c], n.added[i].piece, n.added[i].square);
        }
        for (int i = 0; i < n.removes; i++) {
            sub[i] = row(c, n.bucket[c], n.mirror[c], n.removed[i].piece, n.removed[i].square);
        }
        nnue_update(acc_[f].values[c], acc_[parent(f)].values[c], add, n.adds, sub, n.removes, h);
        nodes_[f].computed[c] = true;
    }
}

// Brings both perspectives of node p up together, in one pass a move, when they come from the
// same computed node with no refresh between (the usual case); false, with nothing done, when not.
bool NnueStack::build_both(int p) {
    int path[PLIES];
    int count = 0;
    int q = p;
    while (!nodes_[q].computed[0] || !nodes_[q].computed[1]) {
        if (nodes_[q].computed[0] || nodes_[q].computed[1] || nodes_[q].refresh[0] ||
            nodes_[q].refresh[1]) {
            return false;
        }
        path[count++] = q;
        q = parent(q);
    }
    const int h = net_->hidden;
    while (count > 0) {
        const int f = path[--count];
        Node& n = nodes_[f];
        const int up = parent(f);
        int16_t* const dst[2] = {acc_[f].values[0], acc_[f].values[1]};
        const int16_t* const src[2] = {acc_[up].values[0], acc_[up].values[1]};
        const int16_t* add[2][4];
        const int16_t* sub[2][4];
        for (int c = 0; c < 2; c++) {
            for (int i = 0; i < n.adds; i++) {
                add[c][i] = row(c, n.bucket[c], n.mirror[c], n.added[i].piece, n.added[i].square);
            }
            for (int i = 0; i < n.removes; i++) {
                sub[c][i] =
                    row(c, n.bucket[c], n.mirror[c], n.removed[i].piece, n.removed[i].square);
            }
        }
        nnue_update_both(dst, src, add, n.adds, sub, n.removes, h);
        n.computed[0] = n.computed[1] = true;
    }
    return true;
}

const int16_t* NnueStack::accumulator(int p, int c) {
    while (nodes_[p].null) p--;
    if (!nodes_[p].computed[c]) build(p, c);
    return acc_[p].values[c];
}

int NnueStack::evaluate(int p) {
    while (nodes_[p].null) p--;
    if (!nodes_[p].computed[0] && !nodes_[p].computed[1]) build_both(p);
    const int us = pos_->side_to_move();
    const int16_t* mine = accumulator(p, us);
    const int16_t* theirs = accumulator(p, us ^ 1);
    const Net& net = *net_;
    const int pieces = std::popcount(pos_->side_bb[0] | pos_->side_bb[1]);
    const int ob = std::clamp((pieces - 2) / ((32 + net.output_buckets - 1) / net.output_buckets),
                              0, net.output_buckets - 1);
    const bool screlu = net.activation == NNUE_SCRELU;
    const int32_t sum = nnue_output(
        mine, theirs, net.output_weights + std::size_t(ob) * 2 * std::size_t(net.hidden),
        net.hidden, net.qa, screlu);
    const int64_t before_scale = int64_t(screlu ? sum / net.qa : sum) + net.output_bias[ob];
    const int64_t eval = before_scale * net.scale / (int64_t(net.qa) * net.qb);
    return int(std::clamp<int64_t>(eval, -NNUE_EVAL_LIMIT, NNUE_EVAL_LIMIT));
}
