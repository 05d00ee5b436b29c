/*
 * Looks up display texts by key in a table loaded lazily from key=value files, all under one
 * mutex. English is loaded first, then the locale's language is laid over it.
 */
#include "app/KVRStrings.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>

#include "app/KVRResources.h"

namespace {
std::mutex mutex;
std::map<std::string, std::string> table;
bool loaded = false;

std::string localeLanguage() {
    // The first non-empty variable wins, cut at its territory, codeset or modifier: de_DE.UTF-8
    // gives de.
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) {
            std::string s(v);
            auto cut = s.find_first_of("_.@");
            return s.substr(0, cut);
        }
    }
    return "en";
}

void parseInto(std::ifstream& in, std::map<std::string, std::string>& out) {
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        auto eq = line.find('=');
        // Lines with no '=' or an empty key are skipped; a key seen again keeps its last value.
        if (eq == std::string::npos || eq == 0) continue;
        // "\n" in the table stands for a line break in the shown text.
        std::string value;
        value.reserve(line.size() - eq);
        for (size_t i = eq + 1; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == 'n') {
                value += '\n';
                ++i;
            } else {
                value += line[i];
            }
        }
        out[line.substr(0, eq)] = value;
    }
}
}  // namespace

// Parses outside the lock; a missing file adds nothing yet still marks the table loaded.
void KVRStrings::loadFile(const std::string& path) {
    std::ifstream in(path);
    std::map<std::string, std::string> fresh;
    parseInto(in, fresh);
    std::lock_guard lock(mutex);
    for (auto& [k, v] : fresh) table[k] = v;
    loaded = true;
}

void KVRStrings::load(const std::string& language) {
    {
        std::lock_guard lock(mutex);
        table.clear();
    }
    loadFile(kvr::resourcePath("strings/en.txt"));
    std::string lang = language.empty() ? localeLanguage() : language;
    // Keys absent from the language file keep their English text.
    if (lang != "en" && lang != "C" && lang != "POSIX") loadFile(kvr::resourcePath("strings/" + lang + ".txt"));
}

std::string KVRStrings::text(const std::string& key) {
    {
        std::lock_guard lock(mutex);
        if (loaded) {
            auto it = table.find(key);
            // An unknown key is returned as it stands, so a missing text shows its key.
            return it == table.end() ? key : it->second;
        }
    }
    load();
    std::lock_guard lock(mutex);
    auto it = table.find(key);
    return it == table.end() ? key : it->second;
}
