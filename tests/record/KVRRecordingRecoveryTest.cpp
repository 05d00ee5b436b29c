/*
 * Tests recovery of recordings whose client died. Each capture has a KVRRecordingJournal note
 * beside it; interrupted() finds the notes no running client holds, and KVRRecordingRecovery asks
 * the user about them once per start. The rig writes a capture and its note, then builds a
 * recovery whose hooks decide whether upload is allowed, fake the upload with a timer on the
 * manual loop, and answer the save panel. Scripted alerts give the user's answer, runAll steps the
 * loop until recovery is idle, and left() tells whether the capture and its note were kept.
 */
#include "record/KVRRecordingRecovery.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/KVRAlerts.h"
#include "platform/synthetic/KVRManualRunLoop.h"
#include "record/KVRMediaFixture.h"
#include "record/KVRRecordingJournal.h"
#include "support/KVREventually.h"
#include "support/KVRTempDir.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {
// Replays queued answers to showAlert in order and records each message; with the queue empty it
// answers 2, the value the cases below use for later.
struct ScriptedAlerts : KVRAlerts {
    std::vector<int> answers;
    std::vector<std::string> asked;
    int notices = 0;
    int showAlert(const std::string& message, const std::vector<std::string>&, int) override {
        asked.push_back(message);
        if (answers.empty()) return 2;
        const int a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    // No file is ever picked, and notices are only counted.
    std::optional<std::string> openFile(const std::vector<std::string>&) override { return std::nullopt; }
    void showNotice(const std::string&, const std::string&, int) override { ++notices; }
};

// A recording of course C42 whose client was killed: its capture and its note, held by no one.
struct Rig {
    KVRTempDir dir;
    std::string folder = dir.str() + "/recordings/";
    std::shared_ptr<KVRManualRunLoop> loop = std::make_shared<KVRManualRunLoop>();
    std::shared_ptr<ScriptedAlerts> alerts = std::make_shared<ScriptedAlerts>();
    KVRRecordingJournal::Entry entry;
    std::optional<bool> uploadWorks;  // nothing: this session may not upload it
    std::vector<std::string> uploaded;
    std::optional<std::string> saveTo;
    std::vector<std::string> offered;

    Rig() {
        fs::create_directories(folder + "mp4reocrd");
        entry.captured = folder + "C42lect1202612363100507_temp.mov";
        entry.mp4 = folder + "mp4reocrd/C42lect1202612363100507.mp4";
        entry.info = folder + "C42lect1202612363100507.ini";
        entry.courseKey = "C42";
        entry.userID = "lect1";
        entry.server = "10.0.0.1";
        entry.title = "Physics 1";
        entry.started = std::chrono::system_clock::now() - 1h;
        entry.onDemand = true;
        EXPECT_TRUE(kvrtest::writeCapture(entry.captured, 2, true)) << "no H.264 encoder";
        { KVRRecordingJournal note(entry); }  // written, then let go as a killed client's would be
    }
    std::unique_ptr<KVRRecordingRecovery> recovery() {
        KVRRecordingRecovery::Hooks h;
        h.mayUpload = [this](const KVRRecordingJournal::Entry& e) {
            // Upload is allowed only when the test has set uploadWorks and the note is for course
            // C42.
            return uploadWorks.has_value() && e.courseKey == "C42";
        };
        h.upload = [this](const std::string& mp4, const std::string&, std::function<void(bool)> ended) {
            uploaded.push_back(mp4);
            const bool ok = *uploadWorks;
            // Ends the upload 10 ms of loop time later rather than inside the call, so recovery
            // has to wait on the loop for the result.
            loop->startTimer(10ms, false, [mp4, ok, ended] {
                if (ok) fs::remove(mp4);  // as the upload chain does
                ended(ok);
            });
            return true;
        };
        // Records the name offered and returns the chosen path, or nothing, which acts as a
        // cancelled panel.
        h.chooseSavePath = [this](const std::string& name) {
            offered.push_back(name);
            return saveTo;
        };
        return std::make_unique<KVRRecordingRecovery>(loop, alerts, folder, h);
    }
    void runAll(KVRRecordingRecovery& r) {
        r.run();
        EXPECT_TRUE(kvrtest::eventually([&] {
            loop->advance(20ms);
            return !r.isBusy();
        }));
    }
    // True only when both the capture and its journal note still exist.
    bool left() const { return fs::exists(entry.captured) && fs::exists(KVRRecordingJournal::pathFor(entry.captured)); }
};
}  // namespace

