#!/usr/bin/env python3
"""Writes the coordinate-system CSV tables of the installation from the EPSG
registry held in PROJ's database (proj.db of proj-data).

    make_cs_tables.py PROJ_DB OUTPUT_FOLDER

Tables written (the key column first):
  units.csv        Unit_length, Factor, Code, Description, PE_Unit (the
                   unit's name, cut to what a projection row can hold, then
                   its whole name as the description)
  ellipsoid.csv    Ellipsoid, Major_axis, Eccentricity, CODE
  ellipsoid_alias.csv  alias, Ellipsoid
  datum.csv        Datum, Ellipsoid, Prime_meridian, Datum_trf, CODE, ESRI,
                   ESRISHORTS, Geoid
  Datum_Alias.csv  alias, Datum, Datum_trf
  datumtrf.csv     Datum_trf, dX, dY, dZ, Rx, Ry, Rz, scale, datum,
                   Area_of_use, CODE
  ldatum.csv       local name, Datum_trf
  transform.csv    Transform, Method, Unit_length, Unit_angle, P1..P8, CODE
  ipj_pcs.csv      PCS_name, Transform, Datum, CODE, ESRI
  esri_cs.csv      ESRI_name, FULLSTRING, CODE: ready-made ESRI strings
                   (PROJ's WKT1_ESRI, through pyproj) of a chosen set of
                   systems whose methods the ESRI string reader knows,
                   keyed by their ESRI names
  mapproj.csv      Name, Type, POSC, CODE: the datum names that ".prj" files
                   commonly give, each naming a geographic system of
                   "datum" (Type "Geographic") or a transform of
                   "datumtrf" (Type "Datum transform") by its EPSG code

    make_cs_tables.py PROJ_DB OUTPUT_FOLDER [ETC_FOLDER [GRID_FILE...]]

writes also mapproj.dtm into ETC_FOLDER (the installation's "etc" folder,
where the ".prj" reader looks for it; OUTPUT_FOLDER when not given): datums
of ".prj" files by figure and shifts, "name, major axis, eccentricity, dX,
dY, dZ" with the shifts from WGS 84 to the datum, each line's source named
in its comment.

GRID_FILE names installed grids: each NTv2 file (".gsb", one sub-grid) is
written as a datum-shift grid "<name>.ll2" into ETC_FOLDER, and the
registry's NTv2 transforms that use it become "datumtrf" rows named
"<registry name> [<name>]"; each geoid grid (".gtx") is copied into
ETC_FOLDER, and the compound systems of GEOID_SYSTEMS that name it become
datums whose "Geoid" is the file.  Every grid file is read and checked whole
first: a damaged one stops the run with its reason and nothing written.

Only EPSG objects that are not deprecated are taken.  A datum here is a
geographic 2D coordinate system (its name is the key, its code the CODE).
Datum transforms are the seven-parameter (or three-parameter) shifts to
WGS 84, with the rotations in the position-vector sense (coordinate-frame
rotations change sign), shifts in metres, rotations in arc-seconds and the
scale change in parts per million.  The usual transform of KKJ carries the
qualifier " [KKJ]" that sends that datum through the transform's Finnish
plane transform; its registry name stays a local name of it.  A projection
whose method the method table expresses is written with that method and its
parameters in the method's slots; a projection of any other EPSG method
keeps the EPSG method name, which the reader refuses as an unsupported
projection.  Projections that would name a method of the table but mean
something else are left out: Mercator (variant A) with a scale factor other
than 1 (the table's Mercator takes its scale from the latitude of true
scale) and the south-orientated Transverse Mercator (the table's
south-oriented row is the plain one).  Polar stereographic (variant B) is
the table's true-scale polar stereographic, whose false origin lies on the
latitude of true scale, not at the pole: its false northing is moved by
that latitude's distance from the pole, which depends on the ellipsoid, so
such a row is written for each ellipsoid its systems use.  Brackets in the
names of datum transforms are written as parentheses unless they hold a
qualifier that the reader acts on.

The output is deterministic: rows are sorted and numbers are written in
their shortest exact decimal form.
"""
import csv
import io
import math
import os
import sqlite3
import sys
from decimal import Decimal

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import datum_grids  # noqa: E402

# Text fields of the coordinate-system object are 64 bytes with their
# terminator: longer keys could not be read back from the object.
MAX_KEY = 63
# The projection reader keeps 31 bytes of a unit name.
MAX_UNIT = 31

DEGREE = 9102
GRAD = 9105
DMS = 9110
ARC_SECOND = 9104
METRE = 9001
UNITY = 9201
PPM = 9202
WGS84_DATUM = 6326
# Kartastokoordinaattijarjestelma (1966): the transform converts its
# systems to WGS 84 through the built-in plane transform of the Finland
# Uniform Coordinate System when the datum transform's bracketed qualifier
# is KKJ_QUALIFIER.
KKJ_DATUM = 6123
KKJ_QUALIFIER = "KKJ"

