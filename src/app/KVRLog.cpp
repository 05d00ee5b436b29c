/*
 * Appends formatted lines to a per-course, per-day text file. KVRLog formats the message outside
 * the lock. Then, under one process-wide mutex, it reads the Settings, creates the folder and
 * appends the line, so lines from different threads never interleave. The KVRLogSettings functions
 * change the same Settings under that mutex, and the folder and file helpers read them and must be
 * called with it held.
 */
#include "app/KVRLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "app/KVRConfig.h"
#include "app/KVRFileNamePart.h"

namespace {

// A function-local static is built on first use, so logging during the construction of other
// statics finds it ready.
std::mutex& logMutex() {
    static std::mutex m;
    return m;
}

struct Settings {
    std::shared_ptr<const KVRConfig> launch;
    std::string documents;
    KVRWallClock clock = kvrSystemClock();
    bool enabled = true;
};

Settings& settings() {
    static Settings s;
    return s;
}

// XDG_DOCUMENTS_DIR from the environment or user-dirs.dirs, else ~/Documents.
std::string xdgDocumentsFolder() {
    const char* home = std::getenv("HOME");
    std::string homeDir = home ? home : "/tmp";
    if (const char* env = std::getenv("XDG_DOCUMENTS_DIR"); env && *env) return env;
    const char* cfg = std::getenv("XDG_CONFIG_HOME");
    std::string dirs = (cfg && *cfg ? std::string(cfg) : homeDir + "/.config") + "/user-dirs.dirs";
    std::ifstream in(dirs);
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = "XDG_DOCUMENTS_DIR=";
        if (line.rfind(key, 0) != 0) continue;
        std::string value = line.substr(key.size());
        // A quoted value loses its quotes and a leading $HOME is expanded: "$HOME/Docs" with
        // HOME=/home/u gives /home/u/Docs. Without HOME, /tmp stands in for it.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (value.rfind("$HOME", 0) == 0) value = homeDir + value.substr(5);
        if (!value.empty()) return value;
    }
    return homeDir + "/Documents";
}

std::string formatLocal(std::chrono::system_clock::time_point t, const char* fmt) {
    std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    // localtime_r, unlike localtime, shares no static buffer between threads.
    localtime_r(&tt, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, fmt, &tm);
    return buf;
}

// The course key names the file; it comes from the launch URL, so a separator in it must not steer
// the file out of the log folder.
std::string filePrefix() {
    std::string prefix = "WEBP";
    if (const auto& config = settings().launch) {
        if (auto cik = config->stringValue("CIK")) prefix = *cik;
    }
    return kvr::fileNamePart(prefix);
}

std::string folderLocked() {
    const std::string& docs = settings().documents.empty() ? xdgDocumentsFolder() : settings().documents;
    return docs + "/kelvara_log";
}

std::string fileLocked(std::chrono::system_clock::time_point now) {
    // The local date in the name starts a new file each day:
    // <documents>/kelvara_log/<prefix>_<yyyy-mm-dd>.txt.
    return folderLocked() + "/" + filePrefix() + "_" + formatLocal(now, "%Y-%m-%d") + ".txt";
}

}  // namespace

void KVRLog(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // The first vsnprintf only measures the message and uses up its list, hence the copy; the
    // second writes n characters plus the terminator into buf. A failed or empty format leaves the
    // message empty, but the time stamp is still logged.
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string message;
    if (n > 0) {
        std::vector<char> buf(static_cast<size_t>(n) + 1);
        std::vsnprintf(buf.data(), buf.size(), format, args);
        message.assign(buf.data(), static_cast<size_t>(n));
    }
    va_end(args);

    std::lock_guard lock(logMutex());
    if (!settings().enabled) return;
    auto now = settings().clock();
    std::string line = "[" + formatLocal(now, "%Y-%m-%d %H:%M:%S") + "] " + message + "\n";
    std::error_code ec;
    // Creating the folder on every line lets logging resume if the folder is removed; failures are
    // ignored, and a file that cannot be opened drops the line silently.
    std::filesystem::create_directories(folderLocked(), ec);
    std::ofstream out(fileLocked(now), std::ios::binary | std::ios::app);
    if (out) out.write(line.data(), static_cast<std::streamsize>(line.size()));
}

namespace KVRLogSettings {
void setLaunchParameters(std::shared_ptr<const KVRConfig> config) {
    std::lock_guard lock(logMutex());
    settings().launch = std::move(config);
}
void setDocumentsFolder(const std::string& folder) {
    std::lock_guard lock(logMutex());
    settings().documents = folder;
}
std::string documentsFolder() {
    std::lock_guard lock(logMutex());
    return settings().documents.empty() ? xdgDocumentsFolder() : settings().documents;
}
void setClock(KVRWallClock clock) {
    std::lock_guard lock(logMutex());
    settings().clock = std::move(clock);
}
void setEnabled(bool enabled) {
    std::lock_guard lock(logMutex());
    settings().enabled = enabled;
}
std::string currentLogFile() {
    std::lock_guard lock(logMutex());
    return fileLocked(settings().clock());
}
void reset() {
    std::lock_guard lock(logMutex());
    settings() = Settings{};
}
}  // namespace KVRLogSettings
