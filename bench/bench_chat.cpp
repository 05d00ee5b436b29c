// The chat's core paths: a payload built and parsed (40 and 348 code units), and the chat log written
// and read back at 1k and 10k transcript lines. The view's append cost is measured with the view.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "relay/KVRRelayPacket.h"
#include "tools/KVRChatPayload.h"
#include "tools/KVRRtfReader.h"
#include "tools/KVRRtfWriter.h"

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
}  // namespace

BENCHMARK_MAIN();
