"""What publish-bootstrapper and build-installer read in a program's file
without running it: whether it is a 64-bit x86 program of its platform (PE for
Windows, ELF for Linux), a Windows program's resources (its version, its
icon) and whether it carries an Authenticode signature, and the release keys
the program trusts.

A build puts those keys in the program's file as the lines "release key:
sha256 <hex>" that its --build-info prints: in the version resource's string
ReleaseKeys (Windows), in the ELF section .kelvra_release_keys (Linux). They
are read from the file alone: a program in a web root may have been changed
by anyone who can write there, and is never run to ask it.
"""

import re

from publishing import Refusal

PE_MACHINE_X86_64 = 0x8664
PE_EXECUTABLE_IMAGE = 0x0002
PE_DLL = 0x2000
ELF_CLASS_64 = 2
ELF_LITTLE_ENDIAN = 1
ELF_MACHINE_X86_64 = 62
ELF_EXECUTABLE = 2
ELF_SHARED_OBJECT = 3  # also a position-independent program, which names an interpreter
ELF_INTERPRETER = 3

KEYS_STRING = b"ReleaseKeys"
KEYS_SECTION = b".kelvra_release_keys"
KEY_LINE = re.compile(r"release key: sha256 ([0-9a-f]{64})")


def number(content, at, size):
    if at + size > len(content):
        raise Refusal("the file ends inside its header")
    return int.from_bytes(content[at:at + size], "little")


def check_windows_program(content):
    if not content.startswith(b"MZ"):
        raise Refusal("not a Windows program: no MZ header")
    header = number(content, 0x3C, 4)
    if content[header:header + 4] != b"PE\0\0":
        raise Refusal("not a Windows program: no PE header")
    if number(content, header + 4, 2) != PE_MACHINE_X86_64:
        raise Refusal("not a 64-bit x86 Windows program")
    characteristics = number(content, header + 22, 2)
    if not characteristics & PE_EXECUTABLE_IMAGE or characteristics & PE_DLL:
        raise Refusal("not a Windows program: a library or an object file")


def check_linux_program(content):
    if not content.startswith(b"\x7fELF"):
        raise Refusal("not a Linux program: no ELF header")
    if content[4] != ELF_CLASS_64 or content[5] != ELF_LITTLE_ENDIAN or number(content, 18, 2) != ELF_MACHINE_X86_64:
        raise Refusal("not a 64-bit x86 Linux program")
    kind = number(content, 16, 2)
    if kind == ELF_EXECUTABLE:
        return
    table, entry_size, entries = number(content, 32, 8), number(content, 54, 2), number(content, 56, 2)
    if kind != ELF_SHARED_OBJECT or not any(number(content, table + i * entry_size, 4) == ELF_INTERPRETER
                                            for i in range(entries)):
        raise Refusal("not a Linux program: a library or an object file")


CHECKS = {"windows": check_windows_program, "linux": check_linux_program}


def pefile_module():
    try:
        import pefile  # only Windows programs need it
    except ImportError:
        raise Refusal("reading a Windows program's resources needs Python's pefile module "
                      "(Debian: apt-get install python3-pefile)")
    return pefile


def windows_resources(path, content):
    """The Windows program's image with its resources read (pefile)."""
    pefile = pefile_module()
    try:
        image = pefile.PE(data=content, fast_load=True)
        image.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    except pefile.PEFormatError as error:
        raise Refusal("%s: its resources cannot be read: %s" % (path, error))
    return image


def has_authenticode_signature(path, content):
    """Whether the Windows program carries an Authenticode signature: its
    security directory (the certificate table) is not empty. Whether the
    signature verifies is osslsigncode's or signtool's to tell."""
    pefile = pefile_module()
    try:
        image = pefile.PE(data=content, fast_load=True)
    except pefile.PEFormatError as error:
        raise Refusal("%s: its headers cannot be read: %s" % (path, error))
    directories = image.OPTIONAL_HEADER.DATA_DIRECTORY
    security = pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]
    return security < len(directories) and directories[security].VirtualAddress != 0 \
        and directories[security].Size != 0


def windows_program_version(path, content):
    """The fixed file version a.b.c.d of the Windows program's version
    resource, as a.b.c when d is 0 (as the program's own version is)."""
    fixed = getattr(windows_resources(path, content), "VS_FIXEDFILEINFO", None)
    if not fixed:
        raise Refusal("%s has no version resource" % path)
    numbers = (fixed[0].FileVersionMS >> 16, fixed[0].FileVersionMS & 0xFFFF,
               fixed[0].FileVersionLS >> 16, fixed[0].FileVersionLS & 0xFFFF)
    return ".".join(str(n) for n in (numbers[:3] if numbers[3] == 0 else numbers))


def windows_keys_text(path, content):
    """The string ReleaseKeys of the Windows program's version resource, or b""."""
    for info in getattr(windows_resources(path, content), "FileInfo", None) or []:
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                if KEYS_STRING in table.entries:
                    return table.entries[KEYS_STRING]
    return b""


def linux_keys_text(path, content):
    """The ELF section .kelvra_release_keys of the Linux program, or b""."""
    sections, entry_size, entries = number(content, 0x28, 8), number(content, 0x3A, 2), number(content, 0x3C, 2)

    def section(index):
        """A section's name's place in the names' section, its offset and its size."""
        at = sections + index * entry_size
        return number(content, at, 4), number(content, at + 0x18, 8), number(content, at + 0x20, 8)

    _, names, names_size = section(number(content, 0x3E, 2))
    for index in range(entries):
        name, offset, size = section(index)
        start = names + name
        end = content.find(b"\0", start, names + names_size)
        if start < names + names_size and end >= 0 and content[start:end] == KEYS_SECTION:
            if offset + size > len(content):
                raise Refusal("%s: its section %s ends past the file's end" % (path, KEYS_SECTION.decode()))
            return content[offset:offset + size]
    return b""


KEYS_TEXTS = {"windows": windows_keys_text, "linux": linux_keys_text}


def trusted_keys(platform, path, content):
    """The fingerprints of the release keys that the platform's program
    trusts, from its file's content (an empty list for a program whose file
    names none, as every program built before they were put there)."""
    text = KEYS_TEXTS[platform](path, content).decode("latin-1")
    return [line.group(1) for line in map(KEY_LINE.fullmatch, text.rstrip("\0").split("\n")) if line]