# The method table's rows that EPSG methods map to: EPSG method code ->
# (method name of the table, {slot: EPSG parameter code}).  Slots 0-3 and 7
# hold angles, 4 the scale factor, 5 and 6 the false easting and northing.
NATURAL = {0: 8801, 1: 8802, 4: 8805, 5: 8806, 6: 8807}
NATURAL_NO_SCALE = {0: 8801, 1: 8802, 5: 8806, 6: 8807}
FALSE_ORIGIN = {0: 8823, 1: 8824, 2: 8821, 3: 8822, 5: 8826, 6: 8827}
HOTINE_A = {0: 8811, 1: 8812, 2: 8813, 3: 8814, 4: 8815, 5: 8806, 6: 8807}
HOTINE_B = {0: 8811, 1: 8812, 2: 8813, 3: 8814, 4: 8815, 5: 8816, 6: 8817}
METHODS = {
    9801: ("Lambert Conic Conformal (1SP)", NATURAL),
    9802: ("Lambert Conic Conformal (2SP)", FALSE_ORIGIN),
    9803: ("Lambert Conic Conformal (2SP Belgium)", FALSE_ORIGIN),
    9822: ("*Albers Equal-Area Conic", FALSE_ORIGIN),
    9818: ("*Polyconic", NATURAL_NO_SCALE),
    9806: ("Cassini-Soldner", NATURAL_NO_SCALE),
    9807: ("Transverse Mercator", NATURAL),
    9810: ("Polar Stereographic", NATURAL),
    9809: ("Oblique Stereographic (EPSG)", NATURAL),
    9811: ("New Zealand Map Grid", NATURAL_NO_SCALE),
    9812: ("Hotine Oblique Mercator", HOTINE_A),
    9815: ("Oblique Mercator", HOTINE_B),
    9813: ("Laborde Oblique Mercator", {0: 8811, 1: 8812, 2: 8813, 4: 8815, 5: 8806, 6: 8807}),
    9820: ("Lambert Azimuthal Equal-Area", NATURAL_NO_SCALE),
    # The table's Mercator takes the latitude of true scale in slot 0 and
    # never a scale factor: variant B directly, variant A only on the equator
    # with scale 1.
    9804: ("Mercator (1SP)", NATURAL),
    9805: ("Mercator (1SP)", {0: 8823, 1: 8802, 5: 8806, 6: 8807}),
    # The standard parallel is the table's latitude of true scale.
    9829: ("Polar Stereographic", {0: 8832, 1: 8833, 5: 8806, 6: 8807}),
}
# Rows that the table's methods would misread.
LEFT_OUT_METHODS = {9808}

# Names and short codes of the method table; an EPSG method name kept as it
# is must not be taken for one of them.
TABLE_METHOD_TEXTS = {
    t.lower()
    for t in (
        "*unknown", "Geographic", "Lambert Conic Conformal (1SP)", "LCC1", "Lambert Conic Conformal (2SP)", "LCC2",
        "Lambert Conic Conformal (2SP Belgium)", "LCC2B", "*Albers Equal-Area Conic", "AEAC", "*Equidistant Conic",
        "EC", "*Polyconic", "POLY", "Mercator (1SP)", "MERC1", "Mercator (2SP)", "MERC2", "Cassini-Soldner", "CS",
        "Transverse Mercator", "TM", "Transverse Mercator (South Oriented)", "TMS",
        "*Transverse Mercator (Spherical)", "TMSPH", "Polar Stereographic", "PS", "Oblique Stereographic", "OS",
        "New Zealand Map Grid", "NZMG", "Hotine Oblique Mercator", "HOM", "*Hotine Oblique Mercator (2PT)", "HOM2",
        "Laborde Oblique Mercator", "LOM", "Swiss Oblique Cylindrical", "SOM", "Oblique Mercator", "OM",
        "Lambert Azimuthal Equal-Area", "LAEA", "*Robinson", "ROB", "Oblique Stereographic (EPSG)", "OS2")
}

HELMERT_METHODS = {9603, 1031, 9606, 1033}
COORDINATE_FRAME_METHODS = {9607, 1032}


def number(value):
    """The shortest decimal text that reads back as the same double, without
    an exponent."""
    if value is None:
        return ""
    value = float(value)
    if value == 0:
        return "0"
    text = format(Decimal(repr(value)), "f")
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    return text


def unbracketed(name):
    """A name with its square brackets turned into parentheses."""
    return name.replace("[", "(").replace("]", ")")


def dms_degrees(value):
    """Degrees of a sexagesimal DMS number (DDD.MMSSsss)."""
    text = repr(float(value))
    negative = text.startswith("-")
    if negative:
        text = text[1:]
    if "e" in text or "E" in text:
        text = format(Decimal(text), "f")
    whole, _, fraction = text.partition(".")
    fraction = (fraction + "0000")
    minutes = Decimal(fraction[:2])
    seconds = Decimal(fraction[2:4] + "." + (fraction[4:] or "0"))
    degrees = Decimal(whole) + minutes / 60 + seconds / 3600
    return float(-degrees if negative else degrees)


class Registry:
    def __init__(self, path):
        self.db = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
        self.units = {}
        for code, name, kind, factor, deprecated in self.db.execute(
                "SELECT code, name, type, conv_factor, deprecated FROM unit_of_measure WHERE auth_name='EPSG'"):
            self.units[int(code)] = (name, kind, factor, deprecated)
        self.esri = {}
        for table, code, alt in self.db.execute(
                "SELECT table_name, code, alt_name FROM alias_name WHERE auth_name='EPSG' AND source='ESRI' "
                "ORDER BY table_name, code, alt_name"):
            self.esri.setdefault((table, int(code)), alt)
        self.extents = {}
        for table, code, name, south, north, west, east in self.db.execute(
                "SELECT u.object_table_name, u.object_code, e.name, e.south_lat, e.north_lat, e.west_lon, e.east_lon "
                "FROM usage u JOIN extent e ON e.auth_name=u.extent_auth_name AND e.code=u.extent_code "
                "WHERE u.object_auth_name='EPSG' ORDER BY u.object_table_name, u.object_code, e.code"):
            area = 0.0
            if None not in (south, north, west, east):
                width = east - west if east >= west else east + 360 - west
                area = width * (math.sin(math.radians(north)) - math.sin(math.radians(south)))
            self.extents.setdefault((table, int(code)), []).append((area, name))

    def unit_key(self, code):
        """The name a linear unit goes by in the tables: its EPSG name,
        cut to the 31 bytes that the projection reader keeps of a unit name
        (the units table's "Description" keeps the whole name)."""
        return self.units[code][0].encode("utf-8")[:MAX_UNIT].decode("utf-8", "ignore").rstrip()

    def extent(self, table, code):
        """(largest area, its name) of an object's areas of use."""
        areas = self.extents.get((table, code), [])
        if not areas:
            return (0.0, "")
        return max(areas, key=lambda a: (a[0], [-ord(ch) for ch in a[1]]))

    def factor(self, uom, kind):
        unit = self.units.get(int(uom)) if uom is not None else None
        if unit is None or unit[1] != kind or unit[2] is None:
            return None
        return unit[2]

    def convert(self, value, uom, to, kind):
        """A value in the unit to, or None when its own unit is not known;
        a value already in that unit is taken as it is."""
        if uom is not None and int(uom) == to:
            return float(value)
        factor = self.factor(uom, kind)
        if factor is None:
            return None
        return float(value) * factor / self.units[to][2]

    def degrees(self, value, uom):
        """An angle in degrees, or None when its unit is not known."""
        uom = int(uom)
        if uom in (DEGREE, 9122):
            return float(value)
        if uom == GRAD:
            return float(Decimal(repr(float(value))) * Decimal("0.9"))
        if uom == DMS:
            return dms_degrees(value)
        factor = self.factor(uom, "angle")
        if factor is None:
            return None
        return float(value) * factor / self.units[DEGREE][2]


