/*
 * Parses the bot's command line through one static table. Each entry holds an option name, a value
 * placeholder (null for flags), a help text and a function that checks the value and stores it.
 * apply walks the arguments in the forms "--name value" and "--name=value" and stops at the first
 * failure. parse adds the checks that involve more than one option. forMember replays the --member
 * options meant for one swarm participant. usage prints the table. Scheduled options append parsed
 * actions to a list for each kind, in command-line order.
 */
#include "KVRBotOptions.h"

#include <cmath>
#include <cstdlib>

namespace {

// The whole text must be a finite number from 0 up to one week (604800 seconds). "1e3" is
// accepted; "", "10s", "nan" and "-1" are refused.
std::optional<double> seconds(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(v) || v < 0 || v > 7 * 24 * 3600.0) return std::nullopt;
    return v;
}

}  // namespace

const std::vector<KVRBotOptions::Entry>& KVRBotOptions::table() {
    // A function-local static, so the table is built once, on the first call.
    static const std::vector<Entry> entries = {
        {"--url", "LAUNCH_URL", "the launch URL to join with (required)",
         [](KVRBotOptions& o, const std::string& v, std::string& error) {
             // "--url=" reaches this function with an empty value, which is refused here.
             if (v.empty()) {
                 error = "--url needs a launch URL";
                 return false;
             }
             o.url = v;
             return true;
         }},
        {"--duration", "S", "seconds to stay in the room, then leave in order (default: until ended)",
         [](KVRBotOptions& o, const std::string& v, std::string& error) {
             auto s = seconds(v);
             if (!s) {
                 error = "--duration needs a number of seconds, got \"" + v + "\"";
                 return false;
             }
             // Rounded to the nearest millisecond: 2.5 gives 2500 ms.
             o.duration = std::chrono::milliseconds(static_cast<long long>(std::llround(*s * 1000)));
             return true;
         }},
        {"--log", "FILE", "append the report lines to FILE; the diagnostic log goes beside it",
         [](KVRBotOptions& o, const std::string& v, std::string& error) {
             if (v.empty()) {
                 error = "--log needs a file name";
                 return false;
             }
             o.logFile = v;
             return true;
         }},
        {"--video", nullptr, "send a moving test pattern as the camera (160x120 unless --video-size)",
         [](KVRBotOptions& o, const std::string&, std::string&) {
             // A flag: apply refuses "--video=..." because the entry has no value name.
             o.video = true;
             return true;
         }},
        {"--video-fps", "N", "frames per second of --video, 1 to 30 (default 5)",
         [](KVRBotOptions& o, const std::string& v, std::string& error) {
             char* end = nullptr;
             // Base 10, and the number must take up the whole text: "05" gives 5, while "5x" and
             // "" are refused. A value too large for long falls outside the range check.
             const long n = std::strtol(v.c_str(), &end, 10);
             if (v.empty() || end != v.c_str() + v.size() || n < 1 || n > 30) {
                 error = "--video-fps needs a number from 1 to 30, got \"" + v + "\"";
                 return false;
             }
             o.videoFps = static_cast<int>(n);
             return true;
         }},
        {"--video-size", "WxH", "size of --video: 160x120, 320x240 or 640x480",
         [](KVRBotOptions& o, const std::string& v, std::string& error) {
             // Only these three exact strings are accepted; "320X240" or " 320x240" is refused.
             for (auto [w, h] : {std::pair{160, 120}, {320, 240}, {640, 480}})
                 if (v == std::to_string(w) + "x" + std::to_string(h)) {
                     o.videoWidth = w;
                     o.videoHeight = h;
                     return true;
                 }
             error = "--video-size is 160x120, 320x240 or 640x480, not \"" + v + "\"";
             return false;
         }},
        {"--frame-times", "FILE",
         "with --video, write each filmed frame's number and monotonic clock time in nanoseconds to FILE",
         [](KVRBotOptions& o, const std::string& v, std::string& error) {
             // Only emptiness is checked here.
             if (v.empty()) {
                 error = "--frame-times needs a file";
                 return false;
             }
             o.frameTimes = v;
             return true;
         }},
        {"--voice-marks", "FILE",
         "with --swarm and --tone, silence the tone for one 20 ms frame every 2 s and write each silence's "
         "monotonic clock time in nanoseconds to FILE",
         [](KVRBotOptions& o, const std::string& v, std::string& error) {
             // The pairing with --swarm and --tone is checked in parse, after all options are
             // read.
             if (v.empty()) {
                 error = "--voice-marks needs a file";
                 return false;
             }
             o.voiceMarks = v;
             return true;
         }},
        {"--save-frames", "DIR", "show remote video on a video wall and write pictures as DIR/<user>_<n>.png",
         [](KVRBotOptions& o, const std::string& v, std::string& error) {
             // Only emptiness is checked; the folder itself is not looked at here.
             if (v.empty()) {
                 error = "--save-frames needs a folder";
                 return false;
             }
             o.saveFrames = v;
             return true;
         }},
        {"--save-every", "N", "with --save-frames, save every Nth picture shown of each user (default 10)",
         [](KVRBotOptions& o, const std::string& v, std::string& error) {
             char* end = nullptr;
             const long n = std::strtol(v.c_str(), &end, 10);
             // From 1 to 100000; with 10, the 10th, 20th and later pictures of each user are
             // saved.
             if (v.empty() || end != v.c_str() + v.size() || n < 1 || n > 100000) {
                 error = "--save-every needs a number from 1 to 100000, got \"" + v + "\"";
                 return false;
             }
             o.saveEvery = static_cast<int>(n);
             return true;
         }},
        {"--command", "AT:CMD[:DATA][@USER]",
         "send client command CMD (with DATA) to USER, or to the whole sub-room, AT seconds in",
         [](KVRBotOptions& o, const std::string& v, std::string& error) {
             // The action parsers fill error on bad text. A good action is appended, so actions
             // keep their command-line order.
             auto a = KVRBotAction::parseCommand(v, error);
             if (a) o.actions.push_back(*a);
             return a.has_value();
         }},
        {"--publish", "AT:KEY=VALUE",
         "change the conference state and publish it AT seconds in (audio=USER grants the floor, audio=-USER "
         "takes it back; doc likewise; confmode, ownerid, adminid, chatonoff, ...)",
         [](KVRBotOptions& o, const std::string& v, std::string& error) {
             // The value's own '=' is kept, because apply splits an inline value only at the first
             // '='.
             auto a = KVRBotAction::parsePublish(v, error);
             if (a) o.actions.push_back(*a);
             return a.has_value();
         }},
        {"--toggle", "AT:mic|drawing:USER", "toggle USER's right to speak or to draw AT seconds in",
         [](KVRBotOptions& o, const std::string& v, std::string& error) {
             auto a = KVRBotAction::parseToggle(v, error);
             if (a) o.actions.push_back(*a);
             return a.has_value();
         }},
        {"--chat", "AT:TEXT",
         "send TEXT to the room's chat AT seconds in (refused while the chat is closed to the bot)",
         [](KVRBotOptions& o, const std::string& v, std::string& error) {
             // Chat text goes to the action parser as given.
             auto a = KVRBotAction::parseChat(v, error);
             if (a) o.actions.push_back(*a);
             return a.has_value();
         }},
        {"--chat-color", "AT:RRGGBB", "write the chat messages sent after AT seconds in the colour RRGGBB",
         [](KVRBotOptions& o, const std::string& v, std::string& error) {
             auto a = KVRBotAction::parseChatColor(v, error);
             if (a) o.actions.push_back(*a);
             return a.has_value();
         }},
        {"--message", "AT:USER:TEXT", "send TEXT as a private message to USER AT seconds in",
         [](KVRBotOptions& o, const std::string& v, std::string& error) {
             auto a = KVRBotAction::parseMessage(v, error);
             if (a) o.actions.push_back(*a);
             return a.has_value();
         }},
        {"--poll", "AT:yesno|choice:QUESTION", "put a poll to the room AT seconds in (lecturer)",
         [](KVRBotOptions& o, const std::string& v, std::string& error) {
             auto a = KVRBotAction::parsePoll(v, error);
             if (a) o.actions.push_back(*a);
             return a.has_value();
         }},
        {"--poll-results", "AT", "show the poll's results to the room and read them AT seconds in (lecturer)",
         [](KVRBotOptions& o, const std::string& v, std::string& error) {
             // The two poll steps share one parser and differ only in the kind passed.
             auto a = KVRBotAction::parsePollStep(KVRBotAction::Kind::PollResults, v, error);
             if (a) o.actions.push_back(*a);
             return a.has_value();
         }},
        {"--poll-end", "AT", "end the poll AT seconds in (lecturer)",
         [](KVRBotOptions& o, const std::string& v, std::string& error) {
             auto a = KVRBotAction::parsePollStep(KVRBotAction::Kind::PollEnd, v, error);
             if (a) o.actions.push_back(*a);
             return a.has_value();
         }},
        {"--answer", "AT:Y|N|1-5", "answer the open poll AT seconds in",
         [](KVRBotOptions& o, const std::string& v, std::string& error) {
             auto a = KVRBotAction::parseAnswer(v, error);
             if (a) o.actions.push_back(*a);
             return a.has_value();
         }},
        {"--push-talk", "AT:HOLD",
         "hold the push-to-talk key HOLD seconds from AT seconds in (a conference room of more than 8 users)",
         [](KVRBotOptions& o, const std::string& v, std::string& error) {
             // parsePushTalk can yield several actions. All of them are appended, and an empty
             // result counts as a failure.
             auto both = KVRBotAction::parsePushTalk(v, error);
             o.actions.insert(o.actions.end(), both.begin(), both.end());
             return !both.empty();
         }},
        {"--draw", "AT:KIND[:ARGS]",
         "draw on the board AT seconds in: line|rect|rectfill|ellipse|ellipsefill|eraserrect:X1,Y1,X2,Y2, "
         "pen|highlighter|eraser:X,Y,N, text:X,Y,TEXT, image:X,Y,FILE, mark:X,Y, undo, redo, move:X,Y,DX,DY, "
         "remove:X,Y, clearall, color:RRGGBB, width:N (page coordinates), bulk:N (N mixed drawings spread over the "
         "page, paced for the relay)",
         [](KVRBotOptions& o, const std::string& v, std::string& error) {
             // Drawings go to a list of their own, apart from the general actions.
             auto a = KVRBotDrawAction::parse(v, error);
             if (a) o.draws.push_back(*a);
             return a.has_value();
         }},
        {"--add-whiteboard", "AT", "add a whiteboard page AT seconds in, and show it",
         [](KVRBotOptions& o, const std::string& v, std::string& error) {
             // The kind string passed here is the one KVRBotContentAction::parse compares against.
             auto a = KVRBotContentAction::parse("add-whiteboard", v, error);
             if (a) o.contents.push_back(*a);
             return a.has_value();
         }},
        {"--add-document", "AT:TITLE:FILENAME",
         "register page 1 of the document TITLE, whose image the file server has as FILENAME, AT seconds in, and "
         "show it",
         [](KVRBotOptions& o, const std::string& v, std::string& error) {
             auto a = KVRBotContentAction::parse("add-document", v, error);
             if (a) o.contents.push_back(*a);
             return a.has_value();
         }},
        {"--show-content", "AT:FILENAME", "show the board content with this file name AT seconds in",
         [](KVRBotOptions& o, const std::string& v, std::string& error) {
             auto a = KVRBotContentAction::parse("show-content", v, error);
             if (a) o.contents.push_back(*a);
             return a.has_value();
         }},
        {"--web", "AT:URL", "announce the http(s) page URL in the shared web area AT seconds in (room's owner)",
         [](KVRBotOptions& o, const std::string& v, std::string& error) {
             // Web actions are parsed with their kind name, like the content actions.
             auto a = KVRBotWebAction::parse("web", v, error);
             if (a) o.web.push_back(*a);
             return a.has_value();
         }},
        {"--web-scroll", "AT:X,Y", "send the shared web page's scroll position X,Y AT seconds in (room's owner)",
         [](KVRBotOptions& o, const std::string& v, std::string& error) {
             auto a = KVRBotWebAction::parse("web-scroll", v, error);
             if (a) o.web.push_back(*a);
             return a.has_value();
         }},
        {"--share-file", "AT:PATH", "share the local file PATH in the room's shared folder AT seconds in",
         [](KVRBotOptions& o, const std::string& v, std::string& error) {
             // Local file sharing and fetching share one list.
             auto a = KVRBotShareFileAction::parse("share-file", v, error);
             if (a) o.sharedFiles.push_back(*a);
             return a.has_value();
         }},
        {"--fetch-shared", "AT:NAME:DEST", "save the shared file listed as NAME to DEST AT seconds in",
         [](KVRBotOptions& o, const std::string& v, std::string& error) {
             auto a = KVRBotShareFileAction::parse("fetch-shared", v, error);
             if (a) o.sharedFiles.push_back(*a);
             return a.has_value();
         }},
        {"--share-doc", "AT:PATH",
         "convert the document PATH into board pages, upload them and show its first page AT "
         "seconds in (needs document control)",
         [](KVRBotOptions& o, const std::string& v, std::string& error) {
             // Document sharing uses the same parser as file sharing but is kept in its own list.
             auto a = KVRBotShareFileAction::parse("share-doc", v, error);
             if (a) o.sharedDocuments.push_back(*a);
             return a.has_value();
         }},
        {"--skip-own-rights", nullptr,
         "publish states and toggle rights without holding control, as a modified client would (to test that "
         "the others refuse them)",
         [](KVRBotOptions& o, const std::string&, std::string&) {
             // A flag, with no value allowed.
             o.skipOwnRights = true;
             return true;
         }},
        {"--wait-users", "N", "start the action clock once N users (the bot included) are in the room",
         [](KVRBotOptions& o, const std::string& v, std::string& error) {
             char* end = nullptr;
             const long n = std::strtol(v.c_str(), &end, 10);
             // From 1 to 1000 users.
             if (v.empty() || end != v.c_str() + v.size() || n < 1 || n > 1000) {
                 error = "--wait-users needs a number of users from 1 to 1000, got \"" + v + "\"";
                 return false;
             }
             o.waitUsers = static_cast<int>(n);
             return true;
         }},
        {"--tone", "HZ", "speak a sine tone of HZ hertz (20 to 3900) as the microphone",
         [](KVRBotOptions& o, const std::string& v, std::string& error) {
             char* end = nullptr;
             const double hz = std::strtod(v.c_str(), &end);
             // Below 4000 Hz: the 8 kHz voice path cannot carry more.
             if (v.empty() || end != v.c_str() + v.size() || !std::isfinite(hz) || hz < 20 || hz > 3900) {
                 error = "--tone needs a frequency from 20 to 3900 Hz, got \"" + v + "\"";
                 return false;
             }
             o.toneHz = hz;
             return true;
         }},
        {"--swarm", "N", "join N participants (1 to 200) from this one process, sharing the test pattern and tone",
         [](KVRBotOptions& o, const std::string& v, std::string& error) {
             char* end = nullptr;
             const long n = std::strtol(v.c_str(), &end, 10);
             // From 1 to 200 participants, the same bound as --member's B.
             if (v.empty() || end != v.c_str() + v.size() || n < 1 || n > 200) {
                 error = "--swarm needs a number of participants from 1 to 200, got \"" + v + "\"";
                 return false;
             }
             o.swarm = static_cast<int>(n);
             return true;
         }},
        {"--swarm-rate", "N", "with --swarm, participants arriving per second (default 2; 0: all at once)",
         [](KVRBotOptions& o, const std::string& v, std::string& error) {
             char* end = nullptr;
             const double rate = std::strtod(v.c_str(), &end);
             // 0 is allowed and, per the help text, means all participants arrive at once;
             // fractions such as 0.5 are accepted.
             if (v.empty() || end != v.c_str() + v.size() || !std::isfinite(rate) || rate < 0 || rate > 1000) {
                 error = "--swarm-rate needs a rate from 0 to 1000 a second, got \"" + v + "\"";
                 return false;
             }
             o.swarmRate = rate;
             return true;
         }},
        {"--swarm-prefix", "PREFIX", "with --swarm, user IDs are PREFIX and the participant's number (default stud)",
         [](KVRBotOptions& o, const std::string& v, std::string& error) {
             // The ID goes into the launch URL and file names: letters, digits, '.', '_' and '-' only.
             const bool safe =
                 !v.empty() && v.size() <= 16 &&
                 v.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-") ==
                     std::string::npos;
             // For example, "stud.a-1" passes, while "stud 1" and a 17-character prefix fail.
             if (!safe) {
                 error = "--swarm-prefix needs 1 to 16 letters, digits, '.', '_' or '-', got \"" + v + "\"";
                 return false;
             }
             o.swarmPrefix = v;
             return true;
         }},
        {"--member", "A[-B]:OPTION[=VALUE]",
         "with --swarm, give participants A to B (numbered from 1) one more option, e.g. 3:--chat=5:hello",
         [](KVRBotOptions& o, const std::string& v, std::string& error) {
             const auto colon = v.find(':');
             MemberOption m;
             char* end = nullptr;
             // The range is the text before the first colon. With no colon it is the whole text,
             // and the colon check below refuses it.
             const std::string range = v.substr(0, colon);
             m.first = static_cast<int>(std::strtol(range.c_str(), &end, 10));
             m.last = m.first;
             // strtol leaves end at the first character it did not read, so a '-' there starts the
             // second number: "3-7:--video" gives 3 to 7, and "3:--chat=5:hello" gives 3 to 3.
             if (end && *end == '-') m.last = static_cast<int>(std::strtol(end + 1, &end, 10));
             // end must reach the end of the range, so "3x" fails. "0", "5-3" and "2-201" fail the
             // bounds.
             const bool rangeOk = colon != std::string::npos && !range.empty() && end == range.c_str() + range.size() &&
                                  m.first >= 1 && m.last >= m.first && m.last <= 200;
             if (!rangeOk) {
                 error = "--member needs A[-B]:OPTION[=VALUE] with 1 <= A <= B <= 200, got \"" + v + "\"";
                 return false;
             }
             m.arg = v.substr(colon + 1);
             const std::string name = m.arg.substr(0, m.arg.find('='));
             // A member cannot change the URL, any option beginning "--swarm", or --member itself.
             if (name == "--url" || name.rfind("--swarm", 0) == 0 || name == "--member") {
                 error = "--member cannot set " + name;
                 return false;
             }
             // Checked now on a scratch copy, so a participant never meets a bad option later.
             KVRBotOptions scratch;
             // Only the one argument is given, so an option that takes a value must be written
             // OPTION=VALUE. "3:--chat" alone fails with "needs AT:TEXT".
             if (!apply(scratch, {m.arg}, error)) {
                 error = "--member " + v + ": " + error;
                 return false;
             }
             // Only stored here; the option reaches a participant through forMember.
             o.memberOptions.push_back(m);
             return true;
         }},
        {"--record-audio", "FILE.wav", "write every remote voice the bot plays, mixed, to a WAV file",
         [](KVRBotOptions& o, const std::string& v, std::string& error) {
             if (v.empty()) {
                 error = "--record-audio needs a file name";
                 return false;
             }
             o.recordAudio = v;
             return true;
         }},
    };
    return entries;
}

