#!/usr/bin/env python3
# Tarvok: makes the match tool's openings files once; their output is committed, so that every
# match plays the same positions.
"""Make tests/gui/openings-normal.fen and tests/gui/openings-knightmate.fen.

normal: the position after 8 plies of every line of pgn-extract's eco.pgn that has 8 or more,
distinct positions only, in a fixed shuffled order (so the first N are a spread of openings).

knightmate: short openings played by the engine itself (ENGINE, default build/release/tarvok) from
the start position: 4 to 8 plies, each move drawn from the better half of the engine's ordered
move list ("ls"), its first choices most often, kept when a search of depth 7 finds the side to move within 60 centipawns and
the position is new. The FEN is written in xboard's letters (M for the commoner) and checked by
setting it up in the engine and comparing its legal moves with those after the moves themselves.
"""

import argparse
import random
import re
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
ECO = "/usr/share/pgn-extract/eco.pgn"
HEADER = {
    "normal": "# Start positions for tests/gui/match.py in normal chess: the position after 8 plies of each\n"
              "# line of pgn-extract's eco.pgn with 8 or more, distinct, shuffled once; made by\n"
              "# tests/gui/make_openings.py normal.\n",
    "knightmate": "# Start positions for tests/gui/match.py in Knightmate (xboard's letters: K the royal piece,\n"
                  "# M the commoner): 4 to 8 plies played by the engine from the start, each from the better\n"
                  "# half of its move list, kept within 60 centipawns at depth 7, distinct; made by\n"
                  "# tests/gui/make_openings.py knightmate.\n",
}


def normal(seed):
    text = subprocess.run(["pgn-extract", "-s", "-pl8", "--fencomments", "--nofauxep", "-w100000", "--notags",
                           "--nomovenumbers", "--nochecks", ECO], capture_output=True, text=True, check=True).stdout
    seen, out = set(), []
    for line in text.splitlines():
        fens = re.findall(r"\{ ([^}]*) \}", line)
        if len(fens) >= 8:
            key = " ".join(fens[7].split()[:4])
            if key not in seen:
                seen.add(key)
                out.append(fens[7])
    random.Random(seed).shuffle(out)
    return out


class Board:
    """Just enough of a board to write the FEN after legal coordinate moves in Knightmate."""

    def __init__(self):
        rows = ["rmbqkbmr", "pppppppp", "8", "8", "8", "8", "PPPPPPPP", "RMBQKBMR"]
        self.sq = {}
        for r, row in enumerate(rows):
            f = 0
            for c in row:
                if c.isdigit():
                    f += int(c)
                else:
                    self.sq[(f, 7 - r)] = c
                    f += 1
        self.white = True
        self.castle = "KQkq"
        self.ep = "-"
        self.half = 0
        self.full = 1

    def play(self, move):
        f0, r0, f1, r1 = ord(move[0]) - 97, int(move[1]) - 1, ord(move[2]) - 97, int(move[3]) - 1
        piece = self.sq.pop((f0, r0))
        captured = self.sq.pop((f1, r1), None)
        pawn = piece in "Pp"
        if pawn and f0 != f1 and captured is None:  # en passant
            captured = self.sq.pop((f1, r0))
        if piece in "Kk" and abs(f1 - f0) == 2 and r0 == r1:  # castling: the rook jumps over
            rook_from, rook_to = ((7, 5) if f1 > f0 else (0, 3))
            self.sq[(rook_to, r0)] = self.sq.pop((rook_from, r0))
        if pawn and len(move) > 4:
            piece = move[4].upper() if self.white else move[4].lower()
        self.sq[(f1, r1)] = piece
        lost = ""
        for (f, r), rights in (((4, 0), "KQ"), ((4, 7), "kq"), ((7, 0), "K"), ((0, 0), "Q"), ((7, 7), "k"),
                               ((0, 7), "q")):
            if (f0, r0) == (f, r) or (f1, r1) == (f, r):
                lost += rights
        self.castle = "".join(c for c in self.castle if c not in lost) or ""
        self.ep = "-"
        if pawn and abs(r1 - r0) == 2:
            enemy = "p" if self.white else "P"
            if any(self.sq.get((f, r1)) == enemy for f in (f1 - 1, f1 + 1)):
                self.ep = f"{move[0]}{(r0 + r1) // 2 + 1}"
        self.half = 0 if pawn or captured else self.half + 1
        if not self.white:
            self.full += 1
        self.white = not self.white

    def fen(self):
        rows = []
        for r in range(7, -1, -1):
            row, empty = "", 0
            for f in range(8):
                c = self.sq.get((f, r))
                if c is None:
                    empty += 1
                else:
                    row += (str(empty) if empty else "") + c
                    empty = 0
            rows.append(row + (str(empty) if empty else ""))
        return (f"{'/'.join(rows)} {'w' if self.white else 'b'} {self.castle or '-'} {self.ep} "
                f"{self.half} {self.full}")


