#!/usr/bin/env python3
"""Pillow's ImageDraw on the scenes of vh_fill_bench, for compare-pillow.sh.

    fill_pillow.py NAME SCENE_FILE OUT REPS

SCENE_FILE is the output of `vh_fill_bench scene NAME`. Prints the median
time of REPS draws in ms (each on a fresh copy of the image, the copy not
timed) and writes the RGBA bytes of the last one to OUT.
"""
import statistics
import sys
import time

from PIL import Image, ImageDraw

RED = (255, 0, 0, 255)
BLACK = (0, 0, 0, 255)


def base_image(name, width, height):
    image = Image.new("RGBA", (width, height), BLACK)
    if name == "flood_checker":
        # Built from a 2x2 tile: white where x + y is odd.
        tile = Image.new("RGBA", (2, 2), BLACK)
        tile.putpixel((1, 0), (255, 255, 255, 255))
        tile.putpixel((0, 1), (255, 255, 255, 255))
        row = Image.new("RGBA", (width, 2))
        for x in range(0, width, 2):
            row.paste(tile, (x, 0))
        for y in range(0, height, 2):
            image.paste(row, (0, y))
    return image


def draw(name, image, vertices):
    d = ImageDraw.Draw(image)
    if name in ("flood_uniform", "flood_checker"):
        ImageDraw.floodfill(image, (512, 512), RED)
    elif name == "polygon":
        d.polygon(vertices, fill=RED)
    elif name == "outline":
        d.line(vertices + [vertices[0]], fill=RED, width=5, joint="curve")
    elif name == "rect":
        d.rectangle((100, 100, 3995, 3995), fill=RED)
    elif name == "ellipse":
        d.ellipse((100, 100, 3995, 3995), fill=RED)
    elif name == "rounded":
        d.rounded_rectangle((100, 100, 3995, 3995), radius=400, fill=RED)
    else:
        raise SystemExit("unknown scene " + name)


def main():
    name, scene_file, out, reps = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    with open(scene_file) as f:
        rows = [tuple(int(v) for v in line.split()) for line in f if line.strip()]
    (width, height), vertices = rows[0], rows[1:]
    base = base_image(name, width, height)
    times = []
    for _ in range(max(reps, 1)):
        image = base.copy()
        start = time.perf_counter()
        draw(name, image, vertices)
        times.append((time.perf_counter() - start) * 1000.0)
    print("%.3f" % statistics.median(times))
    with open(out, "wb") as f:
        f.write(image.tobytes())


if __name__ == "__main__":
    main()
