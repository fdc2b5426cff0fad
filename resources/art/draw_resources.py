#!/usr/bin/env python3
"""Draw Paperlift's toolbar, status and application images as pixel art.

Every image is a character grid below: one character is one pixel, and
PALETTE says which colour each character stands for.  Running the script
rewrites, next to this folder:

  ../toolbar.bmp          bitmap 131, 90 x 15, six 15 x 15 toolbar buttons
  ../status.bmp           bitmap 132, 90 x 15, six 15 x 15 status images
  ../toolbar-150.bmp      bitmap 133, the toolbar at 1.5x (23 px cells), for 144 DPI
  ../toolbar-200.bmp      bitmap 134, the toolbar at 2x (30 px cells), for 192 DPI
  ../status-150.bmp       bitmap 135, the status images at 1.5x
  ../status-200.bmp       bitmap 136, the status images at 2x
  ../paperlift.ico        icon 107, 16, 32 and 48 px, 32-bit with alpha
  ../paperlift-small.ico  icon 108, 16, 24 and 32 px (window caption and tray, idle)
  ../tray-uploading.ico   icon 109, the tray icon with a green arrow badge (a run goes on)
  ../tray-paused.ico      icon 110, with a yellow pause badge (paused, or waiting for the
                          connection)
  ../tray-failed.ico      icon 111, with a red exclamation badge (files failed)
  preview.png             every image enlarged x8, for a person to look at

Run from anywhere:  python3 resources/art/draw_resources.py
Python 3 standard library only; the output is the same bytes on every run.
"""

import os
import struct
import zlib

ART_DIR = os.path.dirname(os.path.abspath(__file__))
RES_DIR = os.path.dirname(ART_DIR)

# The strips' background.  The image lists are loaded with CLR_DEFAULT, which
# takes the top-left pixel's colour as transparent, so '.' must be pixel (0,0)
# of every strip and no other character may have this colour.
KEY = (0xC0, 0xC0, 0xC0)

PALETTE = {
    '.': KEY,                  # background: transparent ('.' in icons too)
    'k': (0x00, 0x00, 0x00),   # black
    'D': (0x3C, 0x3C, 0x3C),   # dark grey outline
    'd': (0x7C, 0x7C, 0x7C),   # grey shade
    'g': (0xA4, 0xA4, 0xA4),   # grey (gear)
    'l': (0xDC, 0xDC, 0xDC),   # light grey (folded corner, gear highlight)
    'w': (0xFF, 0xFF, 0xFF),   # white (paper)
    'e': (0x9A, 0xA8, 0xBC),   # blue-grey text lines
    'B': (0x0A, 0x3C, 0x8C),   # dark blue outline
    'v': (0x1A, 0x52, 0xA8),   # blue shade
    'b': (0x2A, 0x72, 0xD8),   # blue
    'c': (0x7A, 0xB4, 0xF5),   # light blue highlight
    'G': (0x0A, 0x64, 0x14),   # dark green outline
    'n': (0x28, 0xA8, 0x3C),   # green
    'N': (0x8C, 0xE0, 0x8C),   # light green highlight
    'R': (0x8C, 0x0A, 0x0A),   # dark red outline
    'r': (0xDC, 0x28, 0x28),   # red
    'p': (0xF5, 0x8C, 0x8C),   # light red highlight
    'Y': (0xA0, 0x64, 0x00),   # dark yellow outline
    'y': (0xFF, 0xD2, 0x1E),   # yellow
    'u': (0x5A, 0x34, 0x14),   # dark brown (door frame)
    'o': (0x8B, 0x5A, 0x2B),   # brown (door)
    'O': (0xB9, 0x7A, 0x45),   # light brown (door edge)
}

CELL = 15  # toolbar and status images are CELL x CELL


def grid(text):
    """Turn a triple-quoted block into a list of equal-length rows."""
    rows = text.strip('\n').split('\n')
    width = len(rows[0])
    for row in rows:
        if len(row) != width:
            raise ValueError('ragged grid row %r' % row)
        for ch in row:
            if ch not in PALETTE:
                raise ValueError('character %r is not in PALETTE' % ch)
    return rows


# ---------------------------------------------------------------------------
# Images
# ---------------------------------------------------------------------------

