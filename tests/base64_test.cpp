#include "base/base64.h"

#include <gtest/gtest.h>

namespace {

TEST(DecodeBase64, ReadsPaddedStandardBase64)
{
    const struct {
        const char* text;
        std::string bytes;
    } cases[] = {
        {"", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYmFy", "foobar"},
        {"AAEC/w==", std::string("\x00\x01\x02\xff", 4)},
        {"+/+/", "\xfb\xff\xbf"},
        {"AAAA", std::string(3, '\0')},
    };
    for (const auto& c : cases) {
        const auto bytes = decodeBase64(c.text);
        ASSERT_TRUE(bytes) << c.text;
        EXPECT_EQ(*bytes, c.bytes) << c.text;
    }
}

TEST(DecodeBase64, RefusesAnyOtherForm)
{
    for (const char* text : {
             "Zg",      "Zg=",  "Zm9",  "Zm9vY",      // not a multiple of 4
             "Zg===",   "Z===", "====", "==",         // too much padding
             "Zg=a",    "Z=g=", "=Zg=", "Zm9v====",   // padding not at the end
             "Zh==",    "Zm9=",                       // bits that no byte uses
             "Zm9-",    "Zm9_",                       // the URL alphabet
             "Zm9\n",   " Zm9", "Z m9", "Zm9v\r\n==", // white space
             "Zm9\x80", "Zm9.",                       // outside the alphabet
         })
        EXPECT_FALSE(decodeBase64(text)) << text;
    EXPECT_FALSE(decodeBase64(std::string("Zm9\0", 4)));
}

} // namespace
