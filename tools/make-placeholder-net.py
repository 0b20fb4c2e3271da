#!/usr/bin/env python3
"""Writes a placeholder evaluation net (doc/nnue.md's format) of small pseudo-random weights.

    tools/make-placeholder-net.py VARIANT OUT [--hidden H] [--seed S]

VARIANT is normal or knightmate. The net has the default first architecture: H hidden units
(256), one input bucket, eight output buckets, SCReLU, QA=255, QB=64, SCALE=400, no mirroring.
Its weights mean nothing: it stands in for a trained net, so that the engine's net code has a
net to load, update and evaluate until the trainer writes real ones. The same seed writes the
same bytes.
"""
import argparse
import random
import struct
import sys

HEADER_SIZE = 128
FEATURES = 768


def fnv1a64(data):
    h = 0xCBF29CE484222325
    for b in data:
        h ^= b
        h = (h * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("variant", choices=["normal", "knightmate"])
    parser.add_argument("out")
    parser.add_argument("--hidden", type=int, default=256)
    parser.add_argument("--seed", type=int, default=None)
    args = parser.parse_args()
    h = args.hidden
    if h % 32 != 0 or not 32 <= h <= 1024:
        sys.exit("--hidden takes a multiple of 32 from 32 to 1024")
    variant = 0 if args.variant == "normal" else 1
    rng = random.Random(args.seed if args.seed is not None else 27 + variant)
    kb, ob = 1, 8
    qa, qb, scale = 255, 64, 400

    weights = struct.pack("<%dh" % (kb * FEATURES * h),
                          *(rng.randint(-24, 24) for _ in range(kb * FEATURES * h)))
    bias = struct.pack("<%dh" % h, *(rng.randint(0, 160) for _ in range(h)))
    output = struct.pack("<%dh" % (ob * 2 * h), *(rng.randint(-40, 40) for _ in range(ob * 2 * h)))
    output_bias = struct.pack("<%di" % ob, *(rng.randint(-2000, 2000) for _ in range(ob)))
    body = weights + bias + output + output_bias

    header = b"TARVOKNN" + struct.pack("<10I", 1, variant, h, kb, ob, 1, qa, qb, scale, 0)
    header += bytes(64)  # every king square in bucket 0
    header += struct.pack("<Q", fnv1a64(body)) + bytes(8)
    assert len(header) == HEADER_SIZE
    with open(args.out, "wb") as f:
        f.write(header + body)
    print("%s: %s net, H=%d, %d bytes, hash %016x" % (args.out, args.variant, h,
                                                       len(header) + len(body), fnv1a64(body)))


if __name__ == "__main__":
    main()