def unique_keys(rows, key_of):
    """Rows whose keys are new (ASCII case ignored, as the tables are
    searched) and fit the object's text fields; the first row wins."""
    seen = set()
    out = []
    for row in rows:
        key = key_of(row)
        folded = key.lower()
        if not key or len(key.encode("utf-8")) > MAX_KEY or folded in seen:
            continue
        seen.add(folded)
        out.append(row)
    return out


def build(registry, grids=None, geoids=None, files=None):
    """The tables; grids {base name: NTv2 grid} of the installed datum-shift
    grid files, whose ".ll2" bytes go into files {file name: bytes};
    geoids {file name: path} of the installed geoid grids."""
    db = registry.db
    tables = {}

    # Linear units, by code: the first row of a factor is its usual unit.
    units = []
    for code in sorted(registry.units):
        name, kind, factor, deprecated = registry.units[code]
        # Rates (metres per year and the like) are no units of a coordinate.
        if kind != "length" or deprecated or factor is None or " per " in name:
            continue
        units.append([registry.unit_key(code), number(factor), str(code), name,
                      registry.esri.get(("unit_of_measure", code), "")])
    tables["units"] = (["Unit_length", "Factor", "Code", "Description", "PE_Unit"],
                       unique_keys(units, lambda r: r[0]))

    # Ellipsoids: the inverse flattening where it defines the figure, else
    # the eccentricity from the two axes (a sphere has 0).
    ellipsoids = []
    ellipsoid_alias = []
    for code, name, a, uom, rf, b in db.execute(
            "SELECT code, name, semi_major_axis, uom_code, inv_flattening, semi_minor_axis FROM ellipsoid "
            "WHERE auth_name='EPSG' AND deprecated=0 AND celestial_body_code='EARTH' ORDER BY code"):
        factor = registry.factor(uom, "length")
        if factor is None:
            continue
        if rf is not None:
            shape = number(rf)
        else:
            ratio = float(b) / float(a)
            shape = number(math.sqrt(max(0.0, 1.0 - ratio * ratio)))
        ellipsoids.append([name, number(float(a) * factor), shape, str(code)])
        alias = registry.esri.get(("ellipsoid", int(code)))
        if alias:
            # The reader of outside strings looks names up with blanks for
            # the underscores.
            ellipsoid_alias.append([alias.replace("_", " "), name])
    ellipsoids = unique_keys(ellipsoids, lambda r: r[0])
    known_ellipsoids = {r[0] for r in ellipsoids}
    # Each figure as the ellipsoid reader takes it: the semi-major axis in
    # metres and the squared eccentricity (a shape above 1 is the inverse
    # flattening).
    figures = {}
    for name, major, shape, _ in ellipsoids:
        value = float(shape)
        if value > 1.0:
            f = 1.0 / value
            figures[name] = (float(major), f * (2.0 - f))
        else:
            figures[name] = (float(major), value * value)
    folded_ellipsoids = {r[0].lower() for r in ellipsoids}
    ellipsoid_alias = unique_keys(
        sorted((r for r in ellipsoid_alias if r[0].lower() not in folded_ellipsoids), key=lambda r: r[0].lower()),
        lambda r: r[0])
    tables["ellipsoid"] = (["Ellipsoid", "Major_axis", "Eccentricity", "CODE"], ellipsoids)
    tables["ellipsoid_alias"] = (["Ellipsoid_alias", "Ellipsoid"], ellipsoid_alias)

    # Datums: the geographic 2D systems, one per geodetic datum (the lowest
    # code).
    datums = []
    for code, name, datum_code, ellipsoid, meridian, meridian_uom in db.execute(
            "SELECT c.code, c.name, d.code, e.name, p.longitude, p.uom_code FROM geodetic_crs c "
            "JOIN geodetic_datum d ON d.auth_name=c.datum_auth_name AND d.code=c.datum_code "
            "JOIN ellipsoid e ON e.auth_name=d.ellipsoid_auth_name AND e.code=d.ellipsoid_code "
            "JOIN prime_meridian p ON p.auth_name=d.prime_meridian_auth_name AND p.code=d.prime_meridian_code "
            "WHERE c.auth_name='EPSG' AND c.deprecated=0 AND c.type='geographic 2D' AND e.celestial_body_code='EARTH' "
            "ORDER BY c.code"):
        meridian = registry.degrees(meridian, meridian_uom)
        if meridian is None or ellipsoid not in known_ellipsoids:
            continue
        datums.append({"code": int(code), "name": name, "datum": int(datum_code), "ellipsoid": ellipsoid,
                       "meridian": meridian})
    datums = unique_keys(datums, lambda r: r["name"])
    by_datum = {}
    for d in datums:
        by_datum.setdefault(d["datum"], d)
    crs_datum = {}
    for code, datum_code in db.execute(
            "SELECT code, datum_code FROM geodetic_crs WHERE auth_name='EPSG' AND datum_auth_name='EPSG'"):
        crs_datum[int(code)] = int(datum_code)

    # Datum transforms to WGS 84 from the datum of each source system.
    transforms = []
    for row in db.execute(
            "SELECT code, name, method_code, source_crs_code, target_crs_code, accuracy, tx, ty, tz, "
            "translation_uom_code, rx, ry, rz, rotation_uom_code, scale_difference, scale_difference_uom_code, "
            "rate_tx, rate_rx, rate_scale_difference, epoch, px "
            "FROM helmert_transformation WHERE auth_name='EPSG' AND deprecated=0 AND source_crs_auth_name='EPSG' "
            "AND target_crs_auth_name='EPSG' ORDER BY code"):
        (code, name, method, source, target, accuracy, tx, ty, tz, t_uom, rx, ry, rz, r_uom, ds, s_uom, rate_t,
         rate_r, rate_s, epoch, px) = row
        method = int(method)
        if method not in HELMERT_METHODS and method not in COORDINATE_FRAME_METHODS:
            continue
        if any(v is not None for v in (rate_t, rate_r, rate_s, epoch, px)):
            continue
        if crs_datum.get(int(target)) != WGS84_DATUM:
            continue
        datum = by_datum.get(crs_datum.get(int(source)))
        if datum is None or datum["datum"] == WGS84_DATUM:
            continue
        shifts = [registry.convert(v, t_uom, METRE, "length") for v in (tx, ty, tz)]
        rotations = [0.0, 0.0, 0.0]
        if any(v is not None for v in (rx, ry, rz)):
            sign = -1.0 if method in COORDINATE_FRAME_METHODS else 1.0
            rotations = [registry.convert(v or 0.0, r_uom, ARC_SECOND, "angle") for v in (rx, ry, rz)]
            rotations = [None if r is None else sign * r for r in rotations]
        scale = 0.0
        if ds is not None:
            scale = registry.convert(ds, s_uom, PPM, "scale")
        if None in shifts or None in rotations or scale is None:
            continue
        area, area_name = registry.extent("helmert_transformation", int(code))
        transforms.append({"code": int(code), "name": name, "datum": datum, "shifts": shifts,
                           "rotations": rotations, "scale": scale, "area": area, "area_name": area_name,
                           "accuracy": accuracy})
    transforms = unique_keys(transforms, lambda r: r["name"])

    # A bracket in a datum transform's name is read as its qualifier (a
    # plane transform, or a grid or geoid file): a registry name that
    # brackets a plain part of its name (a realisation) is written with
    # parentheses instead, and the registry name becomes a local name of it
    # (below); one whose new name another row has already is left out.
    renamed = {}
    taken = {t["name"].lower() for t in transforms}
    kept = []
    for t in transforms:
        name = unbracketed(t["name"])
        if name != t["name"]:
            if name.lower() in taken:
                continue
            taken.add(name.lower())
            renamed[t["name"]] = name
            t["name"] = name
        kept.append(t)
    transforms = kept

    # A datum's usual transform: the one used over the widest area, then the
    # most accurate, then the oldest.
    usual = {}
    for t in sorted(transforms, key=lambda t: (-t["area"], t["accuracy"] if t["accuracy"] is not None else 1e9,
                                               t["code"])):
        usual.setdefault(t["datum"]["name"], t["name"])

    # KKJ's usual transform carries the qualifier that routes the datum
    # through the plane transform; its seven parameters stay for the paths
    # that do not use the plane, its code still finds it, and its registry
    # name becomes a local name of it (below).
    kkj = by_datum.get(KKJ_DATUM)
    if kkj is not None and kkj["name"] in usual:
        shift = next(t for t in transforms if t["name"] == usual[kkj["name"]])
        name = f"{shift['name']} [{KKJ_QUALIFIER}]"
        if len(name.encode("utf-8")) <= MAX_KEY and name.lower() not in {t["name"].lower() for t in transforms}:
            renamed[shift["name"]] = name
            shift["name"] = name
            usual[kkj["name"]] = name
    grid_rows = grid_transforms(registry, grids or {}, by_datum, crs_datum, figures, transforms, usual, renamed,
                                files if files is not None else {})
    tables["datumtrf"] = (
        ["Datum_trf", "dX", "dY", "dZ", "Rx", "Ry", "Rz", "scale", "datum", "Area_of_use", "CODE"],
        [[t["name"]] + [number(v) for v in t["shifts"] + t["rotations"] + [t["scale"]]] +
         [t["datum"]["name"], t["area_name"], str(t["code"])] for t in transforms] + grid_rows)

    datum_rows = []
    for d in datums:
        esri = registry.esri.get(("geodetic_crs", d["code"]), "")
        datum_rows.append([d["name"], d["ellipsoid"], number(d["meridian"]), usual.get(d["name"], ""),
                           str(d["code"]), esri, "", ""])
    datum_rows += geoid_datums(registry, geoids or {}, datum_by_crs(datums), usual)
    tables["datum"] = (["Datum", "Ellipsoid", "Prime_meridian", "Datum_trf", "CODE", "ESRI", "ESRISHORTS", "Geoid"],
                       datum_rows)

    # Other names of the datums: the geodetic datums' names and aliases and
    # the systems' aliases, none that is a datum's own name.
    taken = {d["name"].lower() for d in datums}
    aliases = []
    for d in datums:
        names = [n for (n,) in db.execute("SELECT name FROM geodetic_datum WHERE auth_name='EPSG' AND code=?",
                                          (d["datum"],))]
        names += [n for (n,) in db.execute(
            "SELECT alt_name FROM alias_name WHERE auth_name='EPSG' AND ((table_name='geodetic_datum' AND code=?) "
            "OR (table_name='geodetic_crs' AND code=?)) ORDER BY source, alt_name", (d["datum"], d["code"]))]
        for n in names:
            # A name that reads as a whole number would be taken for a code.
            if n.lower() not in taken and not n.strip().lstrip("+-").isdigit():
                aliases.append([n, d["name"], usual.get(d["name"], "")])
    aliases = unique_keys(sorted(aliases, key=lambda r: (r[0].lower(), r[0])), lambda r: r[0])
    tables["Datum_Alias"] = (["Datum_Alias", "Datum", "Datum_trf"], aliases)

    # Local names of datum transforms: "<datum> to WGS 84" for the usual one,
    # and the registry name of a renamed one.
    trf_names = {t["name"].lower() for t in transforms}
    local = [[f"{unbracketed(datum)} to WGS 84", name] for datum, name in usual.items()]
    local += [[f"{datum} to WGS 84", name] for datum, name in usual.items() if unbracketed(datum) != datum]
    local += [[registry_name, name] for registry_name, name in renamed.items()]
    local = [r for r in local if r[0].lower() not in trf_names]
    local = unique_keys(sorted(local, key=lambda r: (r[0].lower(), r[0])), lambda r: r[0])
    tables["ldatum"] = (["ldatum", "Datum_trf"], local)

    # Projections and projected coordinate systems.
    datum_by_code = datum_by_crs(datums)
    axis_units = {}
    for cs, order, uom in db.execute(
            "SELECT coordinate_system_code, coordinate_system_order, uom_code FROM axis "
            "WHERE auth_name='EPSG' ORDER BY coordinate_system_code, coordinate_system_order"):
        axis_units.setdefault(int(cs), []).append(int(uom) if uom is not None else None)
    conversions = {}
    for row in db.execute("SELECT * FROM conversion_table WHERE auth_name='EPSG'"):
        conversions[int(row[1])] = row
    method_names = {int(code): name for code, name in db.execute(
        "SELECT code, name FROM conversion_method WHERE auth_name='EPSG'")}

    transform_rows = {}   # key -> row
    transform_of = {}     # (conversion, unit, figure or None) -> key
    pcs_rows = []
    for code, name, cs, base, conversion in db.execute(
            "SELECT code, name, coordinate_system_code, geodetic_crs_code, conversion_code FROM projected_crs "
            "WHERE auth_name='EPSG' AND deprecated=0 AND geodetic_crs_auth_name='EPSG' AND "
            "conversion_auth_name='EPSG' ORDER BY code"):
        datum = datum_by_code.get(int(base))
        units = axis_units.get(int(cs) if cs is not None else -1, [])
        if datum is None or len(units) != 2 or units[0] != units[1] or units[0] not in registry.units:
            continue
        unit = units[0]
        if registry.factor(unit, "length") is None:
            continue
        conversion = int(conversion)
        row_of = conversions.get(conversion)
        # A false origin that depends on the figure makes a row per figure.
        figure = figures[datum["ellipsoid"]] if row_of is not None and row_of[5] in (9829, "9829") else None
        known = (conversion, unit, figure)
        if known not in transform_of:
            row = transform_row(registry, row_of, method_names, unit, figure)
            if row is None:
                continue
            key = row[0]
            if key.lower() in transform_rows:
                key = f"{key} ({registry.unit_key(unit) if figure is None else datum['ellipsoid']})"
                row = [key] + row[1:-1] + [""]
            if len(key.encode("utf-8")) > MAX_KEY or key.lower() in transform_rows:
                continue
            transform_rows[key.lower()] = row
            transform_of[known] = key
        pcs_rows.append([name, transform_of[known], datum["name"], str(code),
                         registry.esri.get(("projected_crs", int(code)), "")])
    pcs_rows = unique_keys(pcs_rows, lambda r: r[0])

    # Short names of a datum in outside (ESRI) projected-system names: the
    # prefix that such a name puts before the projection's own name, and
    # the geographic system's outside name less its "GCS_".  The search
    # tries them from the last to the first.
    prefixes = {}
    for name, transform, datum, code, esri in pcs_rows:
        projection = transform.replace(" ", "_").lower()
        if esri and esri.lower().endswith("_" + projection) and len(esri) > len(projection) + 1:
            prefixes.setdefault(datum, set()).add(esri[:len(esri) - len(projection) - 1])
    for row in datum_rows:
        shorts = sorted(prefixes.get(row[0], set()))
        if row[5].lower().startswith("gcs_") and row[5][4:] not in shorts:
            shorts.append(row[5][4:])
        text = "|".join(shorts)
        row[6] = text if len(text) < 4000 else ""
    transforms_sorted = sorted(transform_rows.values(), key=lambda r: (int(r[-1]) if r[-1] else 1 << 40, r[0]))
    tables["transform"] = (["Transform", "Method", "Unit_length", "Unit_angle", "P1", "P2", "P3", "P4", "P5", "P6",
                            "P7", "P8", "CODE"], transforms_sorted)
    tables["ipj_pcs"] = (["PCS_name", "Transform", "Datum", "CODE", "ESRI"], pcs_rows)
    return tables