std::optional<KVRBotOptions> KVRBotOptions::parse(const std::vector<std::string>& args, std::string& error) {
    KVRBotOptions o;
    if (!apply(o, args, error)) return std::nullopt;
    // Checked after all arguments, so --url may appear anywhere.
    if (o.url.empty()) {
        error = "--url is required";
        return std::nullopt;
    }
    // Voice marks need a nonzero swarm and a tone frequency, whatever order the options came in.
    if (!o.voiceMarks.empty() && (o.swarm == 0 || !o.toneHz)) {
        error = "--voice-marks needs --swarm and --tone";
        return std::nullopt;
    }
    return o;
}

// Starts from a copy of the shared options with the member list cleared. It then applies, in the
// order given, every member option whose range covers this number: participant 4 with
// "3-7:--video" and "4:--video-fps=10" gets both. A later option overrides earlier settings and
// appends its actions after the shared ones.
KVRBotOptions KVRBotOptions::forMember(int number) const {
    KVRBotOptions o = *this;
    o.memberOptions.clear();
    for (const auto& m : memberOptions) {
        if (number < m.first || number > m.last) continue;
        std::string error;
        // The result is ignored because the same text already passed on a scratch copy in the
        // --member entry.
        apply(o, {m.arg}, error);  // checked when parsed
    }
    return o;
}

