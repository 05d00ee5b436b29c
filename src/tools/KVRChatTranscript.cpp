#include "tools/KVRChatTranscript.h"

void KVRChatTranscript::push(KVRTextRun run) {
    bytes_ += run.text.size();
    if (!runs_.empty() && runs_.back().style == run.style) {
        runs_.back().text += run.text;
    } else {
        runs_.push_back(std::move(run));
    }
}

bool KVRChatTranscript::trim() {
    if (bytes_ <= capacity_) return false;
    const size_t need = bytes_ - capacity_ / 4 * 3;
    // The cut ends at the first line's end at or past `need`, so the view starts at a message; it may
    // run through several runs (a name and its text) or stop inside one (one style for many lines).
    size_t removed = 0, whole = 0;
    for (; whole < runs_.size(); ++whole) {
        std::string& text = runs_[whole].text;
        const size_t from = removed >= need ? 0 : need - removed - 1;
        const size_t nl = from < text.size() ? text.find('\n', from) : std::string::npos;
        if (nl != std::string::npos) {
            removed += nl + 1;
            text.erase(0, nl + 1);
            break;
        }
        removed += text.size();
    }
    runs_.erase(runs_.begin(), runs_.begin() + static_cast<std::ptrdiff_t>(whole));
    if (!runs_.empty() && runs_.front().text.empty()) runs_.erase(runs_.begin());
    bytes_ -= removed;
    return true;
}

void KVRChatTranscript::append(KVRTextRun run) {
    if (run.text.empty()) return;
    push(run);
    if (trim()) {
        if (listener_.replaced) listener_.replaced();
        return;
    }
    if (listener_.appended) listener_.appended(run);
}

void KVRChatTranscript::replace(std::vector<KVRTextRun> runs) {
    runs_.clear();
    bytes_ = 0;
    for (auto& r : runs) {
        if (!r.text.empty()) push(std::move(r));
    }
    trim();
    if (listener_.replaced) listener_.replaced();
}

std::string KVRChatTranscript::plainText() const {
    std::string out;
    out.reserve(bytes_);
    for (const auto& r : runs_) out += r.text;
    return out;
}
