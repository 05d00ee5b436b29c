#pragma once
// The names of a recording's files. Their date text follows the pattern the deployment's file server
// already files recordings under: week-based year, month, day of the year (at least two digits), hour,
// minute, second, in local time; 2025-12-29 10:05:07 gives "202612363100507". Stored and uploaded names
// must keep this form, odd as it is.
#include <chrono>
#include <string>

namespace KVRRecordFileNames {
std::string dateText(std::chrono::system_clock::time_point when);
// The same fields with "_" between the date and the time, for the name offered in the save panel.
std::string saveDateText(std::chrono::system_clock::time_point when);

struct Names {
    std::string captured;  // the picture being recorded
    std::string audio;     // the mixed voices
    std::string info;      // the VOD information file
    std::string final;     // the finished movie
    std::string mp4;       // on demand only
};
// `tempFolder` ends with a separator. The course key and the user id come from the launch URL; a separator
// in them becomes '_', so every file stays inside the folder.
Names onDemand(const std::string& tempFolder, const std::string& courseKey, const std::string& userID,
               std::chrono::system_clock::time_point when);
Names manual(const std::string& tempFolder, const std::string& courseKey, const std::string& userID,
             std::chrono::system_clock::time_point when, const std::string& chosenPath);
// The folder the on-demand MP4 goes into.
std::string mp4Folder(const std::string& tempFolder);
std::string defaultSaveName(std::chrono::system_clock::time_point when);
// "<temp><UUID><date>_temp.wav", a voice track.
std::string trackPath(const std::string& tempFolder, const std::string& uuid,
                      std::chrono::system_clock::time_point when);
}  // namespace KVRRecordFileNames
