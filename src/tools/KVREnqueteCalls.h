#pragma once
// What the poll panels ask of the room: publishing the conference state, putting the question on the
// board, opening the portal's pages and telling the user. The composition root binds them to the
// dispatcher and the alerts; tests record them.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

struct KVREnqueteCalls {
    std::function<bool()> sendConfInfo;
    // Switches the room to the board and shares the page; the panel hears back through shareCompleted.
    std::function<void(const std::string& path, const std::string& pageTitle)> shareEnqueteContent;
    std::function<void(int64_t pageKind)> showLLStudyInfo;
    // The next free file of that title and extension in the private temporary folder.
    std::function<std::optional<std::string>(const std::string& title, const std::string& ext)> nextFilename;
    // A message box with an "OK" button (the portal's reason for refusing a registration).
    std::function<void(const std::string& text)> alert;
};
