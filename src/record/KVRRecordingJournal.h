#pragma once
// A note beside each recording in progress ("<capture>.journal"): whose recording of which lecture it is,
// when it began and where its results go. The recording's client holds a lock on the note for as long as
// it lives, so a note nobody holds belongs to a client that was killed or crashed, and the next start can
// offer to save what the capture holds. The note goes once the recording is delivered.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

class KVRRecordingJournal {
public:
    struct Entry {
        std::string captured;  // the fragmented capture
        std::string mp4;       // on demand: the MP4 to upload; empty for a manual recording
        std::string info;      // on demand: the VOD information file
        std::string final;     // manual: the movie the user chose
        std::string courseKey, userID, server, title;
        std::chrono::system_clock::time_point started{};
        bool onDemand = false;
    };
    static constexpr const char* kSuffix = ".journal";

    // Writes the note for `entry` and locks it; `held()` is false (and it is logged) when it cannot.
    explicit KVRRecordingJournal(const Entry& entry);
    // Lets go of the lock; the note stays until `finished`.
    ~KVRRecordingJournal();
    KVRRecordingJournal(const KVRRecordingJournal&) = delete;
    KVRRecordingJournal& operator=(const KVRRecordingJournal&) = delete;
    bool held() const { return fd_ >= 0; }

    static std::string pathFor(const std::string& captured) { return captured + kSuffix; }
    // The recording is delivered or given up: its note goes.
    static void finished(const std::string& captured);
    // The notes in `folder` that no running client holds and whose capture or MP4 is still there, oldest
    // first. Notes of which nothing is left are removed; unreadable ones are left alone and logged.
    static std::vector<Entry> interrupted(const std::string& folder);

    static std::string format(const Entry& entry);
    static std::optional<Entry> parse(const std::string& text);

private:
    int fd_ = -1;
};