TEST(KVRRecordingJournal, ANoteHeldByARunningClientIsNotOffered) {
    Rig rig;
    auto copy = rig.entry;
    // A second capture with another stamp, whose note a live journal holds below.
    copy.captured = rig.folder + "C42lect1202612363100999_temp.mov";
    fs::copy_file(rig.entry.captured, copy.captured);
    {
        KVRRecordingJournal running(copy);
        // The live journal holds its note, so interrupted() skips it and finds only the rig's own
        // note.
        ASSERT_TRUE(running.held());
        const auto found = KVRRecordingJournal::interrupted(rig.folder);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].captured, rig.entry.captured);
        EXPECT_EQ(found[0].title, "Physics 1");
        EXPECT_TRUE(found[0].onDemand);
    }
    EXPECT_EQ(KVRRecordingJournal::interrupted(rig.folder).size(), 2u) << "let go of: offered too";
    // A note whose files are all gone is cleared away; notes that are not ours are left alone.
    fs::remove(copy.captured);
    // Its captured path climbs out of the folder, so the count stays at one and this note file is
    // kept.
    std::ofstream(rig.folder + "x_temp.mov.journal") << "kelvara-recording 1\ncaptured=../../etc/passwd\nkind=manual\n";
    EXPECT_EQ(KVRRecordingJournal::interrupted(rig.folder).size(), 1u);
    EXPECT_FALSE(fs::exists(KVRRecordingJournal::pathFor(copy.captured)));
    EXPECT_TRUE(fs::exists(rig.folder + "x_temp.mov.journal"));
    // Appending captured=relative to a well formed note makes parse fail.
    EXPECT_FALSE(KVRRecordingJournal::parse(KVRRecordingJournal::format(rig.entry) + "captured=relative\n"));
}

TEST(KVRRecordingRecovery, AsksOnceAndDeliversWhatTheUserChose) {
    struct Case {
        const char* what;
        int answer;                  // 0 save, 1 delete, 2 later
        std::optional<bool> upload;  // nothing: not this session's lecture
        bool chooses;                // a place is chosen in the save panel
        bool uploaded, saved, kept;
    };
    // Save tries the upload when it is allowed, falls back to the save panel when the upload fails
    // or is not allowed, and keeps the files when no place is chosen; delete removes them and
    // later keeps them.
    const Case cases[] = {
        {"save: uploaded as this lecture's recording", 0, true, false, true, false, false},
        {"save: the upload fails, saved where chosen", 0, false, true, true, true, false},
        {"save: another lecture's recording is saved where chosen", 0, std::nullopt, true, false, true, false},
        {"save: no place chosen, kept for the next start", 0, std::nullopt, false, false, false, true},
        {"delete", 1, true, false, false, false, false},
        {"later", 2, true, false, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.alerts->answers = {c.answer};
        rig.uploadWorks = c.upload;
        // The Movies folder is made so that a chosen path can be written.
        const std::string chosen = rig.dir.str() + "/Movies/lecture.mp4";
        fs::create_directories(rig.dir.path() / "Movies");
        if (c.chooses) rig.saveTo = chosen;
        auto recovery = rig.recovery();
        rig.runAll(*recovery);
        ASSERT_EQ(rig.alerts->asked.size(), 1u);
        // The question names the note's title.
        EXPECT_NE(rig.alerts->asked[0].find("A recording of Physics 1 on "), std::string::npos) << rig.alerts->asked[0];
        EXPECT_EQ(!rig.uploaded.empty(), c.uploaded);
        EXPECT_EQ(fs::exists(chosen), c.saved);
        if (c.saved) {
            const auto streams = kvrtest::probe(chosen);
            ASSERT_EQ(streams.size(), 2u) << "picture and sound of the capture";
            EXPECT_EQ(streams[0].codec, AV_CODEC_ID_H264);
            EXPECT_EQ(streams[1].codec, AV_CODEC_ID_AAC);
            // The panel is offered the mp4's file name from the note, without its folder.
            EXPECT_EQ(rig.offered, std::vector<std::string>{"C42lect1202612363100507.mp4"});
        }
        EXPECT_EQ(rig.left(), c.kept);
        if (!c.kept) EXPECT_FALSE(fs::exists(KVRRecordingJournal::pathFor(rig.entry.captured)));
        // Asked once per start: a second run in the same start asks nothing.
        recovery->run();
        EXPECT_EQ(rig.alerts->asked.size(), 1u);
        // A kept one is asked about again at the next start.
        auto next = rig.recovery();
        next->run();
        EXPECT_EQ(rig.alerts->asked.size(), c.kept ? 2u : 1u);
    }
}