NTV2_METHOD = 9615


def datum_by_crs(datums):
    return {d["code"]: d for d in datums}


def grid_transforms(registry, grids, by_datum, crs_datum, figures, transforms, usual, renamed, files):
    """The "datumtrf" rows of the registry's NTv2 transforms whose grid file
    is installed, and the ".ll2" file of each installed grid (into files).

    A row is the registry's name with the grid's file name in brackets (the
    registry name becomes a local name of it, through renamed); it belongs
    to the datum the grid shifts from, holds no parameters and no code.  The grid's
    ".ll2" file carries that datum without a transform, so that the steps
    into and out of its latitude and longitude cancel, and the datum it
    shifts to with that datum's usual transform, so that the shift ends on
    WGS 84.  The pair is that of the lowest code to WGS 84, else of the
    lowest code; a transform of the same grid from a datum on another
    figure is left out.  A grid that no transform
    names takes the pair its header names, when both are datums of the
    tables."""
    installed = {base.lower(): base for base in grids}
    found = {}
    for code, name, source, target, grid_name, old_name, inverse in registry.db.execute(
            "SELECT g.code, g.name, g.source_crs_code, g.target_crs_code, g.grid_name, a.old_proj_grid_name, "
            "a.inverse_direction FROM grid_transformation g "
            "LEFT JOIN grid_alternatives a ON a.original_grid_name = g.grid_name "
            "WHERE g.auth_name='EPSG' AND g.deprecated=0 AND g.method_code=? AND g.source_crs_auth_name='EPSG' "
            "AND g.target_crs_auth_name='EPSG' ORDER BY g.code", (NTV2_METHOD,)):
        base = installed.get(os.path.splitext(old_name or "")[0].lower())
        if base is None:
            base, inverse = installed.get(os.path.splitext(grid_name)[0].lower()), 0
        if base is None:
            continue
        shift_from, shift_to = (target, source) if inverse else (source, target)
        d_from = by_datum.get(crs_datum.get(int(shift_from)))
        d_to = by_datum.get(crs_datum.get(int(shift_to)))
        if d_from is None or d_to is None or d_from["datum"] == d_to["datum"]:
            continue
        found.setdefault(base, []).append((int(code), name, d_from, d_to))

    names = {}
    for d in by_datum.values():
        names.setdefault(d["name"].lower(), d)
    usual_shift = {t["name"]: t for t in transforms}
    taken = {t["name"].lower() for t in transforms}
    rows = []
    for base in sorted(grids):
        grid = grids[base]
        candidates = found.get(base, [])
        if candidates:
            # The tables' transforms lead to WGS 84: a grid that the
            # registry also takes to WGS 84 ends there, so that a shift to
            # WGS 84 needs no step through geocentric coordinates after it.
            first = min(candidates, key=lambda t: (t[3]["datum"] != WGS84_DATUM, t[0]))
            d_from, d_to = first[2], first[3]
        else:
            d_from, d_to = names.get(grid.system_from.lower()), names.get(grid.system_to.lower())
            if d_from is None or d_to is None:
                sys.stderr.write("make_cs_tables.py: %s: no transform of the registry and no datums of the tables "
                                 "name it; not installed\n" % base)
                continue
        for code, name, d, _ in candidates:
            if figures[d["ellipsoid"]] != figures[d_from["ellipsoid"]]:
                continue
            key = f"{unbracketed(name)} [{base}]"
            if len(key.encode("utf-8")) > MAX_KEY or key.lower() in taken:
                continue
            taken.add(key.lower())
            renamed[name] = key
            area = registry.extent("grid_transformation", code)[1]
            # No code: a transform read by its code keeps the code as its
            # name, which would lose the grid and shift nothing.
            rows.append([key] + ["0"] * 7 + [d["name"], area, ""])
        files[base + ".ll2"] = datum_grids.ll2_stream(grid, system_stream(d_from, figures, None),
                                                      system_stream(d_to, figures,
                                                                    usual_shift.get(usual.get(d_to["name"]))))
    return rows


