// Runs of the publishing tool, tools/publish-launcher: what it puts on the
// update server is what the program installs and starts, and what it refuses
// leaves the web root as it was.
#include "e2e/bootstrapper.h"
#include "e2e/program_lines.h"
#include "e2e/publish_tool.h"
#include "launcher/release/release_signature.h"
#include "test_keys.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace test_support;

namespace {

// Checks the publishing tool from two sides. The fixture's tests publish to the test server and
// then run the program against it, comparing its output lines, the jar it installed and the
// commands it started. The plain tests publish into folders of their own and read the manifest and
// files directly, or snapshot a published folder and require a refused run to leave it identical.
// In the fixture, publishAndUpdate builds on publishOnServer, and successive calls build on one
// another: the version one call installs is the one the next updates from.
class PublishRun : public ::testing::Test {
protected:
    // The server outlives a single test, so it is reset on both sides: a test does not start from
    // what an earlier one published, even if that one stopped halfway.
    void SetUp() override { resetServer(); }
    void TearDown() override { resetServer(); }

    // Publishes a jar of this content on the test server, signed with signKey
    // when given, with these options.
    void publishOnServer(const std::string& content, const std::string& version, const fs::path& signKey = {},
                         const std::vector<std::string>& options = {})
    {
        // The version is part of the file name, so releases published within one test do not
        // overwrite each other's source jar.
        const fs::path jar = temp.path() / ("publish-" + version + ".jar");
        writeFile(jar, content);
        const auto result = publishLauncher(jar, version, webRoot(), TEST_HOST, signKey, {}, options);
        // A fatal assertion returns from this helper alone, not from the test, so callers wrap the
        // call in ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_EQ(result.status, 0) << result.err;
    }

    // Publishes the jar, then runs the program, which must update from the
    // installed version to it.
    void publishAndUpdate(const Bootstrapper& program, const std::string& installed, const std::string& content,
                          const std::string& version, const fs::path& signKey = {},
                          const std::vector<std::string>& options = {})
    {
        // Stops here when publishing failed; otherwise the program would run against whatever the
        // server held before and report a misleading mismatch.
        ASSERT_NO_FATAL_FAILURE(publishOnServer(content, version, signKey, options));
        const auto result = program.run();
        EXPECT_EQ(result.status, 0) << result.err;
        // The whole output is compared in order, so an extra or missing line fails too. The
        // installed version is not set up here, it just goes into the expected update line: the
        // caller passes what the last run left, "0.0.0" at first and then "1.0.0".
        EXPECT_EQ(linesOf(result.out), Lines({START, REAP, updateLine(installed, version), UPDATED, LAUNCH, BYE}));
        // Compared inside EXPECT_TRUE, so a mismatch does not print tens of thousands of jar
        // bytes.
        EXPECT_TRUE(readFile(program.jar(version)) == content);
    }

