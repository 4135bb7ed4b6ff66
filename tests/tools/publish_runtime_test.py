"""tools/publish-runtime, run as a maker runs it over a temporary web root:
the archive it writes of a runtime folder, a .zip and a .tar.gz (one top
folder, modes kept, links stored as what they lead to), its signed manifest,
and each refusal: status 2, one line, nothing written.

The variable KELVRA_FAKE_PROGRAM names the tests' fake runtime, a Linux
program (an ELF file) that stands in for a runtime's bin/java.
"""

import hashlib
import io
import os
import shutil
import stat
import tarfile
import unittest
import zipfile

from publishing_test import Publishing, key, signed_by

RUNTIME_RELEASE = "kelvra-runtime-linux-release-2"


class PublishRuntime(Publishing):
    def setUp(self):
        super().setUp()
        self.outside = self.path("etc")
        os.makedirs(os.path.join(self.outside, "docs"))
        self.write("etc/cacerts", b"the machine's authorities")
        self.write("etc/docs/README", b"read me")
        self.runtime = self.make_runtime("jdk", '"21.0.5"')

    def make_runtime(self, name, java_version, platform="linux"):
        """A runtime as Debian lays a JDK out: links into the machine's files
        and folders, and between its own files."""
        home = self.path(name)
        os.makedirs(os.path.join(home, "bin"))
        os.makedirs(os.path.join(home, "lib", "security"))
        os.makedirs(os.path.join(home, "legal", "java.base"))
        os.makedirs(os.path.join(home, "legal", "java.xml"))
        programs = ["java"] if platform == "linux" else ["java.exe", "javaw.exe"]
        for program in programs:
            if platform == "linux":
                shutil.copy(os.environ["KELVRA_FAKE_PROGRAM"], os.path.join(home, "bin", program))
            else:
                self.write(os.path.join(name, "bin", program), b"MZ a Windows program")
        self.write(os.path.join(name, "release"), b"JAVA_VERSION=%s\nIMPLEMENTOR=\"Debian\"\n" % java_version.encode())
        self.write(os.path.join(name, "legal", "java.base", "LICENSE"), b"the license")
        os.symlink("../java.base/LICENSE", os.path.join(home, "legal", "java.xml", "LICENSE"))
        os.symlink(os.path.join(self.outside, "cacerts"), os.path.join(home, "lib", "security", "cacerts"))
        os.symlink(os.path.join(self.outside, "docs"), os.path.join(home, "docs"))
        return home

    def publish(self, arguments, runtime=None, platform="linux"):
        return self.published("publish-runtime", ["--sign-key", key("release-a.pem"), "--host", "updates.example.com"]
                              + arguments + [runtime or self.runtime, platform, self.webroot])

    def archive(self, version="21.0.5", platform="linux"):
        return os.path.join(self.webroot, "launcher", "runtimes", "%s-%s.zip" % (platform, version))

    def entries(self, version="21.0.5", platform="linux"):
        """Each entry of the published archive: its mode and content."""
        with zipfile.ZipFile(self.archive(version, platform)) as archive:
            return {info.filename: (info.external_attr >> 16, archive.read(info)) for info in archive.infolist()}

    def refused(self, arguments, words, runtime=None, platform="linux"):
        return self.assert_refused("publish-runtime", ["--sign-key", key("release-a.pem")] + arguments
                                   + [runtime or self.runtime, platform, self.webroot], words)

    def test_the_archive_holds_the_runtime_in_one_top_folder_each_link_as_what_it_leads_to(self):
        self.publish([])
        entries = self.entries()
        with open(os.environ["KELVRA_FAKE_PROGRAM"], "rb") as program:
            java = program.read()
        self.assertEqual(sorted(entries), [
            "runtime/", "runtime/bin/", "runtime/bin/java", "runtime/docs/", "runtime/docs/README", "runtime/legal/",
            "runtime/legal/java.base/", "runtime/legal/java.base/LICENSE", "runtime/legal/java.xml/",
            "runtime/legal/java.xml/LICENSE", "runtime/lib/", "runtime/lib/security/",
            "runtime/lib/security/cacerts", "runtime/release"])
        self.assertEqual(entries["runtime/bin/java"], (stat.S_IFREG | 0o755, java))
        self.assertEqual(entries["runtime/lib/security/cacerts"][1], b"the machine's authorities")
        self.assertEqual(entries["runtime/legal/java.xml/LICENSE"][1], b"the license")
        self.assertEqual(entries["runtime/docs/README"][1], b"read me")
        self.assertEqual(entries["runtime/docs/"][0], stat.S_IFDIR | 0o755)

        manifest = self.manifest("runtime-linux.json")
        with open(self.archive(), "rb") as archive:
            content = archive.read()
        self.assertEqual(manifest["version"], "21.0.5")
        self.assertEqual(manifest["java"], 21)
        self.assertEqual(manifest["url"], "https://updates.example.com/launcher/runtimes/linux-21.0.5.zip")
        self.assertEqual((manifest["sha256"], manifest["size"]), (hashlib.sha256(content).hexdigest(), len(content)))
        self.assertEqual(manifest["serial"], 1)
        self.assertNotIn("rollout", manifest)
        self.assertTrue(signed_by(manifest, RUNTIME_RELEASE, key("release-a-public.pem")))
        self.assertFalse(signed_by(manifest, "kelvra-runtime-windows-release-2", key("release-a-public.pem")))

        # The same runtime again makes the same archive: a new serial, no refusal.
        self.publish([])
        self.assertEqual(self.manifest("runtime-linux.json")["serial"], 2)
        with open(self.archive(), "rb") as archive:
            self.assertEqual(archive.read(), content)

    def test_a_zip_or_tar_gz_with_one_top_folder_is_published_as_its_folder(self):
        self.publish([])
        expected = self.entries()
        tar = self.path("jdk.tar.gz")
        with tarfile.open(tar, "w:gz") as out:
            out.add(self.runtime, "jdk-21.0.5+11")
        zipped = self.path("jdk.zip")
        with zipfile.ZipFile(zipped, "w") as out:
            for parent, folders, names in os.walk(self.runtime):
                for name in folders + names:
                    path = os.path.join(parent, name)
                    inside = os.path.relpath(path, self.runtime)
                    if os.path.islink(path):
                        info = zipfile.ZipInfo("jdk/" + inside)
                        info.external_attr = (stat.S_IFLNK | 0o777) << 16
                        out.writestr(info, os.readlink(path))
                    elif os.path.isfile(path):
                        out.write(path, "jdk/" + inside)
        for source in (tar, zipped):
            with self.subTest(source):
                shutil.rmtree(self.webroot)
                self.publish([], source)
                self.assertEqual({name: content for name, (_, content) in self.entries().items()},
                                 {name: content for name, (_, content) in expected.items()})
                self.assertEqual(self.entries()["runtime/bin/java"][0], stat.S_IFREG | 0o755)

    def test_a_windows_runtime_has_both_programs(self):
        windows = self.make_runtime("jre-windows", '"21.0.5"', "windows")
        self.publish([], windows, "windows")
        self.assertIn("runtime/bin/javaw.exe", self.entries(platform="windows"))
        self.assertTrue(signed_by(self.manifest("runtime-windows.json"), "kelvra-runtime-windows-release-2",
                                  key("release-a-public.pem")))
        os.remove(os.path.join(windows, "bin", "javaw.exe"))
        self.refused([], ["no bin/javaw.exe", "no windows runtime"], windows, "windows")
        self.refused([], ["no bin/java", "no linux runtime"], self.make_runtime("jre-windows-again", '"21.0.5"',
                                                                              "windows"), "linux")
        script = self.make_runtime("jre-script", '"21.0.5"')
        self.write("jre-script/bin/java", b"#!/bin/sh\n")
        self.refused([], ["bin/java is not an ELF program", "no linux runtime"], script)

    def test_its_version_is_read_as_three_numbers(self):
        for java_version, version, java in [('"21"', "21.0.0", 21), ('"17.0.12"', "17.0.12", 17), ("25", "25.0.0", 25)]:
            with self.subTest(java_version):
                shutil.rmtree(self.webroot, ignore_errors=True)
                self.publish([], self.make_runtime("jdk-" + version, java_version))
                self.assertEqual((self.manifest("runtime-linux.json")["version"],
                                  self.manifest("runtime-linux.json")["java"]), (version, java))
        four = self.make_runtime("jdk-four", '"17.0.8.1"')
        self.refused([], ["JAVA_VERSION '17.0.8.1' is not one to three numbers", "--version", "17.0.8"], four)
        self.refused(["--version", "17.0.9"], ["--version 17.0.9", "reads as 17.0.8"], four)
        shutil.rmtree(self.webroot)
        self.publish(["--version", "17.0.8"], four)
        self.assertEqual(self.manifest("runtime-linux.json")["version"], "17.0.8")

    def test_what_it_refuses(self):
        dangling = self.make_runtime("jdk-dangling", '"21.0.5"')
        os.symlink("../../openjdk-17/src.zip", os.path.join(dangling, "lib", "src.zip"))
        looping = self.make_runtime("jdk-looping", '"21.0.5"')
        os.symlink("..", os.path.join(looping, "lib", "up"))
        no_release = self.make_runtime("jdk-no-release", '"21.0.5"')
        os.remove(os.path.join(no_release, "release"))
        cases = [
            ("a link that leads nowhere", [], ["link lib/src.zip leads to neither a readable file nor a folder"],
             dangling),
            ("a link to a folder it lies in", [], ["link lib/up leads to a folder it lies in"], looping),
            ("no release file", [], ["no release file"], no_release),
            ("a file that is no runtime", [], ["neither a folder, a .zip nor a .tar.gz"],
             self.write("runtime.rar", b"x")),
            ("a host with a path", ["--host", "example.com/x"], ["host 'example.com/x'"], None),
            ("a key the programs are not built with", ["--release-keys", key("release-b-public.pem")],
             ["does not verify with any key of --release-keys"], None),
        ]
        for what, arguments, words, runtime in cases:
            with self.subTest(what):
                self.refused(arguments, words, runtime)
        self.publish([], self.make_runtime("jdk-22", '"22.0.1"'))
        self.refused([], ["21.0.5 is older than the published 22.0.1", "--force-version"])
        self.refused(["--force-version", "--sign-key", key("release-b.pem")],
                     ["did not sign the published manifest", "--new-key"])
        self.publish(["--force-version"])
        self.assertEqual(self.manifest("runtime-linux.json")["version"], "21.0.5")

    def test_a_refresh_signs_the_published_runtime_again(self):
        self.publish([])
        arguments = ["--platform", "linux", "--sign-key", key("release-a.pem"), "--refresh", self.webroot]
        self.published("publish-runtime", arguments)
        manifest = self.manifest("runtime-linux.json")
        self.assertEqual((manifest["serial"], manifest["version"]), (2, "21.0.5"))
        self.assertTrue(signed_by(manifest, RUNTIME_RELEASE, key("release-a-public.pem")))
        with open(self.archive(), "ab") as archive:
            archive.write(b"changed")
        self.assert_refused("publish-runtime", arguments, ["publish the release anew"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
