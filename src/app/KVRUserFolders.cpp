/*
 * Resolves the user's XDG config, data and runtime folders to absolute paths and accepts one only
 * when lstat shows a directory owned by the current uid with no group or other permission bits.
 * configFolder and dataFolder get a base from baseFolder and pass the full path to privateFolder,
 * which creates each missing component with mode 0700 and then checks the last one. runtimeFolder
 * only checks and never creates. adoptLegacyFile moves a plain file into place, but only when the
 * target does not exist yet.
 */
#include "app/KVRUserFolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "app/KVRLog.h"

namespace fs = std::filesystem;

namespace {
// An XDG variable counts only when it holds an absolute path; otherwise the home's default applies.
std::optional<std::string> baseFolder(const char* variable, const char* homeDefault) {
    // An unset, empty or relative value falls through to $HOME; for example XDG_CONFIG_HOME="cfg"
    // is ignored.
    if (const char* v = std::getenv(variable); v && v[0] == '/') return std::string(v);
    const char* home = std::getenv("HOME");
    // Without an absolute HOME there is no base, so configFolder and dataFolder return nothing.
    if (!home || home[0] != '/') return std::nullopt;
    return std::string(home) + "/" + homeDefault;
}

// lstat, not stat, so a symlink to a directory fails S_ISDIR and is refused; the mode test needs
// the low six bits clear, so 0700 passes and 0750 fails.
bool isPrivate(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 0077) == 0;
}
}  // namespace

std::optional<std::string> KVRUserFolders::privateFolder(const std::string& path) {
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // Trailing slashes were stripped above, so "/a/b//" becomes "/a/b" while "/" stays "/"; an
    // empty or relative path is refused here.
    if (folder.empty() || folder[0] != '/') return std::nullopt;
    // Each missing parent is made private too; existing ones are left as they are.
    std::string built;
    // relative_path drops the root, so "/a/b" yields "a" then "b" and built grows "/a", then
    // "/a/b"; EEXIST is accepted, so existing parents pass untouched, and the umask can still
    // narrow 0700.
    for (const auto& part : fs::path(folder).relative_path()) {
        built += "/" + part.string();
        if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) {
            KVRLog("Folder not creatable : %s", built.c_str());
            return std::nullopt;
        }
    }
    // Only the final folder is checked; an existing one with a looser mode or another owner is
    // refused and left unchanged.
    if (!isPrivate(folder)) {
        KVRLog("Folder refused (not a private folder of this user) : %s", folder.c_str());
        return std::nullopt;
    }
    // The trailing slash lets callers append a file name directly.
    return folder + "/";
}

std::optional<std::string> KVRUserFolders::configFolder() {
    const auto base = baseFolder("XDG_CONFIG_HOME", ".config");
    if (!base) return std::nullopt;
    return privateFolder(*base + "/kelvara");
}

std::optional<std::string> KVRUserFolders::dataFolder(const std::string& sub) {
    const auto base = baseFolder("XDG_DATA_HOME", ".local/share");
    // sub must be non-empty and contain no "..", so the result cannot climb out of the kelvara
    // folder; a sub such as "a/b" creates both levels.
    if (!base || sub.empty() || sub.find("..") != std::string::npos) return std::nullopt;
    return privateFolder(*base + "/kelvara/" + sub);
}

std::optional<std::string> KVRUserFolders::runtimeFolder() {
    const char* v = std::getenv("XDG_RUNTIME_DIR");
    if (!v || v[0] != '/') return std::nullopt;
    std::string folder = v;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // Unlike privateFolder, nothing is created, and the result carries no trailing slash.
    if (!isPrivate(folder)) return std::nullopt;
    return folder;
}

bool KVRUserFolders::adoptLegacyFile(const std::string& legacy, const std::string& current) {
    if (legacy.empty() || current.empty()) return false;
    std::error_code ec;
    // symlink_status makes even a dangling link at current count as existing, so nothing there is
    // replaced.
    if (fs::exists(fs::symlink_status(current, ec))) return false;
    struct stat st {};
    // Only a regular file (not a symlink) owned by this uid is taken over.
    if (::lstat(legacy.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) return false;
    fs::rename(legacy, current, ec);
    if (ec) {
        // The temporary folder is often another file system.
        ec.clear();
        // Plain copy_file fails when current already exists, so nothing is overwritten.
        fs::copy_file(legacy, current, ec);
        if (ec) {
            KVRLog("Settings not taken over from %s : %s", legacy.c_str(), ec.message().c_str());
            return false;
        }
        // A failed removal is ignored; the copy still counts as taken over and the result is true.
        fs::remove(legacy, ec);
    }
    KVRLog("Settings taken over from %s into %s", legacy.c_str(), current.c_str());
    return true;
}