def system_stream(datum, figures, shift):
    """The "IPJ" stream of a geographic system on a datum of the tables,
    with a transform of "datumtrf" (or none)."""
    a, e2 = figures[datum["ellipsoid"]]
    transform = None
    if shift is not None:
        transform = (shift["name"], shift["shifts"], shift["rotations"], shift["scale"])
    return datum_grids.ipj_stream(datum["name"], datum["ellipsoid"], a, math.sqrt(e2), datum["meridian"], transform)


# Datums with a geoid: compound systems of the registry by code, and the
# installed geoid grid file each names in "Geoid".
GEOID_SYSTEMS = [(9707, "egm96_15.gtx")]


def geoid_datums(registry, geoids, by_crs, usual):
    """"datum" rows of the compound systems whose geoid grid is installed:
    the horizontal system's figure, prime meridian and usual transform,
    under the compound system's name and code."""
    rows = []
    for code, geoid in GEOID_SYSTEMS:
        if geoid not in geoids:
            continue
        found = registry.db.execute(
            "SELECT name, horiz_crs_code FROM compound_crs WHERE auth_name='EPSG' AND code=? AND deprecated=0 "
            "AND horiz_crs_auth_name='EPSG'", (code,)).fetchone()
        horizontal = by_crs.get(int(found[1])) if found else None
        if horizontal is None:
            raise ValueError("geoid: EPSG %d is no compound system on a datum of the tables" % code)
        rows.append([found[0], horizontal["ellipsoid"], number(horizontal["meridian"]),
                     usual.get(horizontal["name"], ""), str(code), "", "", geoid])
    return rows


