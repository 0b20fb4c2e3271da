#!/usr/bin/env python3
"""Tarvok chess engine: the modern search's speed with threads.

For each thread count, searches every bench position over UCI to a node limit of --nodes times
the thread count and reports the nodes per second (the limits over the wall time, summed over
the positions) and the ratio to the first count; with --depth, also the time each thread count
takes to finish that depth on every position. The counts run one after the other on an otherwise
quiet machine, so that they compete for nothing but the cores.

usage: tools/thread-speed.py [--engine build/release/tarvok] [--threads 1,4,15]
                             [--nodes N] [--depth D] [--hash MB]
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -"


def bench_positions():
    """The bench's positions (FEN, variant, moves), read from the bench's source."""
    text = open(os.path.join(REPO, "src", "bench", "bench.cpp")).read()
    table = text[text.index("bench_positions[BENCH_POSITION_COUNT] = {"):]
    table = table[:table.index("\n};")]
    out = []
    for m in re.finditer(r'\{(START_FEN|"[^"]*"),\s*(\d),((?:\s*"[^"]*")+)\}', table):
        fen = START_FEN if m.group(1) == "START_FEN" else m.group(1).strip('"')
        moves = "".join(re.findall(r'"([^"]*)"', m.group(3))).strip()
        out.append((fen, "knightmate" if m.group(2) == "1" else "normal", moves))
    return out


class Engine:
    def __init__(self, path, threads, hash_mb):
        self.p = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  text=True, bufsize=1)
        self.send("uci")
        self.wait_for("uciok")
        self.send(f"setoption name Threads value {threads}")
        self.send(f"setoption name Hash value {hash_mb}")
        self.send("isready")
        self.wait_for("readyok")

    def send(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()

    def wait_for(self, word):
        lines = []
        while True:
            line = self.p.stdout.readline()
            if not line:
                raise RuntimeError("the engine ended")
            lines.append(line.rstrip("\n"))
            if line.split()[:1] == [word]:
                return lines

    def search(self, fen, variant, moves, go):
        # No new game between positions: a table cleared afresh would make every search pay
        # for touching its pages, which threads share out and one thread pays alone.
        if variant != getattr(self, "variant", None):
            self.send(f"setoption name UCI_Variant value {variant}")
            self.send("ucinewgame")
            self.variant = variant
        self.send(f"position fen {fen} 0 1" + (f" moves {moves}" if moves else ""))
        self.send("isready")
        self.wait_for("readyok")
        start = time.monotonic()
        self.send(go)
        lines = self.wait_for("bestmove")
        elapsed = time.monotonic() - start
        nodes = 0
        for line in lines:
            m = re.search(r"\bnodes (\d+)", line)
            if m and line.startswith("info"):
                nodes = int(m.group(1))
        return nodes, elapsed

    def close(self):
        self.send("quit")
        self.p.wait(timeout=30)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--engine", default=os.path.join(REPO, "build", "release", "tarvok"))
    ap.add_argument("--threads", default="1,4,15")
    ap.add_argument("--nodes", type=int, default=3000000,
                    help="nodes a position and thread (default 3000000)")
    ap.add_argument("--depth", type=int, default=0, help="also time this depth (e.g. 20)")
    ap.add_argument("--hash", type=int, default=256, help="MB (default 256)")
    args = ap.parse_args()
    positions = bench_positions()
    counts = [int(t) for t in args.threads.split(",")]
    results = {}
    for threads in counts:
        e = Engine(args.engine, threads, args.hash)
        nodes = seconds = 0.0
        for fen, variant, moves in positions:
            # A node limit rather than a time: the last report of a timed search may come well
            # before its end. The main thread ends the search within a few thousand nodes of it.
            limit = args.nodes * threads
            n, s = e.search(fen, variant, moves, f"go nodes {limit}")
            nodes += limit if n >= limit // 2 else n  # a mate found early ends a search sooner
            seconds += s
        depth_times = []
        if args.depth:
            for fen, variant, moves in positions:
                depth_times.append(e.search(fen, variant, moves, f"go depth {args.depth}")[1])
        e.close()
        results[threads] = (nodes / seconds, depth_times)
        base = results[counts[0]][0]
        line = f"threads {threads:3d}: {nodes / seconds:12.0f} nodes/s  {nodes / seconds / base:5.2f}x"
        if depth_times:
            line += (f"  depth {args.depth}: total {sum(depth_times):7.2f} s,"
                     f" median {statistics.median(depth_times):6.2f} s")
        print(line, flush=True)
    if args.depth and len(counts) > 1:
        base = sum(results[counts[0]][1])
        for threads in counts[1:]:
            print(f"depth {args.depth} time-to-depth speed-up at {threads} threads:"
                  f" {base / sum(results[threads][1]):.2f}x")
    return 0


if __name__ == "__main__":
    sys.exit(main())
