// Two kelvara-bot children exchange test-pattern video through a kelvara-server child on loopback; the
// pictures each one saved must show the other's pattern.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "KVRBotOptions.h"
#include "KVRBotVideo.h"
#include "conference/KVRConferenceTestSupport.h"
#include "platform/synthetic/KVRManualRunLoop.h"
#include "platform/synthetic/KVRTestPatternCamera.h"
#include "platform/synthetic/KVRTestPatternCode.h"
#include "room/KVRRoomObjects.h"
#include "support/KVRChildProcess.h"
#include "support/KVREncodedPattern.h"
#include "support/KVREventually.h"
#include "support/KVRSanitizedBuild.h"
#include "support/KVRTempDir.h"
#include "support/KVRTestLaunch.h"
#include "video/KVRPngWriter.h"
#include "video/KVRRemoteVideoSink.h"
#include "video/KVRVideoPayload.h"
#include "video_test_util.h"

namespace {
using namespace std::chrono_literals;

using Child = kvrtest::ChildProcess;
using kvrtest::readFile;

std::optional<long> jsonNumber(const std::string& text, const std::string& key) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex("\"" + key + "\":([0-9]+)"))) return std::nullopt;
    return std::stol(m[1]);
}

// A PNG file decoded with FFmpeg's PNG decoder into packed RGB24.
struct DecodedPng {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    KVRVideoImage image() const { return {rgb.data(), width, height, width * 3}; }
};