class Engine:
    def __init__(self, path):
        self.p = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.ask("variant knightmate")

    def ask(self, command):
        """Sends a command and reads up to the answer to a ping after it."""
        self.p.stdin.write(f"{command}\nping 7\n")
        lines = []
        while True:
            line = self.p.stdout.readline()
            if not line:
                raise RuntimeError("the engine ended")
            if "pong 7" in line:
                return lines
            lines.append(line.rstrip("\n"))

    def moves(self):
        return [w for line in self.ask("ls") for w in re.findall(r"\b[a-h][1-8][a-h][1-8][a-z]?\b", line)]

    def score(self, depth):
        lines = self.ask(f"test {depth}")
        scores = [int(m.group(1)) for line in lines for m in [re.search(rf"^(?:tarvo> )*{depth} (-?\d+) ", line)] if m]
        return scores[-1] if scores else None


def knightmate(engine_path, count, seed):
    rng = random.Random(seed)
    engine = Engine(engine_path)
    engine.ask("post")
    seen, out = set(), []
    tries = 0
    while len(out) < count and tries < count * 20:
        tries += 1
        engine.ask("new")
        engine.ask("force")
        board = Board()
        plies = rng.randint(4, 8)
        played = []
        for _ in range(plies):
            moves = engine.moves()
            if not moves:
                break
            # Squared, so that the engine's first choices come up most often.
            move = moves[int(rng.random() ** 2 * ((len(moves) + 1) // 2))]
            engine.ask(move)
            board.play(move)
            played.append(move)
        if len(played) < plies:
            continue
        fen = board.fen()
        key = " ".join(fen.split()[:4])
        if key in seen:
            continue
        score = engine.score(7)
        if score is None or abs(score) > 60:
            continue
        here = sorted(engine.moves())
        engine.ask(f"setboard {fen}")
        if sorted(engine.moves()) != here:
            raise RuntimeError(f"FEN {fen} after {' '.join(played)} differs from the moves")
        seen.add(key)
        out.append(fen)
        print(f"{len(out)}: {' '.join(played)} -> {fen} ({score})", file=sys.stderr)
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("variant", choices=("normal", "knightmate"))
    parser.add_argument("--engine", default=str(HERE.parent.parent / "build/release/tarvok"))
    parser.add_argument("--count", type=int, default=300, help="Knightmate openings (default 300)")
    parser.add_argument("--seed", type=int, default=21)
    parser.add_argument("-o", "--out", help="default tests/gui/openings-VARIANT.fen")
    args = parser.parse_args()
    fens = normal(args.seed) if args.variant == "normal" else knightmate(args.engine, args.count, args.seed)
    path = Path(args.out or HERE / f"openings-{args.variant}.fen")
    path.write_text(HEADER[args.variant] + "".join(f + "\n" for f in fens))
    print(f"{len(fens)} positions in {path}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
