#pragma once
// The private folders of one desktop client a test starts: a temporary folder, a documents folder for its
// diagnostic log, and settings and data folders whose audio settings skip the start-up device check
// (nobody answers it on a virtual display), as after "do not show again".
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "support/KVRReadFile.h"

namespace kvrtest {
class ClientHome {
public:
    explicit ClientHome(std::filesystem::path root) : root_(std::move(root)) {
        namespace fs = std::filesystem;
        const fs::path own = tmp() / ("kelvara-" + std::to_string(::getuid()));
        for (const fs::path& folder : {own, config() / "kelvara", data()}) {
            fs::create_directories(folder);
            // Private folders only: the client refuses settings and captures in folders others can read.
            for (fs::path p = folder; p != root_ && p.has_parent_path(); p = p.parent_path())
                fs::permissions(p, fs::perms::owner_all);
        }
        fs::create_directories(docs());
        std::ofstream(config() / "kelvara" / "kelvara_audio_config.txt") << "-1|-1|1|";
    }

    std::filesystem::path tmp() const { return root_ / "tmp"; }
    std::filesystem::path docs() const { return root_ / "docs"; }
    std::filesystem::path config() const { return root_ / "config"; }
    std::filesystem::path data() const { return root_ / "userdata"; }

    // `VARIABLE=value` words for /usr/bin/env in front of the client.
    std::vector<std::string> env() const {
        return {"TMPDIR=" + tmp().string(), "XDG_DOCUMENTS_DIR=" + docs().string(),
                "XDG_CONFIG_HOME=" + config().string(), "XDG_DATA_HOME=" + data().string()};
    }
    // `/usr/bin/env <env()> <extraEnv> <client> <args>`.
    std::vector<std::string> command(const std::string& client, const std::vector<std::string>& args,
                                     const std::vector<std::string>& extraEnv = {}) const {
        std::vector<std::string> all{"/usr/bin/env"};
        for (const auto& v : env()) all.push_back(v);
        all.insert(all.end(), extraEnv.begin(), extraEnv.end());
        all.push_back(client);
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }
    // The client's diagnostic log, all of its files.
    std::string log() const {
        std::string all;
        std::error_code ec;
        for (const auto& f : std::filesystem::recursive_directory_iterator(docs(), ec))
            if (f.is_regular_file()) all += readFile(f.path().string());
        return all;
    }

private:
    std::filesystem::path root_;
};

// A launch URL's date and time (local, space written as %20), as the portal sends the lecture's hours.
inline std::string launchTime(std::chrono::system_clock::time_point t) {
    const std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d%%20%H:%M:%S", &tm);
    return text;
}
}  // namespace kvrtest