    TempDir temp;
};

// Without release keys built in, the program ignores signatures.
TEST_F(PublishRun, TheProgramInstallsAndStartsEachPublishedJar)
{
    Bootstrapper program;
    const std::string first = makeJar(70000);
    const std::string second = makeJar(90000);

    // The first release is signed with a key and the second has no signature at all; the same
    // output is expected for both.
    publishAndUpdate(program, "0.0.0", first, "1.0.0", testKey("other.pem"));
    publishAndUpdate(program, "1.0.0", second, "1.0.1", {}, {"--unsigned"});
    // Updating to 1.0.1 must leave the jar of 1.0.0 in place, byte for byte.
    EXPECT_TRUE(readFile(program.jar("1.0.0")) == first);

    const auto launches = program.launches(2);
    // Fatal, because the two elements are indexed below and a shorter list would be read past its
    // end.
    ASSERT_EQ(launches.size(), 2u);
    const auto runtime = program.launcherRuntime();
    const auto dir = program.installDirSeen();
    EXPECT_EQ(launches[0], Lines({runtime, "-jar", program.jarSeen("1.0.0"), "--dir", dir}));
    EXPECT_EQ(launches[1], Lines({runtime, "-jar", program.jarSeen("1.0.1"), "--dir", dir}));
}

// Two releases signed with the built-in keys are installed in turn. Then 1.0.2 is offered twice,
// once signed with a foreign key and once unsigned, and both times the program must report a
// failed check and start the installed 1.0.1.
TEST_F(PublishRun, TheProgramWithReleaseKeysTakesOnlyWhatTheySigned)
{
    Bootstrapper program("kelvra", ReleaseKeys::Test);
    const std::string first = makeJar(70000);
    const std::string second = makeJar(90000);
    const std::string third = makeJar(20000);

    publishAndUpdate(program, "0.0.0", first, "1.0.0", testKey("release-a.pem"));
    // Either built-in key will do: the way to rotate keys.
    publishAndUpdate(program, "1.0.0", second, "1.0.1", testKey("release-b.pem"),
                     {"--release-keys", testKey("release-keys.pem").string()});

    // The empty path stands for no signing key, the default of publishOnServer, and so gives an
    // unsigned release.
    for (const fs::path& key : {testKey("other.pem"), fs::path()}) {
        // Needed before each attempt: the exact request list below holds only for a log without
        // the requests of earlier runs, and the second release must not be published over the
        // first.
        resetServer();
        ASSERT_NO_FATAL_FAILURE(publishOnServer(third, "1.0.2", key));
        const auto result = program.run();
        // A refused update does not fail the run: the status stays 0 and the launcher is still
        // started, while the failure shows both in the output and as an ERROR line.
        EXPECT_EQ(result.status, 0) << key << result.err;
        EXPECT_EQ(linesOf(result.out), Lines({START, REAP, CHECK_FAILED, LAUNCH, BYE})) << key;
        EXPECT_EQ(linesOf(result.err), program.errorLines({"ERROR: " + CHECK_FAILED})) << key;
        // The manifests only: the launcher's, then the program's own.
        Lines requests;
        // Keeps the part before the first tab, the method and path. A line without a tab is kept
        // whole, as find then gives npos.
        for (const auto& line : requestLog()) requests.push_back(line.substr(0, line.find('\t')));
        EXPECT_EQ(requests, Lines({"GET /launcher/latest.json",
                                   "GET /launcher/bootstrapper-" + std::string(program.windows() ? "windows" : "linux")
                                       + ".json"}))
            << key;
        EXPECT_FALSE(fs::exists(program.jar("1.0.2"))) << key;
    }

    // Four runs, four launches: two after an update and two after a refused one. The jars expected
    // are therefore 1.0.0, 1.0.1, and 1.0.1 twice more.
    const auto launches = program.launches(4);
    ASSERT_EQ(launches.size(), 4u);
    const Lines started = {program.jarSeen("1.0.0"), program.jarSeen("1.0.1"), program.jarSeen("1.0.1"),
                           program.jarSeen("1.0.1")};
    // Index 2 is the jar's path, after the runtime and "-jar".
    for (std::size_t i = 0; i < launches.size(); ++i) EXPECT_EQ(launches[i].at(2), started[i]) << i;
}

TEST(Publish, TheManifestNamesTheVersionTheJarsAddressAndItsDigest)
{
    TempDir temp;
    const fs::path jar = temp.path() / "launcher.jar";
    writeFile(jar, makeJar(5000));
    const fs::path webRoot = temp.path() / "www";

    struct Case {
        std::string host;
        std::string url;
    };
    // An empty host expects the default update host in the address, a given one takes its place.
    // Both cases publish the same version into the same web root, so the second run also covers
    // publishing a version again.
    for (const Case& c : {Case{"", "https://updates.kelvra.example/launcher/latest.jar"},
                          Case{TEST_HOST, "https://" + TEST_HOST + "/launcher/latest.jar"}}) {
        const auto result = publishLauncher(jar, "3.2.1", webRoot, c.host);
        ASSERT_EQ(result.status, 0) << result.err;
        // The launcher folder, its two files and the release's jar at its
        // versioned path, no scratch copies beside them.
        const auto files = snapshot(webRoot);
        // Folders count as entries: launcher, latest.jar, latest.json, releases and the versioned
        // jar make 5. A leftover temporary file would make it 6.
        ASSERT_EQ(files.size(), 5u) << c.host;
        EXPECT_TRUE(files.at("launcher/latest.jar") == readFile(jar));
        EXPECT_TRUE(files.at("launcher/releases/kelvralauncher_3.2.1.jar") == readFile(jar));
        const std::string manifest = files.at("launcher/latest.json");
        EXPECT_EQ(member(manifest, "version"), "3.2.1");
        EXPECT_EQ(member(manifest, "url"), c.url);
        EXPECT_EQ(member(manifest, "sha256"), sha256Of(readFile(jar)));
        EXPECT_EQ(member(manifest, "size"), std::to_string(fs::file_size(jar)));
        // Without a signing key the member is absent altogether, not present and empty.
        EXPECT_EQ(manifest.find("\"signature\""), std::string::npos) << manifest;
        // Requires a manifest spread over lines; the same JSON on a single line would fail.
        EXPECT_GE(linesOf(manifest).size(), 6u) << manifest;
    }
}

TEST(Publish, SignsTheReleaseWithTheKey)
{
    TempDir temp;
    const fs::path jar = temp.path() / "launcher.jar";
    writeFile(jar, makeJar(5000));
    // Pairs each private key file with the public key that must verify its signature. The
    // references point at the test key constants, so nothing is copied.
    const struct {
        const char* key;
        const P256PublicKey& publicKey;
    } cases[] = {{"release-a.pem", TEST_RELEASE_KEYS.at(0)}, {"other.pem", TEST_OTHER_KEY}};
    for (const auto& c : cases) {
        const fs::path webRoot = temp.path() / c.key; // the first release of each key
        const auto result = publishLauncher(jar, "3.2.1", webRoot, TEST_HOST, testKey(c.key));
        ASSERT_EQ(result.status, 0) << result.err;
        const std::string manifest = readFile(webRoot / "launcher/latest.json");
        // The signed statement is rebuilt from the published manifest and the release kind, then
        // checked against this one public key. A signature made with the other case's key, or over
        // other values, does not pass.
        const std::string statement = statementOf(manifest, LAUNCHER_RELEASE);
        EXPECT_TRUE(isSignedByAnyKey(statement, member(manifest, "signature"), {c.publicKey})) << manifest;
        EXPECT_TRUE(readFile(webRoot / "launcher/latest.jar") == readFile(jar));
    }
}

TEST(Publish, RefusesASigningKeyThatIsNotAP256PrivateKeyAndWritesNothing)
{
    TempDir temp;
    const fs::path jar = temp.path() / "launcher.jar";
    writeFile(jar, makeJar(300));
    // A release published beforehand without a key, so that a refused run has something it could
    // damage.
    const fs::path published = temp.path() / "published";
    ASSERT_EQ(publishLauncher(jar, "1.0.0", published).status, 0);
    const auto before = snapshot(published);

    // Keys of other kinds, made with openssl; an encrypted key whose pass
    // phrase no terminal can give.
    const fs::path keys = temp.path() / "keys";
    fs::create_directories(keys);
    // Each command ends with the bare name of its output file; the loop below relies on that to
    // place it in the keys folder.
    const std::vector<std::vector<std::string>> makers = {
        {"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", "rsa.pem"},
        {"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-384", "-out", "p384.pem"},
        {"genpkey", "-algorithm", "ED25519", "-out", "ed25519.pem"},
        {"pkey", "-in", testKey("release-a.pem").string(), "-aes128", "-passout", "pass:secret", "-out",
         "encrypted.pem"},
    };
    // Works on a copy of each command: the program's path goes in front, and the last argument,
    // such as "rsa.pem", becomes a full path under keys.
    for (auto argv : makers) {
        argv.insert(argv.begin(), "/usr/bin/openssl");
        argv.back() = (keys / argv.back()).string();
        const auto made = runProgram(argv, {"PATH=/usr/bin:/bin"});
        ASSERT_EQ(made.status, 0) << made.err;
    }
    writeFile(keys / "text.pem", "not a key\n");

    // Besides the generated keys this tries a text file, a path where no file exists, and the file
    // that another test passes as --release-keys, which is no signing key.
    for (const fs::path& key : {keys / "rsa.pem", keys / "p384.pem", keys / "ed25519.pem", keys / "encrypted.pem",
                                keys / "text.pem", keys / "missing.pem", testKey("release-keys.pem")}) {
        // Created anew for each key, since is_empty needs an existing folder and must not see what
        // an earlier key left.
        const fs::path empty = temp.path() / "empty";
        fs::remove_all(empty);
        fs::create_directories(empty);
        auto result = publishLauncher(jar, "1.0.1", empty, TEST_HOST, key);
        EXPECT_EQ(result.status, 2) << key;
        // The message has to name the key file, so that the user knows which argument was refused.
        EXPECT_NE(result.err.find(key.string()), std::string::npos) << result.err;
        EXPECT_TRUE(fs::is_empty(empty)) << key;

        result = publishLauncher(jar, "1.0.1", published, TEST_HOST, key);
        EXPECT_EQ(result.status, 2) << key;
        EXPECT_TRUE(snapshot(published) == before) << key;
    }
}

TEST(Publish, AcceptsWhatTheProgramReads)
{
    TempDir temp;
    const std::string zip = makeJar();
    struct Case {
        std::string version;
        std::string jar;
    };
    // These sit on the accepting side of limits that the next test crosses by one. 2147483647 is
    // the largest signed 32-bit number. 65535 is the longest comment a zip end record can be
    // followed by, so a reader searching back that far still finds the record.
    const Case cases[] = {
        {"0.0.0", zip},
        {"10.20.30", zip},
        {"2147483647.0.1", zip},
        {"1.0.0", zip + std::string(65535, 'z')}, // the end record just within reach
    };
    for (const Case& c : cases) {
        const fs::path jar = temp.path() / "launcher.jar";
        const fs::path webRoot = temp.path() / "www";
        // Makes each case a first release, so the result does not depend on the version published
        // just before it.
        fs::remove_all(webRoot);
        writeFile(jar, c.jar);
        const auto result = publishLauncher(jar, c.version, webRoot);
        EXPECT_EQ(result.status, 0) << c.version << ": " << result.err;
        EXPECT_EQ(member(readFile(webRoot / "launcher/latest.json"), "version"), c.version);
        EXPECT_TRUE(readFile(webRoot / "launcher/latest.jar") == c.jar) << c.version;
    }
}

TEST(Publish, RefusesWhatTheProgramCannotUseAndWritesNothing)
{
    TempDir temp;
    const std::string zip = makeJar();
    const fs::path published = temp.path() / "published";
    const fs::path good = temp.path() / "good.jar";
    writeFile(good, makeJar(300));
    ASSERT_EQ(publishLauncher(good, "1.0.0", published).status, 0);
    const auto before = snapshot(published);

    struct Case {
        std::string what;
        std::string version;
        std::string jar;
    };
    // Each entry breaks one rule, and its first field names it in failure messages. "1" and 64
    // zeros make 65 characters, 2147483648 is one past the signed 32-bit range, cutting 22 bytes
    // removes the end record, and 65536 trailing bytes put it one byte out of reach.
    const Case cases[] = {
        {"empty version", "", zip},
        {"version with a space", "1.0 beta", zip},
        {"version with a slash", "1/0", zip},
        {"65 characters", "1" + std::string(64, '0'), zip},
        {"first field not a number", "v1.0.0", zip},
        {"second field not a number", "1.x", zip},
        {"empty last field", "1.", zip},
        {"number out of range", "2147483648.0.0", zip},
        {"a suffix the program does not compare", "1.0.4-beta", zip},
        {"a sign", "+2.3.4", zip},
        {"a leading zero", "1.01.0", zip},
        {"two fields", "1.4", zip},
        {"a fourth field", "7.8.9.1", zip},
        {"text file", "1.0.0", "just some text, long enough to hold an end record"},
        {"empty file", "1.0.0", ""},
        {"no local file header", "1.0.0", "X" + zip.substr(1)},
        {"no end record", "1.0.0", zip.substr(0, zip.size() - 22)},
        {"end record out of reach", "1.0.0", zip + std::string(65536, 'z')},
        {"no manifest", "1.0.0", makeZip()},
        {"no Main-Class", "1.0.0", makeZip({{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n\r\n"}})},
        {"no class for its Main-Class", "1.0.0",
         makeZip({{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nMain-Class: kelvra.Main\r\n\r\n"}})},
        {"a Main-Class that is no class file", "1.0.0",
         makeZip({{"META-INF/MANIFEST.MF", "Main-Class: kelvra.Main\n"}, {"kelvra/Main.class", "text"}})},
        {"missing file", "1.0.0", "<none>"},
    };
    for (const Case& c : cases) {
        const fs::path jar = temp.path() / "candidate.jar";
        fs::remove(jar);
        if (c.jar != "<none>") writeFile(jar, c.jar);
        const fs::path empty = temp.path() / "empty";
        fs::remove_all(empty);
        fs::create_directories(empty);

        // Each candidate is tried twice: on an empty web root, where nothing may appear, and on a
        // published one, where nothing may change.
        auto result = publishLauncher(jar, c.version, empty);
        EXPECT_EQ(result.status, 2) << c.what;
        EXPECT_NE(result.err, "") << c.what;
        EXPECT_TRUE(fs::is_empty(empty)) << c.what;

        result = publishLauncher(jar, c.version, published);
        EXPECT_EQ(result.status, 2) << c.what;
        EXPECT_TRUE(snapshot(published) == before) << c.what;
    }
}

// The manifest's "java": the class file version of the jar's Main-Class less
// 44, or what --java says.
TEST(Publish, NamesTheJavaReleaseItsMainClassNeeds)
{
    TempDir temp;
    const fs::path source = temp.path() / "src" / "kelvra" / "Main.java";
    writeFile(source, "package kelvra;\npublic class Main { public static void main(String[] args) {} }\n");
    const std::vector<std::string> path = {"PATH=/usr/bin:/bin"};
    struct Case {
        std::string what;
        fs::path jar;
        std::string java;
        std::string expected;
    };
    std::vector<Case> cases;
    // Real compiler output: --release 8 gives class file version 52 and --release 17 gives 61,
    // which less 44 are 8 and 17 again.
    for (const char* release : {"8", "17"}) {
        const fs::path classes = temp.path() / (std::string("classes-") + release);
        const fs::path jar = temp.path() / (std::string("javac-") + release + ".jar");
        ASSERT_EQ(runProgram({"javac", "--release", release, "-d", classes.string(), source.string()}, path).status, 0);
        // The --main-class option writes the Main-Class entry, through which the tool finds the
        // class whose version counts.
        ASSERT_EQ(runProgram({"jar", "--create", "--file", jar.string(), "--main-class", "kelvra.Main", "-C",
                              classes.string(), "."},
                             path)
                      .status,
                  0);
        cases.push_back({std::string("javac --release ") + release, jar, "", release});
    }
    const fs::path java21 = temp.path() / "major-65.jar";
    // Sets the class version directly, so no Java 21 compiler is needed: 65 - 44 = 21.
    writeFile(java21, makeJar(100, 65));
    cases.push_back({"class file version 65", java21, "", "21"});
    // Reuses the jar compiled for 8, so the expected 25 can come from the option alone. An empty
    // java in the other cases means that the option is not given.
    cases.push_back({"--java", cases[0].jar, "25", "25"});
    for (const Case& c : cases) {
        const fs::path webRoot = temp.path() / "www";
        fs::remove_all(webRoot);
        const auto result = publishLauncher(c.jar, "1.0.0", webRoot, TEST_HOST, {}, c.java);
        EXPECT_EQ(result.status, 0) << c.what << ": " << result.err;
        EXPECT_EQ(member(readFile(webRoot / "launcher/latest.json"), "java"), c.expected) << c.what;
    }
    // The jar itself is accepted above, so a refusal comes from the option's value. An empty
    // string would mean no option, hence the single space passed in its place.
    for (const std::string java : {"0", "021", "1000", "x", ""}) {
        const fs::path webRoot = temp.path() / ("refused-" + java);
        const auto result = publishLauncher(java21, "1.0.0", webRoot, TEST_HOST, {}, java.empty() ? " " : java);
        EXPECT_EQ(result.status, 2) << java;
        EXPECT_FALSE(fs::exists(webRoot)) << java;
    }
}

} // namespace