def transform_row(registry, conversion, method_names, unit, figure=None):
    """The "transform" row of an EPSG conversion for a system in that linear
    unit, or None when the row cannot be written.  figure, (semi-major axis
    in metres, squared eccentricity), is the ellipsoid of the systems that
    use the row, where the row's numbers depend on it."""
    if conversion is None:
        return None
    code, name, method = int(conversion[1]), conversion[2], conversion[5]
    if method is None:
        return None
    method = int(method)
    params = {}
    for i in range(7):
        base = 6 + i * 5
        if conversion[base + 1] is None:
            continue
        params[int(conversion[base + 1])] = (conversion[base + 2], conversion[base + 4])
    unit_name = registry.unit_key(unit)
    unit_factor = registry.units[unit][2]
    if method in LEFT_OUT_METHODS:
        return None
    if method not in METHODS:
        text = method_names.get(method, "")
        if not text or text.lower() in TABLE_METHOD_TEXTS:
            return None
        return [name, text, unit_name, "degree"] + [""] * 8 + [str(code)]
    table_name, slots = METHODS[method]
    if method == 9804:
        k0, lat0 = params.get(8805), params.get(8801)
        if k0 is None or lat0 is None or float(k0[0]) != 1.0 or float(lat0[0]) != 0.0:
            return None
    if any(p not in params for p in slots.values()):
        return None
    angle_slots = [s for s in slots if s in (0, 1, 2, 3, 7)]
    angle_uoms = {int(params[slots[s]][1]) for s in angle_slots}
    in_grads = angle_uoms == {GRAD}
    values = [""] * 8
    for slot, parameter in slots.items():
        value, uom = params[parameter]
        if value is None or uom is None:
            return None
        uom = int(uom)
        if slot in (5, 6):
            factor = registry.factor(uom, "length")
            if factor is None:
                return None
            values[slot] = number(value if uom == unit else float(value) * factor / unit_factor)
        elif slot == 4:
            if uom not in (UNITY, 9203):
                return None
            values[slot] = number(value)
        elif in_grads:
            values[slot] = number(value)
        else:
            degrees = registry.degrees(value, uom)
            if degrees is None:
                return None
            values[slot] = number(degrees)
    if method in (9805, 9829):
        values[4] = "1"
    if method == 9829:
        # EPSG puts the false easting and northing at the pole; the table's
        # polar stereographic puts them where the central meridian crosses
        # the latitude of true scale, which lies the radius a m(phi) from the
        # pole, towards it on the far hemisphere's side.
        if figure is None:
            return None
        latitude = registry.degrees(*params[8832])
        if latitude is None or latitude == 0.0:
            return None
        a, e2 = figure
        s = math.sin(math.radians(abs(latitude)))
        radius = a * math.cos(math.radians(abs(latitude))) / math.sqrt(1.0 - e2 * s * s) / unit_factor
        northing = float(values[6])
        values[6] = number(northing - radius if latitude > 0 else northing + radius)
    return [name, table_name, unit_name, "grad" if in_grads else "degree"] + values + [str(code)]


