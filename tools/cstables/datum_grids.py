"""Datum-shift grids of the installation: NTv2 grid files read and checked
whole, and written as ".ll2" files (the "LL2LL" stream the datum-shift grid
reader takes), and geoid grids (NOAA ".gtx") checked before they are copied.

An NTv2 file holds one sub-grid here: its corrections are seconds of arc
with longitudes positive west, rows from the south, each row from the east.
The ".ll2" grid holds degrees with longitudes positive east, rows from the
south, each row from the west: node (c, r) carries the longitude correction
then the latitude correction, as float32.

Every check runs before anything is allocated or written: the header's
record counts and keys, the sub-grid's extent and steps, its node count
against the rows and columns, and the file length against the node count.
A file that fails raises GridError with the reason.
"""
import math
import struct

MARKER = 0xFFCC1A00
TAG_LL2LL = 0x6C6C326C
TAG_PG = 0x50472020
TAG_IPJ = struct.unpack(">I", b"IPJ ")[0]
FLOAT32 = 4
DUMMY = -1.0e32
# Arc-seconds to radians, as the datum-transform reader converts rotations.
ARC_SECOND = 4.84813681109536e-06
RECORD = 16
HEADER_RECORDS = 11
NODE_BYTES = 16
# The largest lattice a grid may have: a 1 second lattice of the whole
# earth has 1.6e12 nodes; a file of the installation is far smaller.
MAX_NODES = 1 << 28
# Units of the corrections and extents by GS_TYPE, in seconds of arc.
UNITS = {"SECONDS": 1.0, "MINUTES": 60.0, "DEGREES": 3600.0}


class GridError(Exception):
    pass


def _records(data, first, count):
    """{key: 8 value bytes} of count 16-byte records from record first."""
    out = {}
    for i in range(first, first + count):
        at = i * RECORD
        key = data[at:at + 8].decode("latin-1").strip()
        out[key] = data[at + 8:at + 16]
    return out


def _integer(records, key, order):
    if key not in records:
        raise GridError("no %s record" % key)
    return struct.unpack(order + "i", records[key][:4])[0]


def _double(records, key, order):
    if key not in records:
        raise GridError("no %s record" % key)
    value = struct.unpack(order + "d", records[key])[0]
    if not math.isfinite(value):
        raise GridError("%s is not a finite number" % key)
    return value


def _steps(low, high, step, what):
    """Intervals between low and high in steps of step: a whole number."""
    if not step > 0.0:
        raise GridError("%s step %r is not above 0" % (what, step))
    if high < low:
        raise GridError("%s extent runs backwards" % what)
    count = (high - low) / step
    whole = round(count)
    if abs(count - whole) > 1e-6 * max(1.0, count) or whole + 1 > MAX_NODES:
        raise GridError("%s extent is not a whole number of steps" % what)
    return int(whole)


class Ntv2Grid:
    """One NTv2 sub-grid: extent in degrees (east-positive), steps in
    degrees and the corrections in degrees, rows from the south and columns
    from the west: lon[r][c] and lat[r][c] as float32-exact doubles."""

    def __init__(self, origin_x, step_x, origin_y, step_y, columns, rows, lon, lat, system_from, system_to):
        self.origin_x, self.step_x, self.origin_y, self.step_y = origin_x, step_x, origin_y, step_y
        self.columns, self.rows = columns, rows
        self.lon, self.lat = lon, lat
        self.system_from, self.system_to = system_from, system_to


