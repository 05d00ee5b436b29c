#pragma once
// The development server in a test: its data in a scratch folder of the test, so nothing outlives it, and
// a fixture for tests that put child programs in its room.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "KVRDevServer.h"
#include "support/KVRTempDir.h"
#include "support/KVRTestLaunch.h"

namespace kvrtest {
inline KVRDevServerOptions serverOptionsIn(const std::filesystem::path& dataFolder) {
    KVRDevServerOptions o;
    o.dataFolder = dataFolder.string();
    return o;
}
}  // namespace kvrtest

class KVRDevServerRoom : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(server.start(&error)) << error;
    }
    void TearDown() override { server.stop(); }
    std::string url(const std::string& uid, int role) {
        return kvrtest::launchUrl(server.ports().main, server.ports().relay, uid, role);
    }
    std::string path(const std::string& name) const { return (dir.path() / name).string(); }

    KVRTempDir dir;
    KVRDevServer server{kvrtest::serverOptionsIn(dir.path() / "data")};
};
