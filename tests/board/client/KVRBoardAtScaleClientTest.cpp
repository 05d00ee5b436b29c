// The desktop client as a student on a virtual display, in a room whose lecturer bot puts 10,000 drawings
// on a whiteboard page in bulk; then a second bot draws a new pen stroke. The client's board trace says
// when each record reached the board and what each frame painted: every piece of the new stroke is in
// the next frame, which paints the drawings around the piece, not the page again.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

#include "support/KVRChildProcess.h"
#include "support/KVRClientHome.h"
#include "support/KVRDevServerRoom.h"
#include "support/KVREventually.h"
#include "support/KVRReadFile.h"
#include "support/KVRSanitizedBuild.h"

using namespace std::chrono_literals;

namespace {
// A sanitizer build paints several times slower: a fifth of the page keeps the test within its waits.
constexpr int kBulk = kvrtest::kSanitizedBuild ? 2000 : 10000;

// The client's board trace, read as the file grows.
class BoardTrace {
public:
    struct Change {
        uint64_t number;
        std::string kind;
        size_t position;
        long long at;  // µs, steady clock
    };
    struct Frame {
        uint64_t afterChange;
        size_t drawings, painted;
        bool whole;
        long long took, at;
    };
    // One entry per line, in the order the client's main thread wrote them.
    struct Entry {
        std::optional<Change> change;
        std::optional<Frame> frame;
    };

    explicit BoardTrace(std::string path) : path_(std::move(path)) {}
    const std::vector<Entry>& read() {
        std::ifstream in(path_);
        in.seekg(static_cast<std::streamoff>(offset_));
        std::string line;
        while (std::getline(in, line)) {
            if (in.eof()) break;  // a line still being written
            offset_ += line.size() + 1;
            take(line);
        }
        return entries_;
    }
    std::optional<Frame> lastFrame() {
        read();
        for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
            if (it->frame) return it->frame;
        return std::nullopt;
    }
    size_t changes() {
        read();
        return changes_;
    }

private:
    void take(const std::string& line) {
        static const std::regex change("kelvara: board-trace: change (\\d+) (\\w+) at (\\d+) t (\\d+)");
        static const std::regex frame(
            "kelvara: board-trace: frame \\d+ after change (\\d+) drawings (\\d+) painted "
            "(\\d+) whole ([01]) took (\\d+) t (\\d+)");
        std::smatch m;
        if (std::regex_match(line, m, change)) {
            ++changes_;
            entries_.push_back({Change{std::stoull(m[1]), m[2], std::stoul(m[3]), std::stoll(m[4])}, std::nullopt});
        } else if (std::regex_match(line, m, frame)) {
            entries_.push_back({std::nullopt, Frame{std::stoull(m[1]), std::stoul(m[2]), std::stoul(m[3]), m[4] == "1",
                                                    std::stoll(m[5]), std::stoll(m[6])}});
        }
    }

    std::string path_;
    size_t offset_ = 0;
    size_t changes_ = 0;
    std::vector<Entry> entries_;
};

class BoardAtScale : public KVRDevServerRoom {
protected:
    void TearDown() override {
        if (client_) {
            client_->terminate();
            client_->wait(20s);
        }
        bots_.clear();
        KVRDevServerRoom::TearDown();
    }
    void startClient(const std::string& launchUrl) {
        client_ = std::make_unique<kvrtest::ChildProcess>(
            home_.command(KVR_CLIENT_EXE, {"--new-instance", "--board-trace", launchUrl}), path("client.out"));
    }
    kvrtest::ChildProcess& startBot(const std::string& uid, int role, std::vector<std::string> extra) {
        std::vector<std::string> args{KVR_BOT_EXE, "--url", url(uid, role)};
        args.insert(args.end(), extra.begin(), extra.end());
        bots_.push_back(std::make_unique<kvrtest::ChildProcess>(args, path(uid + ".out")));
        return *bots_.back();
    }
    std::string outputs() {
        std::string all;
        for (const char* name : {"lect1.out", "stud2.out"})
            all += std::string(name) + ":\n" + kvrtest::readFile(path(name));
        // The trace is long: its end says most.
        const std::string client = kvrtest::readFile(path("client.out"));
        return all + "client.out (end):\n" + client.substr(client.size() > 6000 ? client.size() - 6000 : 0);
    }

    kvrtest::ClientHome home_{dir.path() / "home"};
    std::unique_ptr<kvrtest::ChildProcess> client_;
    std::vector<std::unique_ptr<kvrtest::ChildProcess>> bots_;
};
}  // namespace

TEST_F(BoardAtScale, TheStudentsBoardShowsEachPieceOfANewStrokeInTheNextFrame) {
    startClient(url("stud1", 0));
    // The lecturer shows the board and a new whiteboard page once the student is in, and fills the page.
    auto& lecturer = startBot("lect1", 1,
                              {"--wait-users", "2", "--publish", "0.5:confmode=0", "--add-whiteboard", "1", "--draw",
                               "2:bulk:" + std::to_string(kBulk)});
    BoardTrace trace(path("client.out"));
    ASSERT_TRUE(kvrtest::eventually(
        [&] {
            const auto frame = trace.lastFrame();
            return frame && frame->drawings >= kBulk && lecturer.lastLineStarting("kelvara-bot: bulk drawing");
        },
        90s))
        << outputs();
    EXPECT_EQ(trace.lastFrame()->drawings, size_t(kBulk))
        << lecturer.lastLineStarting("kelvara-bot: bulk drawing").value();

    // A second participant draws a pen stroke of 45 points: it goes out in five pieces.
    const size_t before = trace.changes();
    auto& student = startBot("stud2", 0, {"--draw", "0.5:color:c83c28", "--draw", "0.5:pen:300,300,45"});
    ASSERT_TRUE(kvrtest::eventually(
        [&] {
            const auto frame = trace.lastFrame();
            return trace.changes() >= before + 5 && frame && frame->afterChange >= trace.changes() &&
                   frame->drawings == kBulk + 1;
        },
        60s))
        << outputs();
    EXPECT_TRUE(student.lastLineStarting("kelvara-bot: action draw pen 300,300,45 ok")) << outputs();

    // Each piece's change, and the first frame painted after it.
    const auto& entries = trace.read();
    size_t seen = 0, pieces = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i].change || ++seen <= before) continue;
        const auto& change = *entries[i].change;
        ++pieces;
        EXPECT_EQ(change.position, size_t(kBulk)) << "change " << change.number << " is not the new stroke's";
        std::optional<BoardTrace::Frame> next;
        for (size_t j = i + 1; j < entries.size() && !next; ++j) next = entries[j].frame;
        ASSERT_TRUE(next) << "no frame after change " << change.number;
        EXPECT_GE(next->afterChange, change.number);
        EXPECT_EQ(next->drawings, size_t(kBulk + 1));
        // The piece's neighbourhood only: a whole page would be 10,001 drawings.
        EXPECT_FALSE(next->whole) << "change " << change.number << " repainted the whole layer";
        EXPECT_LT(next->painted, size_t(kBulk / 20)) << "change " << change.number;
        std::printf("stroke %s: next frame painted %zu drawings in %.2f ms, %.2f ms after the record arrived\n",
                    change.kind.c_str(), next->painted, next->took / 1000.0, (next->at - change.at) / 1000.0);
    }
    EXPECT_GE(pieces, 5u);
    if (HasFailure()) ADD_FAILURE() << outputs();
}
