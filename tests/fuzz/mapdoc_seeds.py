# Seeds of the map-document harness (mapdoc_fuzz.cpp): a map document this
# system writes (the harness writes it when ZOV_FUZZ_WRITE_MAP names a
# path), taken apart with olefile and packed again by libgsf's "gsf
# createole" as it stands and with its streams changed (a view's main
# stream and group streams from the view and drawing-object corpora, the
# INFO stream missing or of a later revision), and one changed in place by
# olefile.
#   /usr/bin/python3 mapdoc_seeds.py <built mapdoc_fuzz> <corpus folder>
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import olefile


def unpack(path, folder):
    """The map's streams as files of folder, storages as sub-folders."""
    with olefile.OleFileIO(path) as ole:
        # The entries as stored: olefile's listings give names in lower case.
        def walk(entry, names):
            for kid in entry.kids:
                place = os.path.join(folder, *names, kid.name)
                if kid.entry_type == olefile.STGTY_STORAGE:
                    os.makedirs(place, exist_ok=True)
                    walk(kid, names + [kid.name])
                else:
                    with open(place, "wb") as f:
                        f.write(ole.openstream(names + [kid.name]).read())
        os.makedirs(folder, exist_ok=True)
        walk(ole.root, [])


def pack(folder, path):
    """folder packed by libgsf into the compound file path."""
    names = sorted(os.listdir(folder))
    subprocess.run(["gsf", "createole", os.path.abspath(path)] + names, cwd=folder, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    harness, corpus = sys.argv[1], sys.argv[2]
    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(corpus, "mapdoc")
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        written = os.path.join(work, "written.map")
        env = dict(os.environ, ZOV_FUZZ_WRITE_MAP=written, TMPDIR=work)
        subprocess.run([harness], env=env, check=True, stdin=subprocess.DEVNULL)
        tree = os.path.join(work, "tree")

        def variant(name, change=None):
            shutil.rmtree(tree, ignore_errors=True)
            unpack(written, tree)
            if change:
                change(tree)
            pack(tree, os.path.join(out, name))

        def put(path, data):
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)

        def seed(folder, name):
            with open(os.path.join(here, "corpus", folder, name), "rb") as f:
                return f.read()

        def views(tree):
            put(os.path.join(tree, "views", "data", "data"), seed("mview", "groups"))
            for group, stream in (("base", "every_form"), ("roads", "fixed_records"), ("rivers", "no_end")):
                put(os.path.join(tree, "views", "data", group), seed("mobj", stream))
            put(os.path.join(tree, "views", "section", "section"), seed("mview", "clip"))

        def later(tree):
            with open(os.path.join(tree, "info"), "rb") as f:
                info = bytearray(f.read())
            info[8:12] = struct.pack("<i", struct.unpack("<i", info[8:12])[0] + 1)
            put(os.path.join(tree, "info"), bytes(info))

        variant("gsf_repacked.map")
        variant("gsf_view_streams.map", views)
        variant("gsf_later_revision.map", later)
        variant("gsf_no_info.map", lambda tree: os.remove(os.path.join(tree, "info")))
        variant("gsf_no_views.map", lambda tree: shutil.rmtree(os.path.join(tree, "views")))
        # olefile writes streams in place, at their own length: the map
        # stream's first record turned into a long one claiming the rest.
        changed = os.path.join(out, "olefile_map_record.map")
        shutil.copy(written, changed)
        with olefile.OleFileIO(changed, write_mode=True) as ole:
            stream = bytearray(ole.openstream("map").read())
            stream[0:2] = struct.pack("<H", struct.unpack("<H", stream[0:2])[0] | 0x8000)
            ole.write_stream("map", bytes(stream))


main()
