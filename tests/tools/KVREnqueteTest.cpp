/*
 * Tests the 16-bit poll value helpers, the host's poll panel and the participant's answer panel,
 * all run against a room whose extra value holds the current poll state. The host panel writes the
 * question to a file, shares it as a page and only then sends an "enqReg" request through the
 * portal log; the room value changes only once the portal confirms. The answer panel sends
 * "enqAns" requests, resends them on a timer and gives the buttons back when the wait ends. Rig
 * sets up the launch configuration, a room, a portal log over a control that records sent
 * requests, and call hooks that record shares, shown pages, alerts and conference info sends.
 * enabledTags writes the enabled control indices as a digit string.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "../conference/KVRDispatchTestSupport.h"
#include "app/KVRTextSplit.h"
#include "platform/synthetic/KVRManualRunLoop.h"
#include "portal/KVRQuilloraLog.h"
#include "room/KVRCurrentConferenceInfo.h"
#include "support/KVRReadFile.h"
#include "support/KVRTempDir.h"
#include "tools/KVREnqueteAckController.h"
#include "tools/KVREnqueteController.h"
#include "tools/KVREnqueteValue.h"

using namespace kvrtest;
using namespace std::chrono_literals;
namespace V = KVREnqueteValue;

namespace {
// Launch arguments read by useConfig; their values show up, in this order, at the end of every
// portal record.
const std::string kLaunch =
    " /UID:u1 /ALS:Ann /NTP:1 /TIK:tk /TID:t1 /RNM:Physics /MAX:30 /SIK:sk /CIK:ck /ROT:0900 /RCT:1000";
// The "\x01"-joined tail that follows each enqReg and enqAns record; it has the launch values plus
// 17 after the maximum.
std::string tail() { return join({"u1", "Ann", "1", "tk", "t1", "Physics", "30", "17", "sk", "ck", "0900", "1000"}); }
// Request IDs passed to alarmQuilloraData for confirmations of registrations and answers; 896 is
// used below for a different request.
constexpr int64_t kRegister = 894, kAnswer = 895;

struct Rig {
    KVRTempDir dir;
    std::shared_ptr<KVRManualRunLoop> loop = std::make_shared<KVRManualRunLoop>();
    std::unique_ptr<Room> room;
    std::shared_ptr<FakeControl> control = std::make_shared<FakeControl>();
    std::shared_ptr<KVRQuilloraLog> log;
    std::vector<std::pair<std::string, std::string>> shared;
    std::vector<std::string> alerts;
    std::vector<int64_t> pages;
    int confInfos = 0;

    explicit Rig(std::optional<uint16_t> value) {
        useConfig(kLaunch);
        room = std::make_unique<Room>("u1");
        // The poll value is stored as a decimal string; with no value the room reads it as -1.
        if (value) room->state->setExtraValue(std::to_string(*value));
        log = std::make_shared<KVRQuilloraLog>(control, room->roomState());
    }
    KVREnqueteCalls calls() {
        KVREnqueteCalls c;
        // Counts each publish and reports success through the comma operator.
        c.sendConfInfo = [this] { return ++confInfos, true; };
        c.shareEnqueteContent = [this](const std::string& p, const std::string& t) { shared.emplace_back(p, t); };
        c.showLLStudyInfo = [this](int64_t kind) { pages.push_back(kind); };
        // Always succeeds with dir/<title>1.<ext>, e.g. Enquete1.txt for the question file.
        c.nextFilename = [this](const std::string& title, const std::string& ext) {
            return std::optional(dir.str() + "/" + title + "1." + ext);
        };
        c.alert = [this](const std::string& text) { alerts.push_back(text); };
        return c;
    }
    // Cast to 16 bits, -1 would read as 0xFFFF, so the tests use this only once a value has been
    // set.
    uint16_t value() const { return static_cast<uint16_t>(room->state->getEnqueteValue()); }
    // Keeps the data of each sent request with the given name, in send order.
    std::vector<std::string> records(const std::string& kind) const {
        std::vector<std::string> out;
        for (const auto& s : control->sent)
            if (s.request == kind) out.push_back(s.data);
        return out;
    }
};

// For example {true, true, false, false, false, true} gives "015".
template <size_t N>
std::string enabledTags(const std::array<bool, N>& enabled) {
    std::string out;
    for (size_t i = 0; i < N; ++i)
        if (enabled[i]) out += std::to_string(i);
    return out;
}
}  // namespace

// The cases show the layout: the low 12 bits hold the poll number, 0x1000 means results are shown,
// 0x2000 is a choice poll, 0x4000 a yes/no poll and 0x8000 an ended poll.
TEST(KVREnqueteValue, RegistrationEndAndResultSwitch) {
    struct Case {
        uint16_t from;
        bool choice;
        uint16_t registered;
    };
    const Case cases[] = {
        {0x1003, false, 0x5004},  // results shown carry over, number up by one
        {0x0000, true, 0x2001},   // no poll yet (-1 reads as 0): the first is number 1
        {0x9004, true, 0x3005},   // after an ended poll the type is the new one
        {0x0FFF, false, 0x4001},  // 4095 wraps to 1, never into the result switch
        {0x1FFF, true, 0x3001},
    };
    // e.g. 0x9004 with a choice keeps 0x1000, drops the ended bit, sets 0x2000 and raises the
    // number from 4 to 5, giving 0x3005.
    for (const auto& c : cases) EXPECT_EQ(V::nextRegistration(c.from, c.choice), c.registered) << std::hex << c.from;
    // Ending swaps the type bits for 0x8000 and keeps the results bit and the number: 0x5004
    // becomes 0x9004.
    EXPECT_EQ(V::ended(0x5004), 0x9004);
    EXPECT_EQ(V::ended(0x2FFF), 0x8FFF);
    // The result switch only flips 0x1000.
    EXPECT_EQ(V::toggledResults(0x4004), 0x5004);
    EXPECT_EQ(V::toggledResults(0x5004), 0x4004);
    // read accepts 0 to 65535 only; -1, the unset value, and 65536 both give nullopt.
    EXPECT_EQ(V::read(-1), std::nullopt);
    EXPECT_EQ(V::read(65536), std::nullopt);
    EXPECT_EQ(V::read(0x9004), 0x9004);
}

// Starting from 0x1003, results shown and poll number 3.
TEST(KVREnqueteController, RegistersAfterTheShareAndAppliesTheValueOnTheConfirmation) {
    Rig rig(0x1003);
    KVREnqueteController panel(rig.room->roomState(), rig.log, rig.calls());
    panel.initWork();
    // Before a type is chosen, only tags 0 and 1 are enabled.
    EXPECT_EQ(enabledTags(panel.controls().enabled), "01");
    EXPECT_TRUE(panel.controls().resultsShown);

    panel.buttonClick(KVREnqueteController::YNType);
    // Choosing a type also enables tag 5, the one that starts registration.
    EXPECT_EQ(enabledTags(panel.controls().enabled), "015");
    EXPECT_FALSE(panel.shareEnquetePaper()) << "empty question";
    panel.setQuestion(std::string(2001, 'q'));
    EXPECT_FALSE(panel.shareEnquetePaper()) << "question over 2000 characters";
    EXPECT_TRUE(rig.shared.empty());

    panel.setQuestion("Yes or no? é");
    panel.buttonClick(KVREnqueteController::Register);
    ASSERT_EQ(rig.shared.size(), 1u);
    // The question is shared as a page titled "Page 001", from a text file named by nextFilename.
    EXPECT_EQ(rig.shared[0].second, "Page 001");
    EXPECT_EQ(std::filesystem::path(rig.shared[0].first).filename(), "Enquete1.txt");
    EXPECT_EQ(readFile(rig.shared[0].first), "Yes or no? é");
    EXPECT_EQ(enabledTags(panel.controls().enabled), "") << "no second registration while one is under way";
    EXPECT_FALSE(panel.shareEnquetePaper());
    EXPECT_TRUE(rig.records("enqReg").empty()) << "nothing registered before the page is shared";

    panel.shareCompleted(KVRContentShareResult::LocalOnly);
    // The record holds "12", the type ("2" for yes/no) and the question, then the launch tail; a
    // share that stays local still counts as completed.
    ASSERT_EQ(rig.records("enqReg"), (std::vector<std::string>{join({"12", "2", "Yes or no? é"}) + "\x01" + tail()}));
    EXPECT_EQ(rig.value(), 0x1003) << "the value changes on the portal's confirmation only";

    // Status 2 is a confirmation: the value becomes yes/no poll number 4 with results still shown,
    // and the state is published once.
    panel.alarmQuilloraData(kRegister, 2, "OK");
    EXPECT_EQ(panel.status(), KVREnqueteController::Running);
    EXPECT_EQ(rig.value(), 0x5004);
    EXPECT_EQ(rig.confInfos, 1);
    // While a poll runs, only tag 2 (Finish) is enabled.
    EXPECT_EQ(enabledTags(panel.controls().enabled), "2");

    panel.buttonClick(KVREnqueteController::Finish);
    // Ending is applied at once, without waiting for the portal, and published a second time.
    EXPECT_EQ(rig.value(), 0x9004);
    EXPECT_EQ(rig.confInfos, 2);
    EXPECT_EQ(enabledTags(panel.controls().enabled), "0134");
    EXPECT_FALSE(panel.controls().on[KVREnqueteController::YNType]);

    panel.buttonClick(KVREnqueteController::ResultSwitch);
    // 0x9004 with the results bit cleared.
    EXPECT_EQ(rig.value(), 0x8004);
    EXPECT_FALSE(panel.controls().resultsShown);
    EXPECT_TRUE(panel.controls().on[KVREnqueteController::ResultSwitch]);
    panel.buttonClick(KVREnqueteController::Result);
    // The host's result page is shown as kind 1; the answer panel uses kind 2.
    EXPECT_EQ(rig.pages, (std::vector<int64_t>{1}));

    // The other portal requests confirmed: the state is published again.
    panel.alarmQuilloraData(896, 2, "OK");
    EXPECT_EQ(rig.confInfos, 4);
}

// With no value the room reads -1, so no poll has ever run.
TEST(KVREnqueteController, RefusedOrFailedRegistrationLeavesTheValueAndFreesTheButton) {
    Rig rig(std::nullopt);
    KVREnqueteController panel(rig.room->roomState(), rig.log, rig.calls());
    panel.initWork();
    panel.buttonClick(KVREnqueteController::SelType);
    panel.setQuestion("Which?");

    ASSERT_TRUE(panel.shareEnquetePaper());
    // A failed share sends nothing and gives the buttons back.
    panel.shareCompleted(KVRContentShareResult::Failed);
    EXPECT_TRUE(rig.records("enqReg").empty());
    EXPECT_EQ(enabledTags(panel.controls().enabled), "015");

    ASSERT_TRUE(panel.shareEnquetePaper());
    panel.shareCompleted(KVRContentShareResult::Uploaded);
    ASSERT_EQ(rig.records("enqReg").size(), 1u);
    // Field 1 is the poll type, and "1" marks a choice poll.
    EXPECT_EQ(kvr::split(rig.records("enqReg")[0], "\x01")[1], "1") << "a choice poll";
    // Status 1 is a refusal: its text is shown as an alert and the value stays unset.
    panel.alarmQuilloraData(kRegister, 1, "Portal closed");
    EXPECT_EQ(rig.alerts, (std::vector<std::string>{"Portal closed"}));
    EXPECT_EQ(rig.room->state->getEnqueteValue(), -1);
    EXPECT_EQ(rig.confInfos, 0);
    EXPECT_EQ(enabledTags(panel.controls().enabled), "015");

    // A refusal of another request shows nothing; a late confirmation of 894 with no poll prepared
    // still counts from 0: the first poll is number 1.
    panel.alarmQuilloraData(896, 1, "x");
    EXPECT_EQ(rig.alerts.size(), 1u);
    ASSERT_TRUE(panel.shareEnquetePaper());
    panel.shareCompleted(KVRContentShareResult::LocalOnly);
    // The confirmation counts from 0 even though the value is still -1, so this is choice poll
    // number 1.
    panel.alarmQuilloraData(kRegister, 2, "OK");
    EXPECT_EQ(rig.value(), 0x2001);
}

TEST(KVREnqueteAckController, ResendsEveryFiveSecondsThreeTimesThenGivesTheButtonsBack) {
    // 0x4004 is an open yes/no poll, number 4, with results hidden.
    Rig rig(0x4004);
    KVREnqueteAckController panel(rig.loop, rig.room->roomState(), rig.log, rig.calls(), {});
    using A = KVREnqueteAckController;
    // Tags 5 and 6 are Yes and No; Submit (tag 8) stays off until one of them is chosen.
    EXPECT_EQ(enabledTags(panel.controls().enabled), "56") << "yes/no open, no choice yet: no submit";
    EXPECT_EQ(panel.controls().title, A::YesNoOpen);
    EXPECT_FALSE(panel.sendEnqueteLog());

    panel.buttonClick(A::Yes);
    EXPECT_EQ(enabledTags(panel.controls().enabled), "568");
    // Submitting sends at once and disables every control while the panel waits.
    panel.buttonClick(A::Submit);
    EXPECT_TRUE(panel.isWaiting());
    EXPECT_EQ(enabledTags(panel.controls().enabled), "");
    ASSERT_EQ(rig.records("enqAns"), (std::vector<std::string>{join({"12", "Y"}) + "\x01" + tail()}));

    // The first resend comes 5000 ms after the submit, not earlier.
    rig.loop->advance(4999ms);
    EXPECT_EQ(rig.records("enqAns").size(), 1u);
    rig.loop->advance(1ms);
    EXPECT_EQ(rig.records("enqAns").size(), 2u);
    rig.loop->advance(5s);
    EXPECT_EQ(rig.records("enqAns").size(), 3u);
    EXPECT_TRUE(panel.isWaiting());
    // After the third send, the next tick ends the wait instead of sending again.
    rig.loop->advance(5s);
    EXPECT_EQ(rig.records("enqAns").size(), 3u) << "three sends at most";
    EXPECT_FALSE(panel.isWaiting());
    EXPECT_EQ(enabledTags(panel.controls().enabled), "568");
    EXPECT_TRUE(panel.controls().on[A::Yes]) << "the choice is back for a new attempt";

    // Confirmed: once per poll number, and no more retries.
    panel.buttonClick(A::No);
    panel.buttonClick(A::Submit);
    EXPECT_EQ(panel.lastAnswer(), "N");
    panel.alarmQuilloraData(kAnswer, 2, "OK");
    EXPECT_FALSE(panel.isWaiting());
    // The confirmation records poll number 4 as answered, so every control stays off and no
    // resends follow.
    EXPECT_TRUE(panel.isRegisteredEnqueteNo(4));
    EXPECT_EQ(enabledTags(panel.controls().enabled), "");
    rig.loop->advance(30s);
    EXPECT_EQ(rig.records("enqAns").size(), 4u);

    // The next poll opens the buttons again with no choice; results switched on enable tag 7.
    rig.room->state->setExtraValue(std::to_string(0x3005));
    panel.changedEnquete();
    EXPECT_EQ(enabledTags(panel.controls().enabled), "012347");
    EXPECT_EQ(panel.controls().title, A::ChoiceOpen);
    panel.buttonClick(A::Result);
    EXPECT_EQ(rig.pages, (std::vector<int64_t>{2}));
    panel.clickSelectTypeButton(2);
    EXPECT_TRUE(panel.sendEnqueteLog());
    // Choice index 2 is sent as "3", so the sent choice counts from one.
    EXPECT_EQ(panel.lastAnswer(), "3");
}

TEST(KVREnqueteAckController, ChoiceMustFitThePollAndANewNumberOrRefusalEndsTheWait) {
    // 0x2007 is choice poll number 7.
    Rig rig(0x2007);
    KVREnqueteAckController panel(rig.loop, rig.room->roomState(), rig.log, rig.calls(), {});
    using A = KVREnqueteAckController;
    // Yes is a yes/no answer, so it cannot be submitted in a choice poll.
    panel.clickYNTypeButton(A::Yes);  // a stale yes/no choice in a choice poll
    EXPECT_FALSE(panel.controls().enabled[A::Submit]);
    EXPECT_FALSE(panel.sendEnqueteLog());
    EXPECT_TRUE(rig.records("enqAns").empty());

    panel.clickSelectTypeButton(4);
    ASSERT_TRUE(panel.sendEnqueteLog());
    // A new poll number, 8, of the yes/no type.
    rig.room->state->setExtraValue(std::to_string(0x4008));
    panel.changedEnquete();
    EXPECT_FALSE(panel.isWaiting()) << "the answer belonged to the old poll";
    EXPECT_EQ(enabledTags(panel.controls().enabled), "56");
    rig.loop->advance(20s);
    // The wait ended with the poll change, so no resends happen.
    EXPECT_EQ(rig.records("enqAns").size(), 1u);
    // This confirmation belongs to poll 7, so poll 8 is not marked as answered.
    panel.alarmQuilloraData(kAnswer, 2, "OK");  // late confirmation of poll 7
    EXPECT_FALSE(panel.isRegisteredEnqueteNo(8));

    panel.clickYNTypeButton(A::No);
    ASSERT_TRUE(panel.sendEnqueteLog());
    // A refusal ends the wait at once and leaves No chosen.
    panel.alarmQuilloraData(kAnswer, 1, "Closed");
    EXPECT_FALSE(panel.isWaiting());
    EXPECT_EQ(enabledTags(panel.controls().enabled), "568");

    // Poll 8 ended with results shown: only Result (tag 7) is enabled.
    rig.room->state->setExtraValue(std::to_string(0x9008));
    panel.changedEnquete();
    EXPECT_EQ(panel.controls().title, A::PollEnded);
    EXPECT_EQ(enabledTags(panel.controls().enabled), "7");
    // An unset value disables every control.
    rig.room->state->setExtraValue("-1");
    panel.changedEnquete();
    EXPECT_EQ(enabledTags(panel.controls().enabled), "");
}