def read_ntv2(data):
    """The grid of an NTv2 file's bytes; GridError when the file is damaged
    or holds more than one sub-grid."""
    if len(data) < 2 * HEADER_RECORDS * RECORD:
        raise GridError("file of %d bytes is shorter than the two headers" % len(data))
    if data[:8] != b"NUM_OREC":
        raise GridError("no NUM_OREC record at the start: not an NTv2 file")
    # The byte order is the one in which the overview holds 11 records.
    order = None
    for candidate in ("<", ">"):
        if struct.unpack(candidate + "i", data[8:12])[0] == HEADER_RECORDS:
            order = candidate
    if order is None:
        raise GridError("NUM_OREC is not %d" % HEADER_RECORDS)
    overview = _records(data, 0, HEADER_RECORDS)
    if _integer(overview, "NUM_SREC", order) != HEADER_RECORDS:
        raise GridError("NUM_SREC is not %d" % HEADER_RECORDS)
    subgrids = _integer(overview, "NUM_FILE", order)
    if subgrids != 1:
        raise GridError("NUM_FILE is %d: only files of one sub-grid are converted" % subgrids)
    kind = overview.get("GS_TYPE", b"").decode("latin-1").strip().upper()
    if kind not in UNITS:
        raise GridError("GS_TYPE %r is none of SECONDS, MINUTES, DEGREES" % kind)
    unit = UNITS[kind] / 3600.0  # degrees per unit of the file
    names = [overview.get(k, b"").decode("latin-1").strip() for k in ("SYSTEM_F", "SYSTEM_T")]

    sub = _records(data, HEADER_RECORDS, HEADER_RECORDS)
    if data[HEADER_RECORDS * RECORD:HEADER_RECORDS * RECORD + 8] != b"SUB_NAME":
        raise GridError("no SUB_NAME record after the overview")
    south, north = _double(sub, "S_LAT", order), _double(sub, "N_LAT", order)
    east, west = _double(sub, "E_LONG", order), _double(sub, "W_LONG", order)
    step_y, step_x = _double(sub, "LAT_INC", order), _double(sub, "LONG_INC", order)
    intervals_y = _steps(south, north, step_y, "latitude")
    # Longitudes are positive west: the east edge is the smaller value.
    intervals_x = _steps(east, west, step_x, "longitude")
    rows, columns = intervals_y + 1, intervals_x + 1
    if rows < 2 or columns < 2:
        raise GridError("%d x %d nodes: fewer than 2 x 2" % (columns, rows))
    count = _integer(sub, "GS_COUNT", order)
    if count != rows * columns:
        raise GridError("GS_COUNT %d is not %d columns x %d rows" % (count, columns, rows))
    start = 2 * HEADER_RECORDS * RECORD
    if len(data) < start + count * NODE_BYTES:
        raise GridError("%d nodes need %d bytes; the file has %d" % (count, start + count * NODE_BYTES, len(data)))

    values = struct.unpack_from("%s%df" % (order, 4 * count), data, start)
    lon = [[0.0] * columns for _ in range(rows)]
    lat = [[0.0] * columns for _ in range(rows)]
    for r in range(rows):
        for k in range(columns):
            i = 4 * (r * columns + k)
            d_lat, d_lon = values[i], values[i + 1]
            if not (math.isfinite(d_lat) and math.isfinite(d_lon)):
                raise GridError("node %d of row %d is not a finite number" % (k, r))
            # Record k of a row lies k steps west of the east edge.
            c = columns - 1 - k
            lon[r][c] = _float32(-d_lon * unit)
            lat[r][c] = _float32(d_lat * unit)
    return Ntv2Grid(-west * unit, step_x * unit, south * unit, step_y * unit, columns, rows, lon, lat,
                    names[0], names[1])


def _float32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def check_gtx(data):
    """The (rows, columns) of a geoid grid in the NOAA vertical grid form
    (big-endian: latitude and longitude of the first node, their steps, row
    and column counts, then rows of float32 from the south); GridError when
    the header is damaged or the file is not as long as it says."""
    if len(data) < 40:
        raise GridError("file of %d bytes is shorter than the 40-byte header" % len(data))
    lat0, lon0, step_lat, step_lon, rows, columns = struct.unpack(">4d2i", data[:40])
    for name, value in (("first latitude", lat0), ("first longitude", lon0)):
        if not math.isfinite(value):
            raise GridError("%s is not a finite number" % name)
    for name, value in (("latitude step", step_lat), ("longitude step", step_lon)):
        if not (math.isfinite(value) and value > 0.0):
            raise GridError("%s %r is not above 0" % (name, value))
    if rows < 2 or columns < 2:
        raise GridError("%d x %d nodes: fewer than 2 x 2" % (columns, rows))
    if len(data) != 40 + 4 * rows * columns:
        raise GridError("%d x %d nodes need %d bytes; the file has %d" % (columns, rows, 40 + 4 * rows * columns,
                                                                      len(data)))
    return rows, columns


