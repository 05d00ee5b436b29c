// The chat's paths: a payload built and parsed (40 and 348 code units), the chat log written and read
// back at 1k and 10k transcript lines, one message appended to the chat view's transcript of 1k and 10k
// lines (offscreen, with the layout and repaint it causes; goal under 2 ms at 10k), and the view's
// transcript reloaded whole at 1k and 10k lines.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTextDocument>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/KVRConfig.h"
#include "platform/synthetic/KVRManualRunLoop.h"
#include "relay/KVRRelayPacket.h"
#include "room/KVRConferenceUserList.h"
#include "room/KVRCurrentConferenceInfo.h"
#include "room/KVRSubroomList.h"
#include "tools/KVRChatPayload.h"
#include "tools/KVRRtfReader.h"
#include "tools/KVRRtfWriter.h"
#include "tools/KVRTextChatController.h"
#include "tools/ui/KVRTextChatView.h"

namespace {
std::string message(size_t units) {
    std::string s;
    while (s.size() < units) s += "caf\xC3\xA9 ";  // 5 units per 6 bytes: cut by units below
    return KVRChatPayload::cutToLimit(s, units);
}

void PayloadRoundTrip(benchmark::State& state) {
    const std::string text = message(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        auto payload = KVRChatPayload::build(12, "student42", {255, 128, 0}, text);
        auto datagram = KVRRelayPacket::encode(KVRRelayCommand::kRelayedText, 0, 12, "student42", *payload);
        auto parsed = KVRChatPayload::parse(*datagram);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PayloadRoundTrip)->Arg(40)->Arg(348);

std::vector<KVRTextRun> transcript(size_t lines) {
    std::vector<KVRTextRun> runs;
    KVRTextStyle alias;
    alias.bold = true;
    alias.color = {112, 112, 112};
    KVRTextStyle body;
    for (size_t i = 0; i < lines; ++i) {
        body.color = {static_cast<uint8_t>(i), 0, 0};
        runs.push_back({"student" + std::to_string(i % 30) + ": ", alias});
        runs.push_back({message(40) + " \xF0\x9F\x98\x80\n", body});
    }
    return runs;
}

void ChatLogRoundTrip(benchmark::State& state) {
    const auto runs = transcript(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        auto read = KVRRtfReader::read(KVRRtfWriter::write(runs));
        benchmark::DoNotOptimize(read);
    }
}
BENCHMARK(ChatLogRoundTrip)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A shown chat panel of a conference room over a controller whose transcript the benchmark fills.
struct ChatViewRig {
    std::shared_ptr<KVRManualRunLoop> loop = std::make_shared<KVRManualRunLoop>();
    std::shared_ptr<KVRConfig> config = std::make_shared<KVRConfig>();
    std::shared_ptr<KVRSubroomList> rooms;
    std::shared_ptr<KVRConferenceUserList> users;
    std::shared_ptr<KVRCurrentConferenceInfo> info;
    std::unique_ptr<KVRTextChatController> chat;
    std::unique_ptr<KVRTextChatView> view;

    ChatViewRig() {
        config->setData("UID:me");
        rooms = std::make_shared<KVRSubroomList>(config);
        users = std::make_shared<KVRConferenceUserList>(rooms);
        info = std::make_shared<KVRCurrentConferenceInfo>(config, rooms, users);
        chat = std::make_unique<KVRTextChatController>(
            loop, KVRRoomState{config, rooms, users, info, nullptr, nullptr}, nullptr, [](std::span<const uint8_t>) {},
            KVRTextChatController::Options{});
        view = std::make_unique<KVRTextChatView>(*chat, loop, KVRRoomKind::Conference, users, info);
        view->resize(227, 400);
        view->show();
        QCoreApplication::processEvents();
    }
};

// One received message (its name run and its text run) through the view's own append path, then the
// event loop's turn that lays it out and paints it, as a message arriving in a running room.
void ViewAppend(benchmark::State& state) {
    ChatViewRig rig;
    rig.chat->transcript().replace(transcript(static_cast<size_t>(state.range(0))));
    QCoreApplication::processEvents();
    const auto message = transcript(2);
    size_t i = 0;
    for (auto _ : state) {
        rig.chat->transcript().append(message[i++ % message.size()]);
        rig.chat->transcript().append(message[i++ % message.size()]);
        QCoreApplication::processEvents();
    }
    state.counters["lines"] = static_cast<double>(rig.view->output()->document()->blockCount());
    state.SetItemsProcessed(state.iterations());
}
// A fixed number of messages, so the transcript stays near its size.
BENCHMARK(ViewAppend)->Arg(1000)->Arg(10000)->Iterations(300)->Unit(benchmark::kMillisecond);

// The whole transcript shown anew, as when a saved log is reloaded at the start of a lesson.
void ViewReload(benchmark::State& state) {
    ChatViewRig rig;
    const auto runs = transcript(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        rig.chat->transcript().replace(runs);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(ViewReload)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv) {
    // The view is a widget; no display is used.
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
