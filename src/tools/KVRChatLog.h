#pragma once
// One lesson's chat log: every line shown, written to the package's records as it is shown, so the log
// is complete however long the lecture runs while the view keeps only its latest part. TXT.rtf, the file
// that is handed on, is written from all the records a piece at a time; a restarted client shows the
// latest records again. Memory stays bounded by the view and one piece of the file. Main thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/KVRTextRun.h"

class KVRChatLog {
public:
    explicit KVRChatLog(std::string package) : package_(std::move(package)) {}
    const std::string& package() const { return package_; }

    // One run, as shown; false (logged) when it could not be written.
    bool append(const KVRTextRun& run);
    // The latest runs, from at most `maxBytes` of records, starting at a message's name line. An earlier
    // log that has only TXT.rtf (no records) becomes the first records here, when it can be read.
    std::vector<KVRTextRun> reload(size_t maxBytes);
    // Writes TXT.rtf from every record; false when there are none or the file could not be written.
    bool writeRtf() const;

    // One record line (ending in '\n') and back; a line that does not read is nothing.
    static std::string encode(const KVRTextRun& run);
    static std::optional<KVRTextRun> decode(std::string_view line);

private:
    void keepAside();

    std::string package_;
    bool loggedFailure_ = false;
};
