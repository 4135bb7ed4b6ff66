// The fixture of the program file tests: a program's file, "old", in a
// folder of its own, and the name beside it where its replacement goes.
#pragma once

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

class ProgramFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(folder());
        test_support::writeFile(program(), "old");
    }

    std::filesystem::path folder() const { return temp_.path() / "app"; }
    std::filesystem::path program() const { return folder() / "program.exe"; }
    std::filesystem::path replacement() const { return folder() / "program.exe.new"; }

private:
    test_support::TempDir temp_;
};