# Toolbar 0 Upload: bold up arrow over a tray
TB_UPLOAD = grid('''
...............
.......B.......
......BcB......
.....BcbbB.....
....BcbbbbB....
...BcbbbbbbB...
..BBBBcbbBBBB..
.....BcbbB.....
.....BcbbB.....
.....BcbbB.....
.....BBBBB.....
.Dd.........dD.
.Dd.........dD.
.DDDDDDDDDDDDD.
...............
''')

# Toolbar 1 Stop: red square, darker border
TB_STOP = grid('''
...............
...............
..RRRRRRRRRRR..
..RpppppppppR..
..RprrrrrrrrR..
..RprrrrrrrrR..
..RprrrrrrrrR..
..RprrrrrrrrR..
..RprrrrrrrrR..
..RprrrrrrrrR..
..RprrrrrrrrR..
..RprrrrrrrrR..
..RRRRRRRRRRR..
...............
...............
''')

# Toolbar 2 Clear list: sheet with lines, red X
TB_CLEAR_LIST = grid('''
...............
.DDDDDDDDD.....
.DwwwwwwwD.....
.DweeeeewD.....
.DwwwwwwwD.....
.DweeeewwD.....
.DwwwwwwwD.....
.DweeeeRRD...RR
.DwwwwwRrR..RrR
.DweeeewRrRRrR.
.DwwwwwwwRrrR..
.DweeeeewRrrR..
.DwwwwwwRrRRrR.
.DDDDDDRrR..RrR
.......RR....RR
''')

# Toolbar 3 Settings: grey gear
TB_SETTINGS = grid('''
...............
......DDD......
..DD..DlD..DD..
..DlDDlggDDgD..
...DllgggggD...
...DlgDDDggD...
.DDlgD...DgdDD.
.DllgD...DgddD.
.DDggD...DgdDD.
...DggDDDgdD...
...DgggggddD...
..DgDDgddDDdD..
..DD..DdD..DD..
......DDD......
...............
''')

# Toolbar 4 Exit: door with an outward arrow
TB_EXIT = grid('''
...............
.uuuuuuu.......
.uoooooOu......
.uooooooO.G....
.uooooooO.GG...
.uooGGGGGGnnG..
.uooGnnnnnnnnG.
.uooGnnnnnnnnnG
.uyoGnnnnnnnnG.
.uooGGGGGGnnG..
.uooooooO.GG...
.uooooooO.G....
.uooooooO......
.uuuuuuuu......
...............
''')

# Toolbar 5 Add files: a page with a green plus
TB_ADD = grid('''
.DDDDDDD.......
.DwwwwwDD......
.DwwwwwDlD.....
.DweeewDDDD....
.DwwwwwwwwD....
.DweeeeeewD....
.DwwwwwwwwD....
.DweeeeeewD....
.DwwwwwwwwGGG..
.DwwwwwwwwGnG..
.DwwwwwwGGGnGGG
.DweeeewGnnnnnG
.DwwwwwwGGGnGGG
.DDDDDDDDDGnG..
..........GGG..
''')


# Status 0 Uploading: green play triangle
ST_UPLOADING = grid('''
...............
...GG..........
...GNGG........
...GNnnGG......
...GNnnnnGG....
...GNnnnnnnGG..
...GNnnnnnnnnG.
...GNnnnnnnnnnG
...GNnnnnnnnnG.
...GNnnnnnnGG..
...GNnnnnGG....
...GnnnGG......
...GnGG........
...GG..........
...............
''')

# Status 1 Done: document with a green check
ST_DONE = grid('''
.DDDDDDD.......
.DwwwwwDD......
.DwwwwwDlD.....
.DwwwwwDllD....
.DwwwwwDDDDD...
.DwwwwwwwwwD.GG
.DwwwwwwwwwDGnG
.DwwwwwwwwwGnnG
.DwwwGGwwwGnnG.
.DwwwGnGwGnnG..
.DwwwGnnGnnG...
.DwwwwGnnnGD...
.DwwwwwGnGwD...
.DDDDDDDGDDD...
...............
''')

# Status 2 Warning: document with a yellow warning triangle
ST_WARNING = grid('''
.DDDDDDD.......
.DwwwwwDD......
.DwwwwwDlD.....
.DwwwwwDllD....
.DwwwwwDDDDD...
.DwwwwwwwYwD...
.DwwwwwwYyYD...
.DwwwwwwYyYD...
.DwwwwwYykyY...
.DwwwwwYykyY...
.DwwwwYyykyyY..
.DwwwwYyykyyY..
.DwwwYyyyyyyyY.
.DDDDYyyykyyyY.
....YYYYYYYYYYY
''')

