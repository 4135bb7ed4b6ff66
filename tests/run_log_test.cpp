#include "app/run_log.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

TEST(RunLog, TextLosesTheCredentialsOfEveryAddress)
{
    const struct {
        std::string text;
        std::string logged;
    } cases[] = {
        {"Unsupported proxy syntax in 'http://alice:S3cret@proxy.example:99999'",
         "Unsupported proxy syntax in 'http://proxy.example:99999'"},
        {"proxy \"alice:S3cret@proxy.example:8080\" refused", "proxy \"proxy.example:8080\" refused"},
        {"https://alice@updates.example/launcher/latest.json", "https://updates.example/launcher/latest.json"},
        {"socks5h://a%40b:p%3Ass@127.0.0.1:1080 and https://bob:pw@host/x",
         "socks5h://127.0.0.1:1080 and https://host/x"},
        {"http://alice:p@ss/word@proxy:99", "http://proxy:99"},
        {"via http://alice:S3cret@proxy:1,https://carol:Pw@other:2/", "via http://other:2/"},
        {"at\thttps://u:p@h\nnext", "at\thttps://h\nnext"},
        // What holds no credentials stays as it is.
        {"https://updates.example/launcher/latest.json?a=b@c", "https://updates.example/launcher/latest.json?a=b@c"},
        {"https://updates.example/users/@alice/file", "https://updates.example/users/@alice/file"},
        {"mail bob@example.com at 07:58:59Z", "mail bob@example.com at 07:58:59Z"},
        {"install folder /home/a:b@c/Kelvra_Launcher", "install folder /home/a:b@c/Kelvra_Launcher"},
        {"install folder C:\\users\\a:b@c\\Kelvra_Launcher", "install folder C:\\users\\a:b@c\\Kelvra_Launcher"},
        {"", ""},
        {"@", "@"},
        {"://@", "://"},
    };
    for (const auto& c : cases) EXPECT_EQ(withoutCredentials(c.text), c.logged) << c.text;
}

TEST(RunLog, WritesNoCredentials)
{
    const test_support::TempDir dir;
    {
        RunLog log(dir.path());
        log.write("manifest", "failed: Unsupported proxy syntax in 'http://alice:S3cret@proxy.example:99999'");
    }
    const std::string written = test_support::readFile(dir.path() / "bootstrapper.log");
    EXPECT_NE(written.find("manifest: failed: Unsupported proxy syntax in 'http://proxy.example:99999'\n"),
              std::string::npos)
        << written;
    EXPECT_EQ(written.find("S3cret"), std::string::npos) << written;
}

} // namespace