# Systems written to "esri_cs": the WGS 84 UTM zones and a set of national
# and continental grids and geographic systems, each by its EPSG code.
ESRI_CODES = (list(range(32601, 32661)) + list(range(32701, 32761)) +
              [4326, 4258, 4269, 4283, 4167, 4277, 4230, 4267, 4301, 4314,
               2056, 2066, 2193, 2230, 3035, 3078, 3395, 5070, 5472, 26191,
               27200, 27700, 28355, 28992, 31287, 32633])
# PROJECTION names of ESRI strings that the reader turns into a method.
ESRI_PROJECTIONS = {
    "transverse_mercator", "gauss_kruger", "hotine_oblique_mercator_azimuth_center",
    "hotine_oblique_mercator_azimuth_natural_origin", "lambert_azimuthal_equal_area",
    "lambert_conformal_conic", "mercator", "new_zealand_map_grid", "polyconic", "robinson",
    "stereographic", "double_stereographic", "albers", "equidistant_conic", "cassini"}


def esri_rows(database):
    """The "esri_cs" rows: ESRI name, the whole ESRI string, EPSG code."""
    try:
        import pyproj
        import pyproj.datadir
    except ImportError:
        sys.stderr.write("make_cs_tables.py: python3-pyproj is needed for esri_cs (scripts/deps.sh)\n")
        raise
    pyproj.datadir.set_data_dir(os.path.dirname(os.path.abspath(database)))
    rows = []
    for code in ESRI_CODES:
        try:
            text = pyproj.CRS.from_epsg(code).to_wkt("WKT1_ESRI")
        except pyproj.exceptions.CRSError:
            continue
        if not text:
            continue
        marker = text.find('PROJECTION["')
        if marker >= 0:
            name = text[marker + 12:text.index('"', marker + 12)]
            if name.lower() not in ESRI_PROJECTIONS:
                continue
        key = text[text.index('"') + 1:text.index('"', text.index('"') + 1)]
        rows.append([key, text, str(code)])
    return unique_keys(rows, lambda r: r[0])


# Datum names of ".prj" files: the geographic system (Type "Geographic") or
# the transform to WGS 84 (Type "Datum transform") each stands for, by EPSG
# code.
MAPPROJ_NAMES = [
    ("WGS84", "Geographic", 4326),
    ("WGS72", "Geographic", 4322),
    ("NAD83", "Geographic", 4269),
    ("NAD27", "Geographic", 4267),
    ("ED50", "Geographic", 4230),
    ("ETRS89", "Geographic", 4258),
    ("GDA94", "Geographic", 4283),
    ("GDA2020", "Geographic", 7844),
    ("OSGB36", "Geographic", 4277),
    ("TOKYO", "Geographic", 4301),
    ("NAD27_CONUS", "Datum transform", 1173),
    ("ED50_MEAN", "Datum transform", 1133),
    ("TOKYO_JAPAN", "Datum transform", 1231),
]
# Datums of ".prj" files given by figure and shifts in mapproj.dtm: name,
# the geographic system whose ellipsoid is the figure, and the three-shift
# transform to WGS 84 (None: a figure without shifts).
MAPPROJ_DTM = [
    ("ADINDAN", 4201, 1100),
    ("ARC1960", 4210, 1122),
    ("INDIAN1975", 4240, 1304),
    ("BARBADOS1938", 4212, 15793),
    ("CLARKE1866", 4267, None),
    ("GRS80", 4258, None),
]
GEOCENTRIC_TRANSLATIONS = 9603