# Status 3 Failed: document with a red cross
ST_FAILED = grid('''
.DDDDDDD.......
.DwwwwwDD......
.DwwwwwDlD.....
.DwwwwwDllD....
.DwwwwwDDDDD...
.DwwwwwwwwwD...
.DwwwwwwwwwD...
.DwwwwwRRwwD.RR
.DwwwwwRrRwDRrR
.DwwwwwwRrRRrR.
.DwwwwwwwRrrR..
.DwwwwwwwRrrR..
.DwwwwwwRrRRrR.
.DDDDDDRrRDDRrR
.......RR....RR
''')

# Status 4 Refused: document with a no-entry sign
ST_REFUSED = grid('''
.DDDDDDD.......
.DwwwwwDD......
.DwwwwwDlD.....
.DwwwwwDllD....
.DwwwwwDDDDD...
.DwwwwwwRRRR...
.DwwwwRRrrrrRR.
.DwwwwRrrrrrrR.
.DwwwRrrrrrrrrR
.DwwwRrwwwwwwrR
.DwwwRrwwwwwwrR
.DwwwRrrrrrrrrR
.DwwwwRrrrrrrR.
.DDDDDRRrrrrRR.
........RRRR...
''')

# Status 5 Stopped: red square
ST_STOPPED = grid('''
...............
...............
...............
...RRRRRRRRR...
...RpppppppR...
...RprrrrrrR...
...RprrrrrrR...
...RprrrrrrR...
...RprrrrrrR...
...RprrrrrrR...
...RprrrrrrR...
...RRRRRRRRR...
...............
...............
...............
''')

# Application icon 48 x 48
ICON_48 = grid('''
................................................
....DDDDDDDDDDDDDDDDDDDDDD......................
....DwwwwwwwwwwwwwwwwwwwwDD.....................
....DwwwwwwwwwwwwwwwwwwwwDlD....................
....DwwwwwwwwwwwwwwwwwwwwDllD...................
....DwwwwwwwwwwwwwwwwwwwwDlllD..................
....DwwwwwwwwwwwwwwwwwwwwDllllD.................
....DwwwwwwwwwwwwwwwwwwwwDlllllD................
....DwwwwwwwwwwwwwwwwwwwwDllllllD...............
....DwwwwwwwwwwwwwwwwwwwwDlllllllD..............
....DwwwwwwwwwwwwwwwwwwwwDllllllllD.............
....DwwwwwwwwwwwwwwwwwwwwDlllllllllD............
....DwwwwwwwwwwwwwwwwwwwwDllllllllllD...........
....DwwwwwwwwwwwwwwwwwwwwDDDDDDDDDDDDD..........
....DwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwD..........
....DwwwwwwwwwwwwwwwwwwwwwwwwwwwwBwwwD..........
....DwwwwwwwwwwwwwwwwwwwwwwwwwwwBcBwwD..........
....DwwwwwwwwwwwwwwwwwwwwwwwwwwBcbvBwD..........
....DwwwweeeeeeeeeeeewwwwwwwwwBcbbbvBD..........
....DwwwwwwwwwwwwwwwwwwwwwwwwBcbbbbbvB..........
....DwwwwwwwwwwwwwwwwwwwwwwwBcbbbbbbbvB.........
....DwwwwwwwwwwwwwwwwwwwwwwBcbbbbbbbbbvB........
....DwwwweeeeeeeeeeeewwwwwBcbbbbbbbbbbbvB.......
....DwwwwwwwwwwwwwwwwwwwwBcbbbbbbbbbbbbbvB......
....DwwwwwwwwwwwwwwwwwwwBcbbbbbbbbbbbbbbbvB.....
....DwwwwwwwwwwwwwwwwwwBcbbbbbbbbbbbbbbbbbvB....
....DwwwweeeeeeeeeeeewBcbbbbbbbbbbbbbbbbbbbvB...
....DwwwwwwwwwwwwwwwwBcbbbbbbbbbbbbbbbbbbbbbbB..
....DwwwwwwwwwwwwwwwBBBBBBBcbbbbbbbbbbbbBBBBBBB.
....DwwwwwwwwwwwwwwwwwwwwwwBcbbbbbbbbbvB........
....DwwwweeeeeeeeewwwwwwwwwBcbbbbbbbbbvB........
....DwwwwwwwwwwwwwwwwwwwwwwBcbbbbbbbbbvB........
....DwwwwwwwwwwwwwwwwwwwwwwBcbbbbbbbbbvB........
....DwwwwwwwwwwwwwwwwwwwwwwBcbbbbbbbbbvB........
....DwwwweeeeeeeeewwwwwwwwwBcbbbbbbbbbvB........
....DwwwwwwwwwwwwwwwwwwwwwwBcbbbbbbbbbvB........
....DwwwwwwwwwwwwwwwwwwwwwwBcbbbbbbbbbvB........
....DwwwwwwwwwwwwwwwwwwwwwwBcbbbbbbbbbvB........
....DwwwweeeeeeeeewwwwwwwwwBcbbbbbbbbbvB........
....DwwwwwwwwwwwwwwwwwwwwwwBcbbbbbbbbbvB........
....DwwwwwwwwwwwwwwwwwwwwwwBcbbbbbbbbbvB........
....DwwwwwwwwwwwwwwwwwwwwwwBcbbbbbbbbbvB........
....DwwwweeeeeeeeewwwwwwwwwBcbbbbbbbbbvB........
....DwwwwwwwwwwwwwwwwwwwwwwBcbbbbbbbbbvB........
....DwwwwwwwwwwwwwwwwwwwwwwBcbbbbbbbbbvB........
....DwwwwwwwwwwwwwwwwwwwwwwBcbbbbbbbbbbB........
....DDDDDDDDDDDDDDDDDDDDDDDBBBBBBBBBBBBB........
................................................
''')

