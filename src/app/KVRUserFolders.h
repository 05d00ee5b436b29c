#pragma once
// The user's own folders by the XDG base directory rules: settings under $XDG_CONFIG_HOME/kelvara, files
// that must outlive a reboot (recordings in progress, chat logs) under $XDG_DATA_HOME/kelvara, and the
// session's runtime folder. Every folder made here is private to the user (0700) and refused when someone
// else owns it or can enter it.
#include <optional>
#include <string>

class KVRUserFolders {
public:
    // "<config home>/kelvara/", made when missing; nothing when it cannot be made safe.
    static std::optional<std::string> configFolder();
    // "<data home>/kelvara/<sub>/", made when missing; nothing when it cannot be made safe.
    static std::optional<std::string> dataFolder(const std::string& sub);
    // $XDG_RUNTIME_DIR when it is set, absolute and a private folder of this user (no separator at the end).
    static std::optional<std::string> runtimeFolder();

    // Makes `path` with its missing parents (each new one 0700) and checks that the last one is a private
    // folder of this user; "<path>/" or nothing (logged).
    static std::optional<std::string> privateFolder(const std::string& path);
    // Takes a settings file from where an older version kept it: when `current` does not exist and `legacy`
    // is a plain file of this user, it is moved (or copied and removed) to `current`. True when it moved.
    static bool adoptLegacyFile(const std::string& legacy, const std::string& current);
};
