#!/usr/bin/env python3
"""The replay command's batch done the way a short OpenCV script would do it, run by hand to compare.

Paints a tavik painting log of masked stamps (at whole pixels, without refresh, undo or redo) onto each
JPEG named and writes it at quality 95, 4:2:0, as OpenCV writes by default; prints the time per file.
A masked glow adds (radius - d) times its colour to every pixel at city-block distance d < radius from
the mask's pure-white pixels laid at the pointer: one L1 distance transform per stroke's settings.

    taskset -c 0 bench/opencv_glows.py LOG OUT_DIR FILE... --workers 1
    taskset -c 0 bench/opencv_glows.py LOG OUT_DIR FILE... --workers 1 --afresh
    bench/opencv_glows.py LOG OUT_DIR FILE... --check build/tavik-replay

The glow of each stroke's settings is worked out once and kept; with --afresh it is worked out again at
every stamp, as a shorter script would do it.

With --check the first file is also painted by tavik-replay (to PNG) and the two paintings compared
pixel for pixel. Needs python3-opencv (Debian's package).
"""
import argparse
import json
import multiprocessing
import os
import subprocess
import sys
import tempfile
import time

import cv2
import numpy as np

_log = None  # (stamps, masks) in each worker
_afresh = False


def load_log(path):
    with open(path, encoding="utf-8") as f:
        root = json.load(f)
    if root.get("format") != "tavik-painting-log":
        sys.exit(f"{path}: not a painting log")
    stamps, masks = [], {}
    for e in root["entries"]:
        if e["op"] in ("begin", "end"):
            continue
        if e["op"] != "stamp" or e["glow"] != "masked" or e["x"] != int(e["x"]) or e["y"] != int(e["y"]):
            sys.exit("only masked stamps at whole pixels are painted here")
        name = e["mask"]
        if name not in masks:
            mask = cv2.imread(os.path.join(path + ".masks", name + ".png"), cv2.IMREAD_COLOR)
            masks[name] = np.all(mask == 255, axis=2)
        stamps.append((int(e["x"]), int(e["y"]), e["red"], e["green"], e["blue"], e["radius"], name))
    return stamps, masks


def increments(white, radius, colour):
    """The glow's increments (BGR, each at most 255: adding more saturates alike) over the mask's window,
    whose top-left lies radius up and left of the pointer."""
    h, w = white.shape
    seeds = np.ones((h + 2 * radius, w + 2 * radius), np.uint8)
    seeds[radius:radius + h, radius:radius + w][white] = 0
    distance = cv2.distanceTransform(seeds, cv2.DIST_L1, 3).astype(np.int32)
    strength = np.maximum(radius - distance, 0)
    red, green, blue = colour
    bgr = np.stack([strength * blue, strength * green, strength * red], axis=2)
    return np.minimum(bgr, 255).astype(np.uint8)


def paint(picture, stamps, masks, afresh=False):
    made = {}
    height, width = picture.shape[:2]
    for x, y, red, green, blue, radius, name in stamps:
        key = (name, radius, red, green, blue)
        if afresh or key not in made:
            made[key] = increments(masks[name], radius, (red, green, blue))
        inc = made[key]
        left, top = x - radius, y - radius
        x0, y0 = max(left, 0), max(top, 0)
        x1, y1 = min(left + inc.shape[1], width), min(top + inc.shape[0], height)
        if x0 >= x1 or y0 >= y1:
            continue
        roi = picture[y0:y1, x0:x1]
        cv2.add(roi, inc[y0 - top:y1 - top, x0 - left:x1 - left], dst=roi)
    return picture


def start_worker(log_path, afresh=False):
    global _log, _afresh
    cv2.setNumThreads(1)
    _log = load_log(log_path)
    _afresh = afresh


def one(job):
    source, target = job
    picture = cv2.imread(source, cv2.IMREAD_COLOR)
    paint(picture, *_log, afresh=_afresh)
    cv2.imwrite(target, picture, [cv2.IMWRITE_JPEG_QUALITY, 95])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("log")
    parser.add_argument("out_dir")
    parser.add_argument("files", nargs="+")
    parser.add_argument("--workers", type=int, default=1)
    parser.add_argument("--afresh", action="store_true", help="work each stamp's glow out again")
    parser.add_argument("--check", metavar="TAVIK_REPLAY")
    args = parser.parse_args()
    os.makedirs(args.out_dir, exist_ok=True)
    jobs = [(f, os.path.join(args.out_dir, os.path.basename(f))) for f in args.files]
    if args.check:
        start_worker(args.log)
        original = cv2.imread(args.files[0], cv2.IMREAD_COLOR)
        ours = paint(original.copy(), *_log, afresh=args.afresh)
        painted = int(np.count_nonzero(np.any(ours != original, axis=2)))
        with tempfile.TemporaryDirectory() as folder:
            png = os.path.join(folder, "painted.png")
            subprocess.run([args.check, args.log, args.files[0], png], check=True)
            theirs = cv2.imread(png, cv2.IMREAD_COLOR)
        differing = int(np.count_nonzero(np.any(ours != theirs, axis=2)))
        print(f"{args.files[0]}: {painted} pixels painted; {differing} pixels differ from what tavik-replay painted")
        if differing or not painted:
            sys.exit(1)
    with multiprocessing.Pool(args.workers, start_worker, (args.log, args.afresh)) as pool:
        pool.map(abs, range(args.workers))  # the workers started before the clock
        start = time.perf_counter()
        pool.map(one, jobs, chunksize=1)
        seconds = time.perf_counter() - start
    print(f"{len(jobs)} files by {args.workers} workers: {1000 * seconds / len(jobs):.1f} ms per file")


if __name__ == "__main__":
    main()