# Application icon 32 x 32
ICON_32 = grid('''
................................
...DDDDDDDDDDDDDDD..............
...DwwwwwwwwwwwwwDD.............
...DwwwwwwwwwwwwwDlD............
...DwwwwwwwwwwwwwDllD...........
...DwwwwwwwwwwwwwDlllD..........
...DwwwwwwwwwwwwwDllllD.........
...DwwwwwwwwwwwwwDlllllD........
...DwwwwwwwwwwwwwDllllllD.......
...DwwwwwwwwwwwwwDDDDDDDDD......
...DwwwwwwwwwwwwwwwwwwBwwD......
...DwwwwwwwwwwwwwwwwwBcBwD......
...DwweeeeeeeeewwwwwBcbvBD......
...DwwwwwwwwwwwwwwwBcbbbvB......
...DwwwwwwwwwwwwwwBcbbbbbvB.....
...DwweeeeeeeewwwBcbbbbbbbvB....
...DwwwwwwwwwwwwBcbbbbbbbbbvB...
...DwwwwwwwwwwwBcbbbbbbbbbbbvB..
...DwweeeeeeewBcbbbbbbbbbbbbbbB.
...DwwwwwwwwwBBBBBcbbbbbbbbBBBBB
...DwwwwwwwwwwwwwwBcbbbbbvB.....
...DwweeeeeeewwwwwBcbbbbbvB.....
...DwwwwwwwwwwwwwwBcbbbbbvB.....
...DwwwwwwwwwwwwwwBcbbbbbvB.....
...DwweeeeeewwwwwwBcbbbbbvB.....
...DwwwwwwwwwwwwwwBcbbbbbvB.....
...DwwwwwwwwwwwwwwBcbbbbbvB.....
...DwwwwwwwwwwwwwwBcbbbbbvB.....
...DwwwwwwwwwwwwwwBcbbbbbvB.....
...DwwwwwwwwwwwwwwBcbbbbbbB.....
...DDDDDDDDDDDDDDDBBBBBBBBB.....
................................
''')

