#pragma once
// Test listener: every test starts with an empty registry and writes its diagnostic log into a private
// temporary folder, never into the user's documents.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/KVRGlobalData.h"
#include "app/KVRLog.h"

namespace kvrtest {
class RegistryReset : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        KVRGlobalData::sharedGlobalData()->resetForTesting();
        KVRLogSettings::reset();
        auto docs = std::filesystem::temp_directory_path() / ("kvr-test-docs-" + std::to_string(::getpid()));
        KVRLogSettings::setDocumentsFolder(docs.string());
    }
};
}  // namespace kvrtest
