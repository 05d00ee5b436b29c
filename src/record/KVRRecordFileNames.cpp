/*
 * Builds every path a recording uses from the temp folder, the course key with the user id, and
 * the start time. All names of one recording share one stem and one date text, so the capture,
 * voice mix, information file and MP4 match by name. `format` makes that date text, with or
 * without a separator.
 */
#include "record/KVRRecordFileNames.h"

#include <cstdio>
#include <ctime>

#include "app/KVRFileNamePart.h"

namespace {
std::tm localParts(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

// The year the ISO week of this day belongs to.
int weekBasedYear(const std::tm& tm) {
    char buf[8] = {};
    std::strftime(buf, sizeof buf, "%G", &tm);
    return std::atoi(buf);
}

std::string format(std::chrono::system_clock::time_point when, const char* separator) {
    const std::tm tm = localParts(when);
    char buf[64];
    // The day field is the day of the year, not of the month, so its width varies: day 99 prints
    // "99", but day 105, in April, prints "105" after month "04", and the text grows by one digit.
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%s%02d%02d%02d", weekBasedYear(tm), tm.tm_mon + 1, tm.tm_yday + 1,
                  separator, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}
}  // namespace

std::string KVRRecordFileNames::dateText(std::chrono::system_clock::time_point when) { return format(when, ""); }
std::string KVRRecordFileNames::saveDateText(std::chrono::system_clock::time_point when) { return format(when, "_"); }

std::string KVRRecordFileNames::mp4Folder(const std::string& tempFolder) { return tempFolder + "mp4reocrd/"; }

KVRRecordFileNames::Names KVRRecordFileNames::onDemand(const std::string& tempFolder, const std::string& courseKey,
                                                       const std::string& userID,
                                                       std::chrono::system_clock::time_point when) {
    const std::string stem = kvr::fileNamePart(courseKey + userID) + dateText(when);
    const std::string base = tempFolder + stem;
    // On demand, the capture and the finished movie differ only by "_temp", and the MP4 takes the
    // same stem in its own folder.
    return {base + "_temp.mov", base + "_temp.wav", base + ".ini", base + ".mov",
            mp4Folder(tempFolder) + stem + ".mp4"};
}

KVRRecordFileNames::Names KVRRecordFileNames::manual(const std::string& tempFolder, const std::string& courseKey,
                                                     const std::string& userID,
                                                     std::chrono::system_clock::time_point when,
                                                     const std::string& chosenPath) {
    const std::string base = tempFolder + kvr::fileNamePart(courseKey + userID) + dateText(when);
    // A manual recording's capture is itself the movie and takes the name an on-demand finished
    // movie would have; the final file is the path the user chose, and there is no MP4.
    return {base + ".mov", base + "_temp.wav", base + ".ini", chosenPath, std::string()};
}

std::string KVRRecordFileNames::defaultSaveName(std::chrono::system_clock::time_point when) {
    return "record_" + saveDateText(when) + ".mov";
}

std::string KVRRecordFileNames::trackPath(const std::string& tempFolder, const std::string& uuid,
                                          std::chrono::system_clock::time_point when) {
    return tempFolder + uuid + dateText(when) + "_temp.wav";
}
