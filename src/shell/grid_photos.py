"""Small generated photographs for the grid's window test and its scroll bench.

Each picture is a PNG with an eXIf chunk that carries its capture time, so the scan dates it and
the series grouping can put neighbours together. A picture's pattern follows from its seed: bursts
share one seed (near-identical frames), single frames get their own.

    write_photo(path, seed=7, taken=datetime(2024, 6, 1, 12, 0, 0), sharp=True)
    write_shoot(folder, count=5000)          # bursts and single frames, an hour apart
"""
import datetime
import os
import random
import struct

from window_testing import rgb_png



def exif_block(taken, bias=None):
    """A little-endian TIFF block whose Exif IFD holds DateTimeOriginal and, when BIAS is given,
    ExposureBiasValue in hundredths of a stop."""
    text = taken.strftime("%Y:%m:%d %H:%M:%S").encode() + b"\0"
    entries = 1 if bias is None else 2
    ifd0_at = 8
    exif_at = ifd0_at + 2 + 12 + 4
    data_at = exif_at + 2 + 12 * entries + 4
    ifd0 = struct.pack("<H", 1) + struct.pack("<HHII", 0x8769, 4, 1, exif_at) + struct.pack("<I", 0)
    exif = struct.pack("<H", entries) + struct.pack("<HHII", 0x9003, 2, len(text), data_at)
    data = text
    if bias is not None:
        exif += struct.pack("<HHII", 0x9204, 10, 1, data_at + len(text))
        data += struct.pack("<ii", round(bias * 100), 100)
    return b"II*\0" + struct.pack("<I", ifd0_at) + ifd0 + exif + struct.pack("<I", 0) + data


def photo_png(seed, taken, width=240, height=160, sharp=True, jitter=0, bias=None):
    """RGB pixels: bands of colour from SEED; SHARP ones carry a fine checker, the others are smooth.
    JITTER shifts the picture a little, so frames of one burst differ without changing their look."""
    rng = random.Random(seed)
    colours = [tuple(rng.randrange(40, 230) for _ in range(3)) for _ in range(4)]
    period = rng.randrange(12, 48)
    slope = rng.choice((0, 1, 2, 3))
    span = width + slope * height + jitter
    light = b"".join(bytes(colours[(x // period) % 4]) for x in range(span))
    dark = bytes(v // 2 for v in light)
    rows = []
    for y in range(height):
        first = (jitter + slope * y) * 3
        plain = light[first:first + width * 3]
        if not sharp:
            rows.append(b"\0" + plain)
            continue
        shaded = dark[first:first + width * 3]
        parts = [b"\0"]
        for block in range(0, width, 3):
            source = shaded if (block // 3 + y // 3) & 1 else plain
            parts.append(source[block * 3:block * 3 + 9])
        rows.append(b"".join(parts))
    return rgb_png(width, height, b"".join(rows), level=1, chunks=[(b"eXIf", exif_block(taken, bias))])


def write_photo(path, seed, taken, **options):
    with open(path, "wb") as out:
        out.write(photo_png(seed, taken, **options))


def write_shoot(folder, count, burst_every=7, burst_size=4, bracket_every=0, width=240, height=160):
    """COUNT photographs named IMG_00001.png and on, in groups an hour apart so that groups never
    join: every BURST_EVERY-th group (from the second) is a burst of BURST_SIZE near-identical
    frames a second apart, every BRACKET_EVERY-th group (from the fourth; 0 for none) an exposure
    bracket of three frames at -2, 0 and +2 stops, the others single frames. Answers the file names
    of the bursts' frames."""
    os.makedirs(folder, exist_ok=True)
    start = datetime.datetime(2024, 6, 1, 9, 0, 0)
    burst_names = []
    group = 0
    written = 0
    while written < count:
        taken = start + datetime.timedelta(hours=group)
        bracket = bracket_every > 0 and group % bracket_every == 3
        burst = not bracket and group % burst_every == 1
        size = 3 if bracket else burst_size if burst else 1
        for k in range(min(size, count - written)):
            name = f"IMG_{written + 1:05d}.png"
            write_photo(os.path.join(folder, name), seed=group, taken=taken + datetime.timedelta(seconds=k),
                        sharp=size > 1 or group % 3 != 0, jitter=k, bias=2.0 * (k - 1) if bracket else None,
                        width=width, height=height)
            if burst:
                burst_names.append(name)
            written += 1
        group += 1
    return burst_names