std::optional<DecodedPng> decodePng(const std::filesystem::path& path) {
    const std::string bytes = readFile(path);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_PNG);
    AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::optional<DecodedPng> out;
    if (ctx && pkt && frame && avcodec_open2(ctx, codec, nullptr) >= 0 &&
        av_new_packet(pkt, static_cast<int>(bytes.size())) >= 0) {
        std::memcpy(pkt->data, bytes.data(), bytes.size());
        if (avcodec_send_packet(ctx, pkt) >= 0 && avcodec_receive_frame(ctx, frame) >= 0 &&
            frame->format == AV_PIX_FMT_RGB24) {
            DecodedPng png;
            png.width = frame->width;
            png.height = frame->height;
            png.rgb.resize(static_cast<size_t>(png.width) * png.height * 3);
            for (int y = 0; y < png.height; ++y)
                std::memcpy(png.rgb.data() + static_cast<size_t>(y) * png.width * 3,
                            frame->data[0] + static_cast<size_t>(y) * frame->linesize[0], png.width * 3u);
            out = std::move(png);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return out;
}

TEST(KVRBotVideo, FileSafeUserIDs) {
    const std::pair<const char*, const char*> cases[] = {
        {"stud1", "stud1"}, {"../../etc/x", "_._.._etc_x"}, {".hidden", "_hidden"}, {"", "_"}, {"a b/c\\d", "a_b_c_d"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(KVRBotVideo::fileSafe(in), out) << in;
}

TEST(KVRBotVideo, Options) {
    std::string error;
    auto o = KVRBotOptions::parse({"--url", "u", "--video", "--video-fps", "12", "--save-frames", "/tmp/f",
                                   "--save-every", "3", "--video-size", "320x240", "--frame-times", "/tmp/t"},
                                  error);
    ASSERT_TRUE(o) << error;
    EXPECT_TRUE(o->video);
    EXPECT_EQ(o->videoFps, 12);
    EXPECT_EQ(o->saveFrames, "/tmp/f");
    EXPECT_EQ(o->saveEvery, 3);
    EXPECT_EQ(std::pair(o->videoWidth, o->videoHeight), std::pair(320, 240));
    EXPECT_EQ(o->frameTimes, "/tmp/t");
    auto d = KVRBotOptions::parse({"--url", "u"}, error);
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->video);
    EXPECT_EQ(d->saveEvery, 10);
    EXPECT_EQ(std::pair(d->videoWidth, d->videoHeight), std::pair(160, 120));
    for (std::vector<std::string> bad : {std::vector<std::string>{"--video-fps", "0"},
                                         {"--video-fps", "31"},
                                         {"--save-every", "0"},
                                         {"--save-every", "x"},
                                         {"--save-frames", ""},
                                         {"--video-size", "320x241"},
                                         {"--video-size", "1920x1080"},
                                         {"--video-size", "320x"},
                                         {"--frame-times", ""},
                                         {"--video=1"}}) {
        bad.insert(bad.begin(), {"--url", "u"});
        EXPECT_FALSE(KVRBotOptions::parse(bad, error)) << bad[2] << " " << (bad.size() > 3 ? bad[3] : "");
    }
}

// The bot's wall on a room of its own: a user whose id is a path, one who sends garbage, and the
// bot's own video coming back as an echo.
TEST(KVRBotVideo, WallTakesHostileUsersGarbageAndEchoes) {
    KVRTempDir dir;
    kvrtest::useConfig(" /UID:me /ALS:Me /NTP:0");
    kvrtest::Room room("own");
    for (const char* id : {"../evil", "peer"}) room.users->addUserEx(kvrtest::userRecord(id, "0"));
    KVRRoomObjects objects;
    objects.room = room.roomState();
    auto loop = std::make_shared<KVRManualRunLoop>();
    KVRBotVideo::Options o;
    o.saveFolder = dir.str();
    o.saveEvery = 2;
    KVRBotVideo video(o, nullptr, nullptr, nullptr);
    video.attach(objects, loop);
    video.startConference();
    KVRRemoteVideoSink* sink = video.videoSink();
    ASSERT_TRUE(sink);

    const auto pattern = kvrtest::encodedPattern(12, 160, 120);
    const std::vector<uint8_t> garbage(60, 0x5a);
    auto remote = [&](const char* user, const char* key) -> uint64_t {
        const auto r = video.report();
        return r["remote"].contains(user) ? r["remote"][user][key].get<uint64_t>() : 0;
    };
    uint64_t frames = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        sink->receivedVideoPayload("../evil", pattern[i]);
        sink->receivedVideoPayload("me", pattern[i]);
        sink->receivedVideoPayload("peer", garbage);
        const bool frameEnds = i + 1 == pattern.size() || kvr::video::parsePayload(pattern[i + 1])->header.frameIndex !=
                                                              kvr::video::parsePayload(pattern[i])->header.frameIndex;
        if (!frameEnds) continue;
        // Each picture shown before the next comes, as at the bot's real pace; the codec holds one back.
        ++frames;
        kvrtest::eventually([&] { return remote("_._evil", "decoded") + 1 >= frames; }, 10s);
        loop->advance(KVRBotVideo::kRefreshInterval);
    }
    ASSERT_TRUE(kvrtest::eventually(
        [&] {
            loop->advance(KVRBotVideo::kRefreshInterval);
            return remote("_._evil", "saved") >= 2 && remote("peer", "refused") == pattern.size();
        },
        30s))
        << video.report().dump();
    video.stop();
    const auto r = video.report();
    SCOPED_TRACE(r.dump());
    EXPECT_EQ(r["echoesDropped"].get<uint64_t>(), pattern.size());
    EXPECT_FALSE(r["remote"].contains("me"));
    const auto& evil = r["remote"]["_._evil"];
    EXPECT_GE(evil["tile"].get<int>(), 0);
    EXPECT_EQ(evil["payloads"].get<uint64_t>(), pattern.size());
    EXPECT_GE(evil["decoded"].get<uint64_t>(), 2u);
    EXPECT_EQ(evil["resyncs"].get<uint64_t>(), 0u);
    EXPECT_GE(evil["queueMax"].get<uint64_t>(), 1u);
    const auto& peer = r["remote"]["peer"];
    EXPECT_EQ(peer["decoded"].get<uint64_t>(), 0u);
    EXPECT_EQ(peer["refused"].get<uint64_t>(), pattern.size());
    // Every file stays in the folder, named after the safe id.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_TRUE(std::regex_match(e.path().filename().string(), std::regex("_\\._evil_[0-9]{6}\\.png"))) << e.path();
}

// A kelvara-server child and the ports it bound.
struct ServerChild {
    std::unique_ptr<Child> child;
    long mainPort = 0, relayPort = 0;
    ServerChild(const std::filesystem::path& dir, std::vector<std::string> extra = {}) {
        std::vector<std::string> args{KVR_SERVER_EXE, "--data", (dir / "data").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        child = std::make_unique<Child>(args, (dir / "server.out").string());
        std::optional<long> m, r;
        EXPECT_TRUE(kvrtest::eventually(
            [&] {
                const std::string status = readFile(dir / "server.out");
                m = jsonNumber(status, "main");
                r = jsonNumber(status, "relay");
                return m && r;
            },
            10s))
            << readFile(dir / "server.out");
        mainPort = m.value_or(0);
        relayPort = r.value_or(0);
    }
    std::string url(const std::string& uid, int role) const {
        return kvrtest::launchUrl(static_cast<uint16_t>(mainPort), static_cast<uint16_t>(relayPort), uid, role);
    }
    void stop() {
        child->terminate();
        EXPECT_EQ(child->wait(10s), 0);
    }
};

// The last JSON report line a bot printed.
kvr::ReportJson botReport(const std::filesystem::path& out) {
    const std::string text = readFile(out);
    const auto at = text.rfind("{\"user\"");
    if (at == std::string::npos) return nullptr;
    return kvr::ReportJson::parse(text.substr(at, text.find('\n', at) - at), nullptr, false);
}

TEST(KVRBotVideo, TwoBotsExchangeTestPatternThroughTheServer) {
    KVRTempDir dir;
    // The relay echoes: each bot gets its own video back and must not show it.
    ServerChild server(dir.path(), {"--relay-echo"});
    ASSERT_TRUE(server.mainPort);
    const std::vector<std::string> ids = {"lect1", "stud1"};
    std::vector<std::unique_ptr<Child>> bots;
    for (size_t i = 0; i < ids.size(); ++i) {
        std::filesystem::create_directories(dir.path() / ids[i]);
        bots.push_back(std::make_unique<Child>(
            std::vector<std::string>{KVR_BOT_EXE, "--url", server.url(ids[i], i == 0 ? 1 : 0), "--duration", "4",
                                     "--video", "--video-fps", "15", "--save-frames", (dir.path() / ids[i]).string(),
                                     "--save-every", "5", "--frame-times", (dir.path() / (ids[i] + ".times")).string()},
            (dir.path() / (ids[i] + ".out")).string()));
    }
    for (size_t i = 0; i < ids.size(); ++i) {
        const auto out = dir.path() / (ids[i] + ".out");
        EXPECT_EQ(bots[i]->wait(30s), 0) << readFile(out);
    }
    server.stop();

    for (size_t i = 0; i < ids.size(); ++i) {
        const std::string& other = ids[1 - i];
        const std::string text = readFile(dir.path() / (ids[i] + ".out"));
        const std::string json = text.substr(text.rfind("{\"user\""));
        SCOPED_TRACE(ids[i] + ": " + json);
        // 15 frames a second really go out for the four seconds in the room (10 would be the camera's
        // 50-ms passes against the 66-ms gate), each logged with the moment it was filmed.
        const long sent = jsonNumber(json, "sent").value_or(0);
        EXPECT_GE(sent, 48);
        std::istringstream times(readFile(dir.path() / (ids[i] + ".times")));
        std::vector<long long> filmed;
        for (long long n, ns; times >> n >> ns;) {
            EXPECT_EQ(n, static_cast<long long>(filmed.size()) + 1);
            filmed.push_back(ns);
        }
        EXPECT_GE(static_cast<long>(filmed.size()), sent);
        if (filmed.size() > 10) {
            const double periodMs = double(filmed.back() - filmed.front()) / double(filmed.size() - 1) / 1e6;
            EXPECT_NEAR(periodMs, 1000.0 / 15, 3.0);
        }
        auto report = botReport(dir.path() / (ids[i] + ".out"));
        EXPECT_GT(report["video"]["echoesDropped"].get<long>(), 10);
        EXPECT_FALSE(report["video"]["remote"].contains(ids[i]));
        const auto remote = json.find("\"remote\":{\"" + other + "\":{");
        ASSERT_NE(remote, std::string::npos);
        const std::string theirs = json.substr(remote);
        const long decoded = jsonNumber(theirs, "decoded").value_or(0);
        EXPECT_GE(decoded, 5);
        EXPECT_GE(jsonNumber(theirs, "frames").value_or(0), decoded);

        // Every saved picture shows the pattern, and the pattern moves on from one to the next.
        std::vector<std::filesystem::path> pngs;
        for (const auto& e : std::filesystem::directory_iterator(dir.path() / ids[i])) pngs.push_back(e.path());
        std::sort(pngs.begin(), pngs.end());
        ASSERT_GE(pngs.size(), 1u);
        EXPECT_EQ(static_cast<long>(pngs.size()), jsonNumber(theirs, "saved").value_or(-1));
        uint32_t lastMatch = 0;
        for (const auto& png : pngs) {
            std::smatch m;
            const std::string name = png.filename().string();
            ASSERT_TRUE(std::regex_match(name, m, std::regex(other + "_([0-9]+)\\.png"))) << name;
            auto picture = decodePng(png);
            ASSERT_TRUE(picture) << name;
            ASSERT_EQ(picture->width, 160);
            ASSERT_EQ(picture->height, 120);
            // The picture names its own pattern number; that pattern comes through at about 40 dB (its
            // neighbours, shifted 2 px, match at about 20).
            const auto n =
                kvr::pattern::readCode(picture->rgb.data(), picture->width, picture->height, picture->width * 3);
            ASSERT_TRUE(n) << name;
            const double psnr = kvrtest::psnr(KVRTestPatternCamera::render(*n, 160, 120), picture->image());
            EXPECT_GT(psnr, 30.0) << name << " pattern " << *n;
            EXPECT_GT(*n, lastMatch) << name;
            lastMatch = *n;
        }
    }
}

}  // namespace

namespace {
// A lecturer bot asks a student bot for its devices (10, answered with 12) and changes its camera to
// 320 × 240 at 5 fps (11, answered with 13; the camera restarts at the new size); a student's change to
// another student is ignored.
TEST(KVRBotVideo, RemoteDeviceControlRoundTrip) {
    KVRTempDir dir;
    ServerChild server(dir.path());
    ASSERT_TRUE(server.mainPort);
    const std::string frames = (dir.path() / "lect1").string();
    const std::vector<std::vector<std::string>> args = {
        {"--save-frames", frames, "--save-every", "2", "--command", "1:10@stud1", "--command",
         "2:11:/VC:0,15728960,5,@stud1"},
        {"--video", "--video-size", "160x120", "--video-fps", "10"},
        {"--command", "1:11:/VC:0,15728960,5,@stud3"},
        {},
    };
    const std::vector<std::string> ids = {"lect1", "stud1", "stud2", "stud3"};
    std::vector<std::unique_ptr<Child>> bots;
    for (size_t i = 0; i < ids.size(); ++i) {
        std::vector<std::string> a{KVR_BOT_EXE,  "--url", server.url(ids[i], i == 0 ? 1 : 0),
                                   "--duration", "12",    "--wait-users",
                                   "4",          "--log", (dir.path() / (ids[i] + ".log")).string()};
        a.insert(a.end(), args[i].begin(), args[i].end());
        bots.push_back(std::make_unique<Child>(a, (dir.path() / (ids[i] + ".out")).string()));
    }
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(bots[i]->wait(60s), 0) << readFile(dir.path() / (ids[i] + ".out"));
    server.stop();

    const auto lect = botReport(dir.path() / "lect1.out");
    const auto stud1 = botReport(dir.path() / "stud1.out");
    const auto stud3 = botReport(dir.path() / "stud3.out");
    ASSERT_FALSE(lect.is_null() || stud1.is_null() || stud3.is_null());

    // The answer to 10 describes the student's pattern camera at its starting size and rate.
    const std::string lectOut = readFile(dir.path() / "lect1.out");
    std::smatch info;
    ASSERT_TRUE(std::regex_search(lectOut, info, std::regex("device info from stud1: ([^\n]*)"))) << lectOut;
    for (const char* part :
         {"V:1,1,0,7864480,10,", "/VN:Test pattern", "/VK:0", "/VR:7864480,15728960,31457920,", "/W:"})
        EXPECT_NE(info[1].str().find(part), std::string::npos) << part << " in " << info[1];

    // The change is applied, answered with 13, and the camera runs at the new size.
    SCOPED_TRACE(stud1.dump());
    const auto& devices = stud1["devices"];
    EXPECT_GE(devices["asked"].get<int>(), 1);
    ASSERT_EQ(devices["applied"].size(), 1u);
    EXPECT_EQ(devices["applied"][0]["from"], "lect1");
    EXPECT_TRUE(devices["applied"][0]["ok"].get<bool>());
    EXPECT_EQ(devices["camera"]["width"], 320);
    EXPECT_EQ(devices["camera"]["height"], 240);
    EXPECT_EQ(devices["camera"]["fps"], 5);
    EXPECT_FALSE(devices["camera"]["paused"].get<bool>());
    const auto& answer = lect["devices"]["received"]["stud1"];
    EXPECT_EQ(answer["command"], 13);
    EXPECT_NE(answer["text"].get<std::string>().find("V:1,1,0,15728960,5,"), std::string::npos) << answer;

    // A student may not change another's devices.
    EXPECT_TRUE(stud3["devices"]["applied"].empty()) << stud3["devices"];
    EXPECT_EQ(stud3["devices"]["camera"]["width"], 160);

    // The lecturer's last saved pictures of the student come at the new size.
    std::vector<std::filesystem::path> pngs;
    for (const auto& e : std::filesystem::directory_iterator(frames)) pngs.push_back(e.path());
    std::sort(pngs.begin(), pngs.end());
    ASSERT_FALSE(pngs.empty());
    // On a loaded machine the change may come before the first small picture is saved, so the sizes
    // are checked as a sequence: small ones (if any) first, then only the new size, ending with it.
    bool grown = false;
    for (const auto& png : pngs) {
        auto picture = decodePng(png);
        ASSERT_TRUE(picture) << png;
        const auto size = std::pair(picture->width, picture->height);
        if (size == std::pair(320, 240)) {
            grown = true;
            continue;
        }
        EXPECT_FALSE(grown) << png << " is small after the change";
        EXPECT_EQ(size, std::pair(160, 120)) << png;
    }
    EXPECT_TRUE(grown);
}
}  // namespace

namespace {
// One kelvara-bot process joins four students; a lecturer bot watching the wall sees four distinct users,
// each with pictures that decode to the pattern, as four separate bots would look.
TEST(KVRBotSwarm, FourParticipantsAppearAsFourUsersWithVideo) {
    KVRTempDir dir;
    ServerChild server(dir.path());
    ASSERT_TRUE(server.mainPort);
    std::filesystem::create_directories(dir.path() / "frames");
    // A sanitizer build joins and decodes several times slower: the swarm stays longer to be seen.
    const int swarmSeconds = kvrtest::kSanitizedBuild ? 10 : 5;
    const std::string watchSeconds = std::to_string(swarmSeconds + 4);
    Child watcher({KVR_BOT_EXE, "--url", server.url("lect1", 1), "--duration", watchSeconds, "--save-frames",
                   (dir.path() / "frames").string(), "--save-every", "5"},
                  (dir.path() / "watcher.out").string());
    ASSERT_TRUE(kvrtest::eventually(
        [&] { return readFile(dir.path() / "watcher.out").find("in-room ok") != std::string::npos; }, 20s));
    Child swarm({KVR_BOT_EXE, "--url", server.url("anyone", 0), "--swarm", "4", "--swarm-rate", "4", "--duration",
                 std::to_string(swarmSeconds), "--video", "--video-fps", "15", "--tone", "440", "--member",
                 "2:--chat=1:hello from two"},
                (dir.path() / "swarm.out").string());
    EXPECT_EQ(swarm.wait(40s), 0) << readFile(dir.path() / "swarm.out");
    EXPECT_EQ(watcher.wait(30s), 0) << readFile(dir.path() / "watcher.out");
    server.stop();

    const std::string swarmText = readFile(dir.path() / "swarm.out");
    const auto at = swarmText.rfind("{\"swarm\"");
    ASSERT_NE(at, std::string::npos) << swarmText;
    const auto swarmReport = kvr::ReportJson::parse(swarmText.substr(at), nullptr, false);
    ASSERT_TRUE(swarmReport.is_object()) << swarmText.substr(at);
    EXPECT_EQ(swarmReport["joined"], 4);
    const std::vector<std::string> ids = {"stud01", "stud02", "stud03", "stud04"};
    ASSERT_EQ(swarmReport["participants"].size(), ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        const auto& p = swarmReport["participants"][i];
        SCOPED_TRACE(p.dump());
        EXPECT_EQ(p["user"], ids[i]);
        EXPECT_EQ(p["exit"], 0);
        EXPECT_GE(p["video"]["sent"].get<long>(), 30);
    }
    // Each one saw the other three and the lecturer at some point (they leave one after the other, so
    // the final lists differ).
    for (const auto& id : ids) {
        bool all = false;
        std::istringstream lines(swarmText);
        for (std::string l; std::getline(lines, l);) {
            if (l.rfind(id + " kelvara-bot: room ", 0) != 0) continue;
            all = all || std::all_of(ids.begin(), ids.end(),
                                     [&](const std::string& other) { return l.find(other) != std::string::npos; }) &&
                             l.find("lect1") != std::string::npos;
        }
        EXPECT_TRUE(all) << id;
    }
    // The chat option was the second participant's alone.
    const auto& chat = swarmReport["participants"][0]["chat"];
    ASSERT_EQ(chat.size(), 1u) << chat.dump();
    EXPECT_EQ(chat[0]["from"], "stud02");

    const auto report = botReport(dir.path() / "watcher.out");
    SCOPED_TRACE(report.dump());
    for (const auto& id : ids) {
        ASSERT_TRUE(report["video"]["remote"].contains(id)) << id;
        EXPECT_GE(report["video"]["remote"][id]["decoded"].get<long>(), 5) << id;
    }
    // Pictures of every participant decode to the pattern.
    std::map<std::string, int> good;
    for (const auto& e : std::filesystem::directory_iterator(dir.path() / "frames")) {
        const std::string name = e.path().filename().string();
        auto picture = decodePng(e.path());
        ASSERT_TRUE(picture) << name;
        const auto n = kvr::pattern::readCode(picture->rgb.data(), picture->width, picture->height, picture->width * 3);
        ASSERT_TRUE(n) << name;
        const double psnr =
            kvrtest::psnr(KVRTestPatternCamera::render(*n, picture->width, picture->height), picture->image());
        if (psnr > 30.0) ++good[name.substr(0, name.find('_'))];
    }
    for (const auto& id : ids) EXPECT_GE(good[id], 2) << id;
}
}  // namespace
