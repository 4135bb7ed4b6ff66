#!/usr/bin/env python3
"""Makes pairs of launcher jars, an installed release and the next, as real
releases differ (Python standard library, javac and jar).

  make_release_pairs.py OUT_DIR [GUAVA_JAR]

OUT_DIR/<pair>-old.jar and OUT_DIR/<pair>-new.jar for each pair:
  demo    the demo launcher built with the jar tool, then again with one
          class changed (its entries carry data descriptors);
  guava   GUAVA_JAR (default: Debian's) re-zipped, a Main-Class added to its
          manifest, then re-zipped again after five classes changed, every
          entry with a new timestamp, as a fresh build makes it;
  level   the same old jar, and the new one compressed at another level:
          no entry's data matches.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
DEMO_SOURCE = ROOT / "demo" / "launcher" / "kelvra" / "demo" / "DemoLauncher.java"
CHANGED_CLASSES = 5
# What the re-zipped jars name as their Main-Class, so that they publish.
MAIN_CLASS = b"Main-Class: com.google.common.base.Preconditions\r\n"


def write(path, data):
    temporary = path.with_name(path.name + ".new")
    temporary.write_bytes(data) if isinstance(data, bytes) else shutil.copyfile(data, temporary)
    os.replace(temporary, path)


def demo_jar(out, name, source_text, stamp):
    with tempfile.TemporaryDirectory() as work:
        work = Path(work)
        source = work / "src" / "kelvra" / "demo" / "DemoLauncher.java"
        source.parent.mkdir(parents=True)
        source.write_text(source_text)
        subprocess.run(["javac", "-d", str(work / "classes"), str(source)], check=True)
        (work / "manifest.txt").write_text("Implementation-Version: %s\n" % name)
        for path in (work / "classes").rglob("*"):
            os.utime(path, (stamp, stamp))
        jar = work / "out.jar"
        subprocess.run(["jar", "--create", "--file", str(jar), "--main-class", "kelvra.demo.DemoLauncher",
                        "--manifest", str(work / "manifest.txt"), "-C", str(work / "classes"), "."], check=True)
        write(out / ("demo-%s.jar" % name), jar.read_bytes())


def rezip(source, target, date_time, level=6, changed=()):
    """Every entry of source into target, deflated at level with date_time;
    the entries named in changed get one byte more."""
    with zipfile.ZipFile(source) as old, zipfile.ZipFile(str(target) + ".new", "w") as new:
        for info in old.infolist():
            data = old.read(info)
            if info.filename == "META-INF/MANIFEST.MF":
                data = data.replace(b"Manifest-Version: 1.0\r\n", b"Manifest-Version: 1.0\r\n" + MAIN_CLASS, 1)
            if info.filename in changed:
                data += b"\0"
            entry = zipfile.ZipInfo(info.filename, date_time)
            entry.external_attr = info.external_attr
            if info.is_dir():
                new.writestr(entry, data)
            else:
                entry.compress_type = zipfile.ZIP_DEFLATED
                new.writestr(entry, data, compresslevel=level)
    os.replace(str(target) + ".new", target)


def main():
    out = Path(sys.argv[1])
    guava = Path(sys.argv[2] if len(sys.argv) > 2 else "/usr/share/java/guava.jar")
    out.mkdir(parents=True, exist_ok=True)

    source = DEMO_SOURCE.read_text()
    demo_jar(out, "old", source, 1700000000)
    demo_jar(out, "new", source.replace("started at", "started on"), 1700086400)

    with zipfile.ZipFile(guava) as jar:
        classes = sorted(name for name in jar.namelist() if name.endswith(".class"))
    step = len(classes) // CHANGED_CLASSES
    changed = {classes[i * step + step // 2] for i in range(CHANGED_CLASSES)}
    rezip(guava, out / "guava-old.jar", (2024, 3, 1, 10, 0, 0))
    rezip(guava, out / "guava-new.jar", (2024, 4, 2, 11, 30, 0), changed=changed)
    write(out / "level-old.jar", out / "guava-old.jar")
    rezip(guava, out / "level-new.jar", (2024, 4, 2, 11, 30, 0), level=1)


if __name__ == "__main__":
    main()
