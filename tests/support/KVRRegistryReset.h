#pragma once
// Test listener: every test starts with an empty registry and writes its diagnostic log into a private
// temporary folder, never into the user's documents. The folder is named by the process id, which the
// system hands out again after a while: it is emptied at each test's start (tests count log lines) and
// removed when every test of the process passed (a failure's log stays to be read).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "app/KVRGlobalData.h"
#include "app/KVRLog.h"

namespace kvrtest {
class RegistryReset : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        KVRGlobalData::sharedGlobalData()->resetForTesting();
        KVRLogSettings::reset();
        std::error_code ec;
        std::filesystem::remove_all(folder(), ec);
        KVRLogSettings::setDocumentsFolder(folder().string());
    }
    void OnTestProgramEnd(const ::testing::UnitTest& unit) override {
        std::error_code ec;
        if (unit.Passed()) std::filesystem::remove_all(folder(), ec);
    }
    static std::filesystem::path folder() {
        return std::filesystem::temp_directory_path() / ("kvr-test-docs-" + std::to_string(::getpid()));
    }
};
}  // namespace kvrtest
