"""The launcher's releases kept on the update server beside latest.jar and
latest.json, for publish-launcher.

Each release's jar is also written at a path named for its version,
launcher/releases/kelvralauncher_<version>.jar, and that file is never
rewritten, so a cache may keep it for good; a publish over a web root of
older tools keeps the jar it replaces there too. The program fetches the jar
of a manifest's version from that path.

launcher/previous.json names the previous release: the newest release that
reached 100 % of installs and is older than the current one, with the
version, sha256, size and java that its own manifest named, and a serial and
expiry of its own, signed under the first line PREVIOUS_RELEASE, so that a
previous release's signature never passes for a current one's, nor the other
way round. A release counts as having reached every install when the
manifest it is replaced in names no rollout or 100. Without such a release
(the first one, or none ever rolled out fully) no previous.json is written,
and one left that names a release not older than the current one goes.
"""

import argparse
import os

from publishing import (MAX_ROLLOUT, VERSION, Refusal, expiry, file_digest, manifest_text, next_serial, read_file,
                        read_published, refreshed, replace_file, signed, version_as_read)

PREVIOUS_MANIFEST = "previous.json"
PREVIOUS_RELEASE = "kelvra-launcher-previous-release-2"
# What previous.json names of the release, as the release's own manifest named it.
RELEASE_MEMBERS = ("version", "sha256", "size", "java")


def release_file(version):
    """The versioned path of a release's jar, below the web root's launcher folder."""
    return "releases/kelvralauncher_%s.jar" % version


def release_url(host, version):
    return "https://%s/launcher/%s" % (host, release_file(version))


def launcher_path(webroot, name):
    return os.path.join(webroot, "launcher", name)


def check_release_file(webroot, version, content):
    """Refuses a jar other than the one already at the version's path."""
    path = launcher_path(webroot, release_file(version))
    if os.path.exists(path) and read_file(path, "published release") != content:
        raise Refusal("%s holds another jar of version %s, and a file there is never rewritten (caches may keep it "
                      "for good); publish this jar as a newer version" % (path, version))


def is_older(version, than):
    before, after = version_as_read(str(version)), version_as_read(str(than))
    return before is not None and after is not None and before < after


def is_named_by(path, manifest):
    """Whether the file is the one the manifest names by its digest and size."""
    if not os.path.isfile(path):
        return False
    digest, size = file_digest(path)
    return str(manifest.get("sha256", "")).lower() == digest and str(manifest.get("size", "")) == str(size)


def names_its_file(webroot, manifest):
    """Whether the jar at the versioned path of the manifest's release is the one it names."""
    return is_named_by(launcher_path(webroot, release_file(manifest["version"])), manifest)


def kept_jar(webroot, published, version):
    """The published release's jar to keep at its versioned path, as
    (path, content), when version replaces it, it is not there yet and
    latest.jar is that jar; None otherwise."""
    if published is None or published.get("version") == version \
            or not VERSION.fullmatch(str(published.get("version", ""))):
        return None
    path = launcher_path(webroot, release_file(published["version"]))
    latest = launcher_path(webroot, "latest.jar")
    if os.path.exists(path) or not is_named_by(latest, published):
        return None
    return path, read_file(latest, "published jar")


def previous_release(webroot, published, version):
    """The members of the previous release once version is published over
    the published manifest (None: there is none): the published release when
    it reached every install and is older, else the one previous.json names
    when it is older, else None. The published release's jar must be kept
    (kept_jar) or at its path already; the other's must be at its path."""
    if published is not None and published.get("rollout", MAX_ROLLOUT) == MAX_ROLLOUT \
            and is_older(published.get("version", ""), version) \
            and (kept_jar(webroot, published, version) or names_its_file(webroot, published)):
        return {name: published[name] for name in RELEASE_MEMBERS if name in published}
    before = read_published(webroot, PREVIOUS_MANIFEST)
    if before is not None and is_older(before.get("version", ""), version) \
            and VERSION.fullmatch(str(before["version"])) and names_its_file(webroot, before):
        return {name: before[name] for name in RELEASE_MEMBERS if name in before}
    return None


def previous_manifest(webroot, members, host, args, key):
    """previous.json naming the release of these members, with the serial
    after the published previous.json's and the expiry of --expires-in."""
    manifest = dict(members)
    manifest["url"] = release_url(host, members["version"])
    manifest["serial"] = next_serial(read_published(webroot, PREVIOUS_MANIFEST))
    manifest["expires"] = expiry(args)
    return signed(manifest, PREVIOUS_RELEASE, key)


def write_once(path, content):
    if not os.path.exists(path):
        replace_file(path, content)


def publish_release(webroot, version, content, manifest, kept, previous):
    """Writes the kept jar and the new one at their versioned paths,
    latest.jar, previous.json (or removes one left that previous, None, no
    longer names), and last latest.json, each beside its target and renamed
    into place, so a client never reads a manifest whose jar is not there."""
    folder = os.path.join(webroot, "launcher")
    os.makedirs(os.path.join(folder, "releases"), exist_ok=True)
    if kept is not None:
        write_once(*kept)
    write_once(launcher_path(webroot, release_file(version)), content)
    replace_file(os.path.join(folder, "latest.jar"), content)
    previous_path = os.path.join(folder, PREVIOUS_MANIFEST)
    if previous is not None:
        replace_file(previous_path, manifest_text(previous))
    elif os.path.exists(previous_path):
        os.remove(previous_path)
    replace_file(os.path.join(folder, "latest.json"), manifest_text(manifest))
    return folder


def refreshed_previous(webroot, key, args):
    """previous.json signed again with the next serial and a new expiry
    (None: there is none), under the checks of a refresh of latest.json: it
    must name the jar at its release's versioned path, and its signature
    verify. --serial and --rollout are latest.json's."""
    published = read_published(webroot, PREVIOUS_MANIFEST)
    if published is None:
        return None
    if not VERSION.fullmatch(str(published.get("version", ""))):
        raise Refusal("the published %s names no version such as 1.4.2: publish the release anew"
                      % launcher_path(webroot, PREVIOUS_MANIFEST))
    options = argparse.Namespace(**vars(args))
    options.serial, options.force, options.rollout = None, False, None
    return refreshed(webroot, PREVIOUS_MANIFEST, PREVIOUS_RELEASE, key, options, release_file(published["version"]),
                     args.unsigned)
