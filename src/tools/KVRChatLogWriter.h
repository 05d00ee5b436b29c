#pragma once
// Keeps the chat log on disk as the transcript grows, so a client that is killed or loses power loses at
// most the line being written. A run whose font and colour the file's tables hold is written over the
// document's closing brace, followed by the brace again; any other run rewrites the whole document beside
// the file and renames it into place. Either way the file is a whole RTF document after every write (and
// the reader closes what a cut write leaves open). Main thread.
#include <string>
#include <vector>

#include "tools/KVRRtfWriter.h"
#include "tools/KVRTextRun.h"

class KVRChatLogWriter {
public:
    // `package`: the chat log's package folder (see KVRChatLogFile).
    explicit KVRChatLogWriter(std::string package);
    ~KVRChatLogWriter();
    KVRChatLogWriter(const KVRChatLogWriter&) = delete;
    KVRChatLogWriter& operator=(const KVRChatLogWriter&) = delete;

    // Writes the whole transcript; later appends continue it. False (logged) when it cannot be written.
    bool rewrite(const std::vector<KVRTextRun>& runs);
    // `run` was appended to the transcript, which now holds `all`.
    bool append(const KVRTextRun& run, const std::vector<KVRTextRun>& all);

    const std::string& package() const { return package_; }

private:
    void close();

    const std::string package_;
    KVRRtfWriter rtf_;
    int fd_ = -1;
    long long size_ = 0;  // of the file as written, its closing brace included
};