bool KVRBotOptions::apply(KVRBotOptions& o, const std::vector<std::string>& args, std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i], value;
        bool inlineValue = false;
        // Only an argument that starts with "--" is split, and only at its first '='.
        // "--publish=5:audio=bob" gives the name "--publish" and the value "5:audio=bob".
        if (auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            inlineValue = true;
        }
        const Entry* entry = nullptr;
        // A linear search with no early exit, so the last entry with a matching name is used.
        for (const auto& e : table())
            if (name == e.name) entry = &e;
        if (!entry) {
            error = "unknown option \"" + name + "\"";
            return false;
        }
        // An option with a value and no '=' takes the next argument as it is, even when that
        // argument starts with "--".
        if (entry->valueName && !inlineValue) {
            if (i + 1 >= args.size()) {
                error = std::string(entry->name) + " needs " + entry->valueName;
                return false;
            }
            value = args[++i];
        } else if (!entry->valueName && inlineValue) {
            error = std::string(entry->name) + " takes no value";
            return false;
        }
        // Stops at the first failure; options applied before it stay in o.
        if (!entry->apply(o, value, error)) return false;
    }
    return true;
}

std::string KVRBotOptions::usage() {
    std::string out = "usage: kelvara-bot --url 'LAUNCH_URL' [options]\n";
    for (const auto& e : table()) {
        std::string left = std::string("  ") + e.name + (e.valueName ? std::string(" ") + e.valueName : "");
        // The name column is padded to 22 characters. A longer name and placeholder are not cut;
        // they get the single space that follows.
        if (left.size() < 22) left.resize(22, ' ');
        out += left + " " + e.help + "\n";
    }
    return out;
}
