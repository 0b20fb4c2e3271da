#!/usr/bin/python3
"""The trainer's model in PyTorch (Debian's python3-torch, CPU), to compare samples per second
with tarvok-train on the same records and threads. It trains; it writes no net.

    tools/train/torch-speed.py -j 4 --samples 2000000 DATA...

The model is tarvok-train's first architecture (doc/nnue-data.md): 768 inputs a perspective, one
feature transformer shared by both, H hidden, SCReLU, the side to move's half first, 8 output
buckets by the number of pieces, the sigmoid loss mixed with the result by lambda, Adam, and the
weights clipped to +-1.98 after each step. --inputs chooses how the sparse first layer is written:
embedding (EmbeddingBag, dense gradients, Adam), sparse (EmbeddingBag with sparse gradients,
SparseAdam for it) or matmul (a sparse COO matrix times the weights).
"""

import argparse
import glob
import os
import sys
import time

import numpy as np
import torch

FEATURES = 768
PAD = FEATURES  # an all-zero row for the unused slots of the 32 a position
SCALE, K = 400, 400  # centipawns of the output, and the sigmoid's scale
RECORD = np.dtype([("occ", "<u8"), ("nib", "u1", 16), ("score", "<i2"), ("result", "u1"),
                   ("flags", "u1"), ("ep", "u1"), ("hm", "u1"), ("fm", "<u2")])


def load(paths):
    files = []
    for p in paths:
        files += sorted(glob.glob(os.path.join(p, "*.bin"))) if os.path.isdir(p) else [p]
    parts = []
    for f in files:
        raw = np.fromfile(f, dtype=np.uint8)
        parts.append(raw[: len(raw) // 32 * 32].view(RECORD))
    return np.concatenate(parts)


def features(rec):
    """The feature indices of both perspectives, the side to move's first, padded to 32."""
    n = len(rec)
    bits = ((rec["occ"][:, None] >> np.arange(64, dtype=np.uint64)) & 1).astype(bool)
    nib = np.empty((n, 32), dtype=np.int64)
    nib[:, 0::2] = rec["nib"] & 15
    nib[:, 1::2] = rec["nib"] >> 4
    slot = np.cumsum(bits, axis=1) - 1  # the nibble of each occupied square
    code = np.take_along_axis(nib, np.clip(slot, 0, 31), axis=1)
    colour, kind = code >> 3, code & 7
    square = np.arange(64)[None, :]
    black = (rec["flags"] & 1).astype(np.int64)[:, None]
    out = []
    for persp in (black, 1 - black):
        rel = (colour != persp).astype(np.int64)
        seen = square ^ (56 * persp)
        index = np.where(bits, (rel * 6 + kind) * 64 + seen, PAD)
        # The occupied squares first: sorting puts PAD (the largest) last.
        out.append(np.sort(index, axis=1)[:, :32])
    count = bits.sum(axis=1)
    bucket = np.minimum(7, (count - 2) // 4)
    stm = np.where(black[:, 0] == 1, -1, 1)
    score = rec["score"].astype(np.float32) * stm
    result = np.where(stm == 1, rec["result"], 2 - rec["result"]).astype(np.float32) / 2
    return out[0], out[1], bucket, score, result


class Net(torch.nn.Module):
    def __init__(self, hidden, buckets, inputs):
        super().__init__()
        self.inputs = inputs
        self.ft = torch.nn.EmbeddingBag(FEATURES + 1, hidden, mode="sum", padding_idx=PAD,
                                        sparse=inputs == "sparse")
        with torch.no_grad():
            self.ft.weight.uniform_(-0.1, 0.1)
            self.ft.weight[PAD].zero_()
        self.bias = torch.nn.Parameter(torch.zeros(hidden))
        bound = 1 / (2 * hidden) ** 0.5
        self.out = torch.nn.Parameter(torch.empty(buckets, 2 * hidden).uniform_(-bound, bound))
        self.out_bias = torch.nn.Parameter(torch.zeros(buckets))

    def first(self, index):
        if self.inputs != "matmul":
            return self.ft(index)
        rows = torch.arange(index.shape[0]).repeat_interleave(index.shape[1])
        m = torch.sparse_coo_tensor(torch.stack([rows, index.reshape(-1)]),
                                    torch.ones(index.numel()), (index.shape[0], FEATURES + 1))
        return torch.sparse.mm(m, self.ft.weight)

    def forward(self, us, them, bucket):
        a = torch.cat([self.first(us), self.first(them)], dim=1) + self.bias.repeat(2)
        a = a.clamp(0, 1).square()
        return (a * self.out[bucket]).sum(dim=1) + self.out_bias[bucket]


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("data", nargs="+")
    p.add_argument("-j", "--threads", type=int, default=os.cpu_count())
    p.add_argument("--hidden", type=int, default=256)
    p.add_argument("--batch", type=int, default=16384)
    p.add_argument("--samples", type=int, default=2000000, help="samples to train on")
    p.add_argument("--lr", type=float, default=1e-3)
    p.add_argument("--lambda", dest="lam", type=float, default=0.4)
    p.add_argument("--inputs", choices=("embedding", "sparse", "matmul"), default="embedding")
    args = p.parse_args()
    torch.set_num_threads(args.threads)
    torch.manual_seed(1)
    us, them, bucket, score, result = features(load(args.data))
    n = len(score)
    us, them, bucket = torch.from_numpy(us), torch.from_numpy(them), torch.from_numpy(bucket)
    target = torch.from_numpy(args.lam * result + (1 - args.lam) / (1 + np.exp(-score / K)))
    net = Net(args.hidden, 8, args.inputs)
    if args.inputs == "sparse":
        dense = [net.bias, net.out, net.out_bias]
        optimisers = [torch.optim.SparseAdam([net.ft.weight], lr=args.lr),
                      torch.optim.Adam(dense, lr=args.lr)]
    else:
        optimisers = [torch.optim.Adam(net.parameters(), lr=args.lr)]
    batch = min(args.batch, n)
    steps = max(1, args.samples // batch)
    order = torch.randperm(n)
    cursor = 0
    start = time.time()
    for step in range(steps):
        if cursor + batch > n:
            order, cursor = torch.randperm(n), 0
        b = order[cursor: cursor + batch]
        cursor += batch
        out = net(us[b], them[b], bucket[b])
        loss = ((torch.sigmoid(out * SCALE / K) - target[b]) ** 2).mean()
        for o in optimisers:
            o.zero_grad()
        loss.backward()
        for o in optimisers:
            o.step()
        with torch.no_grad():
            net.ft.weight.clamp_(-1.98, 1.98)
            net.bias.clamp_(-1.98, 1.98)
            net.out.clamp_(-1.98, 1.98)
        if step == 0:
            start = time.time()  # the first step warms up the allocator and threads
    seconds = time.time() - start
    rate = (steps - 1) * batch / max(seconds, 1e-9)
    print(f"torch {torch.__version__}, {args.inputs}: {n} positions, {steps} batches of {batch}, "
          f"H {args.hidden}, {args.threads} threads: {rate:.0f} samples/s, "
          f"last loss {loss.item():.6f}")


if __name__ == "__main__":
    sys.exit(main())
