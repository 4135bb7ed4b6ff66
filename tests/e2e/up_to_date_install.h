// A fixture: launcher 1.0.0 installed, and the same version published.
#pragma once

#include "e2e/bootstrapper.h"
#include "e2e/served_release.h"

#include <gtest/gtest.h>

class UpToDateInstall : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::resetServer();
        serveRelease({"1.0.0"});
        program.installJar("1.0.0", test_support::makeZip());
    }
    void TearDown() override { test_support::resetServer(); }

    Bootstrapper program;
};