# ---------------------------------------------------------------- streams
def _serial(name, blocks, flags=1):
    """A serial block stream: stream header, then each block's header and
    body."""
    body = b""
    for ordinal, block in enumerate(blocks):
        body += struct.pack("<4siIi", b"\xff\x00\xe1\x1e", len(block), 0, 1) + bytes([ordinal]) * 16 + block
    return struct.pack("<4siIi", b"\xff\x00\xf0\x0f", len(body), 0, flags) + name.encode().ljust(16, b"\0") + body


def _field(text):
    data = text.encode("utf-8")[:63]
    return data + bytes(64 - len(data))


def ipj_stream(datum, ellipsoid, radius, eccentricity, meridian, transform=None):
    """The "IPJ" stream of a geographic system in degrees on a datum.
    transform: None for no datum transform, else (name, [dX, dY, dZ]
    metres, [Rx, Ry, Rz] arc-seconds, scale change in parts per million)."""
    record = _field(datum) + struct.pack("<iii", 1, 0, 0) + _field(datum) + _field(ellipsoid)
    record += struct.pack("<3d", radius, eccentricity, meridian)
    if transform is None:
        record += _field("") + struct.pack("<7d", DUMMY, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0)
    else:
        name, shifts, rotations, scale = transform
        record += _field(name) + struct.pack("<7d", *shifts, *(r * ARC_SECOND for r in rotations),
                                             1.0 + scale * 1.0e-6)
    record += _field("dega") + struct.pack("<d", 1.0) + _field("") + struct.pack("<8d", *[DUMMY] * 8)
    assert len(record) == 548
    main = struct.pack("<IIi", MARKER, TAG_IPJ, 1) + record
    orientation = struct.pack("<i3d8d", 0, 0.0, 0.0, 0.0, *[DUMMY] * 8)
    return _serial("IPJ", [main, orientation, bytes(64)])


def _pager(grid):
    """The "PG" stream of the nodes: float32, one pager row per node row,
    two pager columns a node; 32 x 32 element blocks in 2 x 2 quads, each
    block written plain."""
    rows, columns = grid.rows, 2 * grid.columns
    ex = -(-columns // 32)
    ex += ex & 1
    ey = -(-rows // 32)
    ey += ey & 1
    fill = struct.pack("<f", DUMMY)
    pager_rows = []
    for r in range(rows):
        row = []
        for c in range(grid.columns):
            row += [grid.lon[r][c], grid.lat[r][c]]
        pager_rows.append(struct.pack("<%df" % columns, *row))
    out = [struct.pack("<II5i", MARKER, TAG_PG, 1, FLOAT32, columns, rows, ex * ey)]
    per_row = ex // 2
    for i in range(ex * ey):
        quad, inner = divmod(i, 4)
        bx = quad % per_row * 2 + (inner & 1)
        by = quad // per_row * 2 + (inner >> 1)
        block = b""
        for r in range(by * 32, by * 32 + 32):
            first = bx * 32
            if r < rows and first < columns:
                part = pager_rows[r][4 * first:4 * min(first + 32, columns)]
                block += part + fill * (32 - len(part) // 4)
            else:
                block += fill * 32
        out.append(struct.pack("<ii", 0, 4096) + block)
    return _serial("PG", [b"".join(out)])


def ll2_stream(grid, source, target):
    """The ".ll2" file of a grid between two systems (ipj_stream texts)."""
    header = struct.pack("<IIi4d", MARKER, TAG_LL2LL, 1, grid.origin_x, grid.step_x, grid.origin_y, grid.step_y)
    return _serial("LL2LL", [header + _pager(grid) + source + target])