# Application icon 24 x 24 (the tray and the caption at 150 %)
ICON_24 = grid('''
........................
..DDDDDDDDDDDD..........
..DwwwwwwwwwwDD.........
..DwwwwwwwwwwDlD........
..DwwwwwwwwwwDllD.......
..DwwwwwwwwwwDlllD......
..DwwwwwwwwwwDDDDDD.....
..DwwwwwwwwwwwwwBwD.....
..DweeeeeeewwwwBcBD.....
..DwwwwwwwwwwwBcbvB.....
..DwwwwwwwwwwBcbbbvB....
..DweeeeeewwBcbbbbbvB...
..DwwwwwwwwBcbbbbbbbvB..
..DwwwwwwwBBBBcbbbBBBBB.
..DweeeeewwwwBcbbbvB....
..DwwwwwwwwwwBcbbbvB....
..DwwwwwwwwwwBcbbbvB....
..DweeeeewwwwBcbbbvB....
..DwwwwwwwwwwBcbbbvB....
..DwwwwwwwwwwBcbbbvB....
..DweeeewwwwwBcbbbvB....
..DwwwwwwwwwwBcbbbbB....
..DDDDDDDDDDDBBBBBBB....
........................
''')

# Application icon 16 x 16 (also the small/tray icon)
ICON_16 = grid('''
.DDDDDDDD.......
.DwwwwwwDD......
.DwwwwwwDlD.....
.DwwwwwwDllD....
.DwwwwwwDDDDD...
.DwwwwwwwwwBD...
.DweeeeewwBcB...
.DwwwwwwwBcbvB..
.DweeeewBcbbbvB.
.DwwwwwBBcbbbbBB
.DweeeewwBcbvB..
.DwwwwwwwBcbvB..
.DweeewwwBcbvB..
.DwwwwwwwBcbvB..
.DwwwwwwwBcvbB..
.DDDDDDDDBBBBB..
''')


# ---------------------------------------------------------------------------
# Tray icons: the small application icon at 16, 24 and 32 px (the tray's sizes at 100, 150
# and 200 %), and the same with a round badge in the lower right corner for each state.
# ---------------------------------------------------------------------------

TRAY_SIZES = (16, 24, 32)
TRAY_BASES = [ICON_16, ICON_24, ICON_32]
BADGE_SIZES = {16: 9, 24: 13, 32: 17}


