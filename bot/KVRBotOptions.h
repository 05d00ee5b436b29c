#pragma once
// kelvara-bot's command line. Each option is one entry of a table (name, value or not, help, what it
// sets), so a new option is one more entry.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KVRBotActions.h"
#include "KVRBotBoard.h"
#include "KVRBotContents.h"
#include "KVRBotWeb.h"
#include "KVRBotShareFiles.h"

struct KVRBotOptions {
    std::string url;
    // How long to stay once in the room; nothing: until the server ends the lecture or a signal comes.
    std::optional<std::chrono::milliseconds> duration;
    std::string logFile;
    // Video: send the test pattern as the camera; save every saveEvery-th decoded remote picture.
    bool video = false;
    int videoFps = 5;
    int videoWidth = 160;
    int videoHeight = 120;
    std::string frameTimes;  // empty: not written
    std::string saveFrames;
    int saveEvery = 10;
    // Voice: a tone of this pitch as the microphone; every remote voice played, mixed, into this WAV file.
    std::optional<double> toneHz;
    std::string recordAudio;
    // A swarm's tone falls silent for one frame every two seconds; each silence's send time goes here.
    std::string voiceMarks;  // empty: no marks
    // Client commands, state changes and right toggles, each at its time after the action clock starts.
    std::vector<KVRBotAction> actions;
    // Drawings on the board's current content, each at its time after the action clock starts.
    std::vector<KVRBotDrawAction> draws;
    // New whiteboard pages and contents shown, each at its time after the action clock starts.
    std::vector<KVRBotContentAction> contents;
    // Pages announced and scroll positions sent in the shared web area, each at its time.
    std::vector<KVRBotWebAction> web;
    // Files shared into the room's folder and listed files fetched, each at its time.
    std::vector<KVRBotShareFileAction> sharedFiles;
    // Documents turned into board pages and shown, each at its time (kind "share-doc").
    std::vector<KVRBotShareFileAction> sharedDocuments;
    // Publish and toggle rights without this bot holding them, as a modified client would: the other
    // clients must refuse what it sends.
    bool skipOwnRights = false;
    // The action clock starts once this many users (the bot included) are in the room; nothing: on entry.
    std::optional<int> waitUsers;

    // A swarm: this many participants in one process (0: one bot), user IDs made of swarmPrefix and the
    // participant's number (stud01, stud02, ...), arriving swarmRate a second (0: all at once).
    int swarm = 0;
    double swarmRate = 2.0;
    std::string swarmPrefix = "stud";
    // Options for some participants only (numbers first..last, from 1): one option each, as on the
    // command line, with its value after '='.
    struct MemberOption {
        int first = 1;
        int last = 1;
        std::string arg;
    };
    std::vector<MemberOption> memberOptions;

    struct Entry {
        const char* name;
        const char* valueName;  // null: a flag without a value
        const char* help;
        // Stores the value; false (with `error` set) when it is not acceptable.
        std::function<bool(KVRBotOptions&, const std::string& value, std::string& error)> apply;
    };
    static const std::vector<Entry>& table();

    // The arguments after the program name; nothing and `error` set on a bad command line.
    static std::optional<KVRBotOptions> parse(const std::vector<std::string>& args, std::string& error);
    // Applies options (as on the command line) on top of `o`; false with `error` set on a bad one.
    static bool apply(KVRBotOptions& o, const std::vector<std::string>& args, std::string& error);
    // The options of participant `number` of a swarm: these with its member options applied.
    KVRBotOptions forMember(int number) const;
    static std::string usage();
};
