// Tarvok chess engine.
// The net's accumulators along a search path: one frame per node, indexed by the node's
// distance from the root, kept up to date lazily. A move only records the pieces it changed, and
// builds a perspective from the board at once when its input bucket (king square or mirror)
// changed; the first evaluation that needs a frame brings it up from the nearest computed one.
// A passed turn (null move) changes nothing and shares its parent's accumulator.
#pragma once

#include <cstdint>

#include "nnue/net.h"
#include "position/board.h"

// The evaluation's bounds, well inside the search's mate scores.
constexpr int NNUE_EVAL_LIMIT = 20000;

class NnueStack {
public:
    static constexpr int PLIES = 128;  // nodes 0 .. PLIES - 1 from the root

    // begin: the root (node 0) is pos as it stands, evaluated with net; the nodes below are
    // pos as the search changes it, until the next begin.
    void begin(const Position& pos, const Net& net);
    // push_move: after a move from node p (p + 1 < PLIES), whose undo segment starts at
    // undo_log[marker], node p + 1 is the current board.
    void push_move(int p, int marker);
    // push_null: after a passed turn from node p, node p + 1 has the same pieces.
    void push_null(int p);
    // evaluate: the score of node p, the current board, for the side to move.
    int evaluate(int p);
    // accumulator: node p's perspective c (0 white, 1 black), brought up to date; net.hidden
    // entries.
    const int16_t* accumulator(int p, int c);

private:
    struct Change {
        uint8_t piece, square;
    };
    struct Node {
        Change added[4], removed[4];
        uint8_t adds, removes;
        uint8_t bucket[2];
        bool mirror[2];
        bool refresh[2];   // the perspective's bucket or mirror differs from the parent's
        bool computed[2];  // the perspective's accumulator is up to date
        bool null;         // a passed turn: the parent's accumulator serves
    };
    struct alignas(64) Accumulator {
        int16_t values[2][NNUE_MAX_HIDDEN];
    };

    void king_state(int c, uint8_t& bucket, bool& mirror) const;
    const int16_t* row(int c, int bucket, bool mirror, int piece, int square) const;
    void refresh(int p, int c);
    void build(int p, int c);
    bool build_both(int p);
    int parent(int p) const {
        int q = p - 1;
        while (nodes_[q].null) q--;
        return q;
    }

    const Position* pos_ = nullptr;
    const Net* net_ = nullptr;
    Node nodes_[PLIES];
    Accumulator acc_[PLIES];
};
