#!/usr/bin/env python3
"""One tavik-replay process a file, as GNU parallel or a cluster's array job runs a batch, against one
process for the whole batch: the same files and log, run in turn (in a new random order each round),
the medians and minima of their wall times and the ratios between them.

    TAVIK_BENCH_BATCH=DIR build/bench/file_bench --benchmark_filter='ReplayBatchPhotos/1/'   # the photos
    bench/processes_against_batch.py build/tavik-replay DIR --cores 5 --parallel 1
    bench/processes_against_batch.py build/tavik-replay DIR --cores 4-7 --parallel 4 --rounds 9

Both ways run pinned to --cores (taskset); the processes a file start through xargs -P --parallel. With
--against OTHER, another build of the program is run beside the first, each way, to compare two builds
under the same load.
"""
import argparse
import glob
import os
import random
import statistics
import subprocess
import tempfile
import time


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("replay", help="the tavik-replay program")
    parser.add_argument("folder", help="the folder of photo*.jpg and strokes.json (TAVIK_BENCH_BATCH)")
    parser.add_argument("--cores", default="0", help="the cores to run on, as taskset -c takes them")
    parser.add_argument("--parallel", type=int, default=1, help="processes at once (xargs -P)")
    parser.add_argument("--files", type=int, default=20)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--against", help="another tavik-replay, measured beside the first")
    args = parser.parse_args()

    files = sorted(glob.glob(os.path.join(args.folder, "photo*.jpg")))[: args.files]
    log = os.path.join(args.folder, "strokes.json")
    if not files or not os.path.exists(log):
        parser.error(f"no photo*.jpg and strokes.json in {args.folder}")
    out = tempfile.mkdtemp(prefix="tavik-processes-")
    quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)

    def batch(program):
        subprocess.run(["taskset", "-c", args.cores, program, log, "--out-dir", out] + files, **quiet)

    def processes(program):
        subprocess.run(["taskset", "-c", args.cores, "xargs", "-P", str(args.parallel), "-n", "1", program, log,
                        "--out-dir", out], input="\n".join(files).encode(), **quiet)

    programs = [args.replay] + ([args.against] if args.against else [])
    ways = [(kind, program) for program in programs for kind in ("batch", "processes")]
    seconds = {way: [] for way in ways}
    for kind, program in ways:  # once each first, so that files and programs are in the page cache
        (batch if kind == "batch" else processes)(program)
    for _ in range(args.rounds):
        for way in random.sample(ways, len(ways)):
            start = time.perf_counter()
            (batch if way[0] == "batch" else processes)(way[1])
            seconds[way].append(time.perf_counter() - start)

    print(f"{len(files)} files, cores {args.cores}, {args.parallel} at once, {args.rounds} rounds")
    for program in programs:
        one, each = seconds[("batch", program)], seconds[("processes", program)]
        print(f"{program}: one batch {statistics.median(one) * 1000:.0f} ms (least {min(one) * 1000:.0f}), "
              f"a process a file {statistics.median(each) * 1000:.0f} ms (least {min(each) * 1000:.0f}): "
              f"{statistics.median(each) / statistics.median(one):.2f} times (least to least "
              f"{min(each) / min(one):.2f})")


if __name__ == "__main__":
    main()
