// A fixture: launcher 1.0.0 installed, and the same version published.
#pragma once

#include "e2e/bootstrapper.h"

#include <gtest/gtest.h>

class UpToDateInstall : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::resetServer();
        test_support::serve("/launcher/latest.json", R"({"version": "1.0.0", "url": "u"})");
        program.installJar("1.0.0", test_support::makeZip());
    }
    void TearDown() override { test_support::resetServer(); }

    Bootstrapper program;
};
