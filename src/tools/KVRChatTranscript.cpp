#include "tools/KVRChatTranscript.h"

void KVRChatTranscript::append(KVRTextRun run) {
    if (run.text.empty()) return;
    if (listener_.appended) listener_.appended(run);
    if (!runs_.empty() && runs_.back().style == run.style) {
        runs_.back().text += run.text;
    } else {
        runs_.push_back(std::move(run));
    }
}

void KVRChatTranscript::replace(std::vector<KVRTextRun> runs) {
    runs_.clear();
    for (auto& r : runs) {
        if (r.text.empty()) continue;
        if (!runs_.empty() && runs_.back().style == r.style) {
            runs_.back().text += r.text;
        } else {
            runs_.push_back(std::move(r));
        }
    }
    if (listener_.replaced) listener_.replaced();
}

std::string KVRChatTranscript::plainText() const {
    std::string out;
    for (const auto& r : runs_) out += r.text;
    return out;
}
