"""tools/build-installer, run as a maker runs it: what it refuses (status 2,
one line on standard error, nothing written), that the same inputs give the
same setup program, what the setup program says of itself, and that with
--sign the uninstaller and then the setup program are signed, or neither is.
What the setup program does runs under Wine in the end-to-end tests
(tests/e2e/installer_e2e_test.cpp).

The variable KELVRA_WINDOWS_PROGRAM names a Windows build of the program at
version 1.0.1 (the tests are skipped without it); KELVRA_FAKE_PROGRAM a Linux
program.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import pefile

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOL = os.path.join(SOURCE, "tools", "build-installer")
MAKE_PKI = os.path.join(SOURCE, "tests", "support", "make_pki.py")
ENVIRONMENT = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"}
SETUP = "KelvraLauncherSetup-1.0.1.exe"
RT_ICON = 3
RESOURCE_DIRECTORY = 2


def resources(path, kind):
    """The data of the resources of this kind in a Windows program, in order."""
    image = pefile.PE(path)
    found = []
    directory = image.DIRECTORY_ENTRY_RESOURCE.entries if hasattr(image, "DIRECTORY_ENTRY_RESOURCE") else []
    for entry in directory:
        if entry.id != kind:
            continue
        for resource in entry.directory.entries:
            data = resource.directory.entries[0].data.struct
            found.append(image.get_data(data.OffsetToData, data.Size))
    return found


class BuildInstaller(unittest.TestCase):
    def setUp(self):
        self.program = os.environ.get("KELVRA_WINDOWS_PROGRAM")
        if not self.program:
            self.skipTest("no Windows build given (KELVRA_WINDOWS_PROGRAM)")
        self.temp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.temp)
        self.out = self.folder("out")

    def folder(self, name):
        path = os.path.join(self.temp, name)
        os.makedirs(path, exist_ok=True)
        return path

    def copy(self, name, mtime):
        """A copy of the program with this modification time."""
        path = os.path.join(self.folder(name), "KelvraLauncher.exe")
        shutil.copyfile(self.program, path)
        os.utime(path, (mtime, mtime))
        return path

    def run_tool(self, arguments, environment=None):
        return subprocess.run([TOOL] + arguments, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              env=dict(ENVIRONMENT, **(environment or {})))

    def test_refusals_write_nothing(self):
        linux = os.environ.get("KELVRA_FAKE_PROGRAM", "/bin/true")
        # The program with its resources cut off: no version resource.
        image = pefile.PE(self.program)
        image.OPTIONAL_HEADER.DATA_DIRECTORY[RESOURCE_DIRECTORY].VirtualAddress = 0
        image.OPTIONAL_HEADER.DATA_DIRECTORY[RESOURCE_DIRECTORY].Size = 0
        plain = os.path.join(self.temp, "plain.exe")
        image.write(plain)
        text = os.path.join(self.temp, "icon.ico")
        with open(text, "w") as out:
            out.write("not an icon\n")
        cases = [
            ([linux], "not a Windows program: no MZ header"),
            ([plain], "has no version resource"),
            (["--icon", text, self.program], "not an .ico file"),
            (["--name", "Kelvra/Launcher", self.program], "give a name that can name a file"),
            (["--name", " ", self.program], "give a name that can name a file"),
            (["--publisher", "Kelvra\nLtd", self.program], "printable, on one line"),
            (["--pkcs12", text, self.program], "--pkcs12 without --sign"),
            (["--sign", self.program], "--sign: give --pkcs12 FILE, or --cert FILE and --key FILE"),
        ]
        for arguments, words in cases:
            with self.subTest(arguments=arguments):
                result = self.run_tool(arguments + [self.out])
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                self.assertTrue(result.stderr.startswith("build-installer: "), result.stderr)
                self.assertIn(words, result.stderr)
                self.assertTrue(result.stderr.endswith("; nothing written\n"), result.stderr)
                self.assertEqual(os.listdir(self.out), [])

    def test_the_same_inputs_give_the_same_setup_program(self):
        built = []
        for name, mtime in (("first", 1000000000), ("second", 1700000000)):
            folder = self.folder("out-" + name)
            result = self.run_tool([self.copy(name, mtime), folder])
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(os.listdir(folder), [SETUP])
            with open(os.path.join(folder, SETUP), "rb") as setup:
                built.append(setup.read())
        self.assertTrue(built[0] == built[1], "two builds of the same program differ")

        setup = os.path.join(self.temp, "out-first", SETUP)
        image = pefile.PE(setup)
        self.assertEqual(image.FILE_HEADER.Machine, pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"])
        info = image.VS_FIXEDFILEINFO[0]
        self.assertEqual((info.FileVersionMS, info.FileVersionLS), (1 << 16, 1 << 16))
        # The program's own icon, by default.
        self.assertEqual(sorted(resources(setup, RT_ICON)), sorted(resources(self.program, RT_ICON)))

    def test_signing_signs_both_or_neither(self):
        keys = self.folder("keys")
        made = subprocess.run([sys.executable, MAKE_PKI, "--signing", keys], capture_output=True, text=True)
        self.assertEqual(made.returncode, 0, made.stderr)
        # Every file that osslsigncode signs is kept aside, in order.
        bin_folder, signed = self.folder("bin"), self.folder("signed")
        wrapper = os.path.join(bin_folder, "osslsigncode")
        with open(wrapper, "w") as out:
            out.write('#!/bin/sh\n/usr/bin/osslsigncode "$@" || exit\nwhile [ "$1" != -out ]; do shift; done\n'
                      'cp "$2" "%s/$(ls %s | wc -l)"\n' % (signed, signed))
        os.chmod(wrapper, 0o755)
        environment = {"PATH": bin_folder + ":" + ENVIRONMENT["PATH"]}
        signing = ["--sign", "--cert", os.path.join(keys, "signer.pem"), "--key", os.path.join(keys, "signer.key")]

        result = self.run_tool(signing + [self.program, self.out], environment)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("signed with its uninstaller", result.stdout)
        self.assertEqual(sorted(os.listdir(signed)), ["0", "1"], "not two files signed")
        setup = os.path.join(self.out, SETUP)
        with open(setup, "rb") as built, open(os.path.join(signed, "1"), "rb") as last:
            self.assertTrue(built.read() == last.read(), "the setup program is not the file signed last")
        for name in (os.path.join(signed, "0"), setup):
            verified = subprocess.run(["osslsigncode", "verify", "-CAfile", os.path.join(keys, "ca.pem"), "-in",
                                       name], capture_output=True, text=True)
            self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)

        # A key that cannot sign: the uninstaller is not signed, and nothing is written.
        os.remove(setup)
        broken = os.path.join(keys, "broken.pem")
        with open(broken, "w") as out:
            out.write("-----BEGIN PRIVATE KEY-----\nbroken\n-----END PRIVATE KEY-----\n")
        failed = self.run_tool(["--sign", "--cert", os.path.join(keys, "signer.pem"), "--key", broken, self.program,
                                self.out], environment)
        self.assertEqual(failed.returncode, 1, failed.stderr)
        self.assertIn("neither the setup program nor its uninstaller is signed; nothing written", failed.stderr)
        self.assertEqual(os.listdir(self.out), [])


if __name__ == "__main__":
    sys.argv[1:1] = ["-v"]
    unittest.main()