def mapproj_rows(tables):
    """The "mapproj" rows; each code must name a row that the tables hold."""
    datum_names = {row[4]: row[0] for row in tables["datum"][1]}
    transform_names = {row[-1]: row[0] for row in tables["datumtrf"][1]}
    rows = []
    for name, kind, code in MAPPROJ_NAMES:
        names = transform_names if kind == "Datum transform" else datum_names
        if str(code) not in names:
            raise ValueError("mapproj: EPSG %d of %s is not in the tables" % (code, name))
        rows.append([name, kind, names[str(code)], str(code)])
    return rows


def mapproj_dtm(registry, keys):
    """The text of mapproj.dtm; figures and shifts are read from the
    registry and checked to be what the lines say they are."""
    lines = ["/ Datums of projection files by figure and shifts:",
             "/ name, major axis (metres), eccentricity, dX, dY, dZ (metres, from WGS 84 to the datum)"]
    for name, crs, transform in MAPPROJ_DTM:
        if name.lower() in keys:
            raise ValueError("mapproj: %s is also a key of mapproj.csv" % name)
        found = registry.db.execute(
            "SELECT c.name, e.semi_major_axis, e.uom_code, e.inv_flattening, e.semi_minor_axis FROM geodetic_crs c "
            "JOIN geodetic_datum d ON d.auth_name=c.datum_auth_name AND d.code=c.datum_code "
            "JOIN ellipsoid e ON e.auth_name=d.ellipsoid_auth_name AND e.code=d.ellipsoid_code "
            "WHERE c.auth_name='EPSG' AND c.code=? AND c.deprecated=0", (crs,)).fetchone()
        if found is None:
            raise ValueError("mapproj: no geographic system EPSG %d" % crs)
        crs_name, a, uom, rf, b = found
        a = registry.convert(a, uom, METRE, "length")
        if rf is not None:
            f = 1.0 / float(rf)
            e = math.sqrt(f * (2.0 - f))
        else:
            ratio = registry.convert(b, uom, METRE, "length") / a
            e = math.sqrt(max(0.0, 1.0 - ratio * ratio))
        fields = [name, number(a), number(e)]
        source = "%s (EPSG %d)" % (crs_name, crs)
        if transform is not None:
            row = registry.db.execute(
                "SELECT h.name, h.method_code, h.source_crs_code, t.datum_code, h.tx, h.ty, h.tz, "
                "h.translation_uom_code, h.rx FROM helmert_transformation h "
                "JOIN geodetic_crs t ON t.auth_name=h.target_crs_auth_name AND t.code=h.target_crs_code "
                "WHERE h.auth_name='EPSG' AND h.code=? AND h.deprecated=0", (transform,)).fetchone()
            if (row is None or int(row[1]) != GEOCENTRIC_TRANSLATIONS or int(row[2]) != crs or
                    int(row[3]) != WGS84_DATUM or row[8] is not None):
                raise ValueError("mapproj: EPSG %d is no three-shift transform of EPSG %d to WGS 84" % (transform, crs))
            shifts = [registry.convert(v, row[7], METRE, "length") for v in row[4:7]]
            fields += [number(-s) for s in shifts]
            source += " through %s (EPSG %d)" % (row[0], transform)
        lines.append(", ".join(fields) + " / " + source)
    return "".join(line + "\n" for line in lines)


def write_table(folder, name, header, rows):
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(header)
    writer.writerows(rows)
    write_file(os.path.join(folder, name + ".csv"), out.getvalue())


def write_bytes(path, data):
    # Written aside and renamed: a reader never sees half a file.
    temporary = path + ".tmp"
    with open(temporary, "wb") as f:
        f.write(data)
    os.replace(temporary, path)


def write_file(path, text):
    write_bytes(path, text.encode("utf-8"))


def read_grids(paths):
    """{base name: grid} of NTv2 files and {file name: bytes} of geoid
    files, each checked whole; GridError names the file that fails."""
    grids, geoids = {}, {}
    for path in paths:
        name = os.path.basename(path)
        base, extension = os.path.splitext(name)
        try:
            with open(path, "rb") as f:
                data = f.read()
            if extension.lower() == ".gtx":
                datum_grids.check_gtx(data)
                geoids[name] = data
            elif extension.lower() == ".gsb":
                grids[base] = datum_grids.read_ntv2(data)
            else:
                raise datum_grids.GridError("neither an NTv2 (.gsb) nor a geoid (.gtx) grid")
        except (OSError, datum_grids.GridError) as e:
            raise datum_grids.GridError("%s: %s" % (path, e)) from None
    return grids, geoids


def main(argv):
    if len(argv) < 3:
        sys.stderr.write("usage: make_cs_tables.py PROJ_DB OUTPUT_FOLDER [ETC_FOLDER [GRID_FILE...]]\n")
        return 2
    if not os.path.isfile(argv[1]):
        sys.stderr.write("make_cs_tables.py: no database at %s\n" % argv[1])
        return 1
    etc = argv[3] if len(argv) >= 4 else argv[2]
    # Every grid is read and checked before anything is written: a damaged
    # file stops the step with the tables as they were.
    try:
        grids, geoids = read_grids(argv[4:])
    except datum_grids.GridError as e:
        sys.stderr.write("make_cs_tables.py: damaged grid file %s\n" % e)
        return 1
    os.makedirs(argv[2], exist_ok=True)
    os.makedirs(etc, exist_ok=True)
    registry = Registry(argv[1])
    files = {}
    tables = build(registry, grids, geoids, files)
    files.update(geoids)
    tables["esri_cs"] = (["ESRI_name", "FULLSTRING", "CODE"], esri_rows(argv[1]))
    tables["mapproj"] = (["Name", "Type", "POSC", "CODE"], mapproj_rows(tables))
    dtm = mapproj_dtm(registry, {row[0].lower() for row in tables["mapproj"][1]})
    for name, (header, rows) in sorted(tables.items()):
        write_table(argv[2], name, header, rows)
    write_file(os.path.join(etc, "mapproj.dtm"), dtm)
    for name, data in sorted(files.items()):
        write_bytes(os.path.join(etc, name), data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