def badge_symbol(name, d):
    """The symbol's pixels (x, y) in a badge of d x d; d is odd, c its middle column."""
    c = d // 2
    u = (d - 1) // 8  # 1, 1, 2 for 9, 13, 17
    top, bottom = d // 4, d - 1 - d // 4
    if name == 'arrow':
        head = (bottom - top) // 2 + 1
        pixels = {(c + dx, top + dy) for dy in range(head) for dx in range(-dy, dy + 1)}
        return pixels | {(c + dx, y) for y in range(top + head, bottom + 1) for dx in range(-(u // 2), u // 2 + 1)}
    if name == 'bars':
        width = max(1, (d - 3) // 5)
        return {(x, y) for y in range(top, bottom + 1)
                for x in list(range(c - 1 - width, c - 1)) + list(range(c + 2, c + 2 + width))}
    # the exclamation mark: a stroke, a gap and a dot
    half = (d >= 13)
    cols = range(c - half, c + half + 1)
    dot = bottom - (1 if d >= 13 else 0)
    return {(x, y) for x in cols for y in range(top - 1, dot - 1 - (1 if d >= 13 else 0))} | \
        {(x, y) for x in cols for y in range(dot, bottom + 1)}


def with_badge(base, symbol, fill, outline, mark):
    size = len(base)
    d = BADGE_SIZES[size]
    rows = [list(row) for row in base]
    r = d / 2
    inside = {(x, y) for y in range(d) for x in range(d) if (x + 0.5 - r) ** 2 + (y + 0.5 - r) ** 2 <= r * r}
    marks = badge_symbol(symbol, d)
    for x, y in inside:
        edge = any((x + dx, y + dy) not in inside for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
        ch = outline if edge else (mark if (x, y) in marks else fill)
        rows[size - d + y][size - d + x] = ch
    return [''.join(row) for row in rows]


TRAY_STATES = {
    'uploading': ('arrow', 'n', 'G', 'w'),
    'paused': ('bars', 'y', 'Y', 'u'),
    'failed': ('exclamation', 'r', 'R', 'w'),
}
TRAY_ICONS = {state: [with_badge(base, *badge) for base in TRAY_BASES]
              for state, badge in TRAY_STATES.items()}

# Strip order is the image index the program uses.
TOOLBAR = [TB_UPLOAD, TB_STOP, TB_CLEAR_LIST, TB_SETTINGS, TB_EXIT, TB_ADD]
STATUS = [ST_UPLOADING, ST_DONE, ST_WARNING, ST_FAILED, ST_REFUSED,
          ST_STOPPED]
ICONS = [ICON_16, ICON_32, ICON_48]


# ---------------------------------------------------------------------------
# File writers
# ---------------------------------------------------------------------------

def check_cells(cells):
    for i, cell in enumerate(cells):
        if len(cell) != CELL or len(cell[0]) != CELL:
            raise ValueError('cell %d is not %d x %d' % (i, CELL, CELL))
        if cell[0][0] != '.':
            raise ValueError('cell %d: top-left pixel must be background' % i)


def strip_rows(cells):
    """RGB rows, top to bottom, of the cells laid side by side."""
    check_cells(cells)
    return [[PALETTE[ch] for cell in cells for ch in cell[y]]
            for y in range(CELL)]


def scaled_cell(cell, size):
    """The cell enlarged to size x size, each pixel taken from the nearest source pixel."""
    source = [int((i + 0.5) * CELL / size) for i in range(size)]
    return [''.join(cell[sy][sx] for sx in source) for sy in source]


def scaled_strip_rows(cells, size):
    check_cells(cells)
    big = [scaled_cell(cell, size) for cell in cells]
    return [[PALETTE[ch] for cell in big for ch in cell[y]]
            for y in range(size)]


# Cell sizes of the high-DPI strips: 15 px at 150 % (rounded as the program rounds) and 200 %.
HIGH_DPI_CELLS = {'150': 23, '200': 30}


def bmp_bytes(rows):
    """24-bit BMP: BITMAPINFOHEADER, bottom-up rows padded to 4 bytes."""
    height, width = len(rows), len(rows[0])
    stride = (width * 3 + 3) & ~3
    pixels = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        line += b'\0' * (stride - len(line))
        pixels += line
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0,
                       len(pixels), 2835, 2835, 0, 0)
    offset = 14 + len(info)
    head = struct.pack('<2sIHHI', b'BM', offset + len(pixels), 0, 0, offset)
    return head + info + bytes(pixels)


def icon_image(rows):
    """One icon image: BITMAPINFOHEADER (double height), BGRA, AND mask."""
    size = len(rows)
    xor = bytearray()
    mask = bytearray()
    mask_stride = ((size + 31) // 32) * 4
    for row in reversed(rows):
        bits = 0
        line = bytearray()
        for x, ch in enumerate(row):
            if ch == '.':
                xor += b'\0\0\0\0'
                bits |= 1 << (7 - x % 8)
            else:
                r, g, b = PALETTE[ch]
                xor += bytes((b, g, r, 0xFF))
            if x % 8 == 7:
                line.append(bits)
                bits = 0
        if size % 8:
            line.append(bits)
        line += b'\0' * (mask_stride - len(line))
        mask += line
    info = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0,
                       len(xor) + len(mask), 0, 0, 0, 0)
    return info + bytes(xor) + bytes(mask)


def ico_bytes(grids):
    images = []
    for rows in grids:
        if len(rows) != len(rows[0]):
            raise ValueError('icon grid is not square')
        images.append((len(rows), icon_image(rows)))
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32,
                           len(data), offset)
        offset += len(data)
    return out + b''.join(data for _, data in images)


def png_bytes(rows):
    """8-bit RGB PNG, no filtering."""
    height, width = len(rows), len(rows[0])
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for pixel in row:
            raw += bytes(pixel)

    def chunk(tag, data):
        crc = zlib.crc32(tag + data) & 0xFFFFFFFF
        return struct.pack('>I', len(data)) + tag + data + struct.pack('>I', crc)

    ihdr = struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr)
            + chunk(b'IDAT', zlib.compress(bytes(raw), 9))
            + chunk(b'IEND', b''))


# ---------------------------------------------------------------------------
# Preview
# ---------------------------------------------------------------------------

SCALE = 8
GAP = 8
PREVIEW_BG = (0x70, 0x70, 0x70)
CHECKER = ((0xFF, 0xFF, 0xFF), (0xD4, 0xD4, 0xD4))
BUTTON_FACE = (0xF0, 0xF0, 0xF0)  # what a toolbar usually shows behind
TASKBAR = (0x20, 0x20, 0x20)


def preview_rows():
    """Strips and icons x8 on a checker (transparent parts), then x1."""
    groups = [[cell for cell in TOOLBAR], [cell for cell in STATUS],
              list(reversed(ICONS))]
    width = GAP + max(sum(len(g[0]) * SCALE + GAP for g in group)
                      for group in groups)
    width = max(width, GAP + 4 * (48 + GAP))
    band = [max(len(g) for g in group) * SCALE for group in groups]
    small = CELL + 2 * GAP
    height = GAP + sum(b + GAP + small for b in band[:2]) + band[2] + GAP + 48 + GAP + 2 * (32 + GAP)
    canvas = [[PREVIEW_BG] * width for _ in range(height)]

    def put(x0, y0, rows, scale, background):
        for y in range(len(rows) * scale):
            for x in range(len(rows[0]) * scale):
                ch = rows[y // scale][x // scale]
                if ch == '.':
                    colour = background(x, y)
                else:
                    colour = PALETTE[ch]
                canvas[y0 + y][x0 + x] = colour

    def checker(x, y):
        return CHECKER[((x // 4) + (y // 4)) & 1]

    y0 = GAP
    for gi, group in enumerate(groups):
        x0 = GAP
        for rows in group:
            put(x0, y0, rows, SCALE, checker)
            x0 += len(rows[0]) * SCALE + GAP
        y0 += band[gi] + GAP
        if gi < 2:
            # the strip at its real size, as on a toolbar / in a list
            for y in range(small):
                for x in range(GAP, GAP + len(group) * CELL + 2 * GAP):
                    canvas[y0 + y - GAP // 2][x] = BUTTON_FACE
            x0 = 2 * GAP
            for rows in group:
                put(x0, y0 + GAP // 2, rows, 1, lambda x, y: BUTTON_FACE)
                x0 += CELL
            y0 += small
    # icons at their real size on white and on a dark taskbar
    x0 = GAP
    for background in ((0xFF, 0xFF, 0xFF), TASKBAR):
        for rows in reversed(ICONS):
            for y in range(48):
                for x in range(48):
                    canvas[y0 + y][x0 + x] = background
            off = (48 - len(rows)) // 2
            put(x0 + off, y0 + off, rows, 1, lambda x, y, c=background: c)
            x0 += 48 + GAP
    # the tray icons of each state at their three sizes, on white and on a dark taskbar
    y0 += 48 + GAP
    for background in ((0xFF, 0xFF, 0xFF), TASKBAR):
        x0 = GAP
        for icons in [TRAY_BASES] + list(TRAY_ICONS.values()):
            for rows in icons:
                for y in range(32):
                    for x in range(len(rows)):
                        canvas[y0 + y][x0 + x] = background
                put(x0, y0 + 32 - len(rows), rows, 1, lambda x, y, c=background: c)
                x0 += len(rows) + GAP // 2
            x0 += GAP
        y0 += 32 + GAP
    return canvas


# ---------------------------------------------------------------------------

def write(path, data):
    with open(path, 'wb') as f:
        f.write(data)
    print('wrote %s (%d bytes)' % (os.path.relpath(path), len(data)))


def main():
    for ch, colour in PALETTE.items():
        if ch != '.' and colour == KEY:
            raise ValueError('%r uses the transparency key colour' % ch)
    write(os.path.join(RES_DIR, 'toolbar.bmp'), bmp_bytes(strip_rows(TOOLBAR)))
    write(os.path.join(RES_DIR, 'status.bmp'), bmp_bytes(strip_rows(STATUS)))
    for suffix, size in HIGH_DPI_CELLS.items():
        write(os.path.join(RES_DIR, 'toolbar-%s.bmp' % suffix),
              bmp_bytes(scaled_strip_rows(TOOLBAR, size)))
        write(os.path.join(RES_DIR, 'status-%s.bmp' % suffix),
              bmp_bytes(scaled_strip_rows(STATUS, size)))
    write(os.path.join(RES_DIR, 'paperlift.ico'), ico_bytes(ICONS))
    write(os.path.join(RES_DIR, 'paperlift-small.ico'), ico_bytes(TRAY_BASES))
    for state, icons in TRAY_ICONS.items():
        write(os.path.join(RES_DIR, 'tray-%s.ico' % state), ico_bytes(icons))
    write(os.path.join(ART_DIR, 'preview.png'), png_bytes(preview_rows()))


if __name__ == '__main__':
    main()
