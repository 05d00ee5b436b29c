/*
 * Drives KVRLaunchRequestGate with scripted alerts and recording hooks to check when a launch URL
 * replaces the stored config table, when the user is asked, and when the client leaves its room
 * for another. Before a room is open each request is stored; once one is open the table is kept,
 * and a differing request leads to leaving only when the user accepts.
 */
#include "app/KVRLaunchRequestGate.h"

#include <gtest/gtest.h>

#include "app/KVRConfig.h"
#include "platform/KVRAlerts.h"

namespace {
// Gives back a fixed button index and records each question; in the cases, 0 accepts and 1
// declines.
struct ScriptedAlerts : KVRAlerts {
    int answer = 1;
    std::vector<std::string> asked;
    int showAlert(const std::string& message, const std::vector<std::string>&, int) override {
        asked.push_back(message);
        return answer;
    }
    std::optional<std::string> openFile(const std::vector<std::string>&) override { return std::nullopt; }
};

// `extra` is appended last, so it can repeat a key already present; the "another file server port"
// case shows the later value is the one compared.
std::string launch(const std::string& server, const std::string& user, const std::string& room,
                   const std::string& extra = {}) {
    return "kelvara://join?UpdaterKey=&ServerIP=" + server + "&MainServerPort=7000&FileServerPort=7001&UserID=" + user +
           "&TeacherID=lect&CourseIDKey=" + room + "&RoomType=9&roomname=" + room + extra;
}

struct Rig {
    std::shared_ptr<KVRConfig> config = std::make_shared<KVRConfig>();
    std::shared_ptr<ScriptedAlerts> alerts = std::make_shared<ScriptedAlerts>();
    bool open = false;
    int raised = 0;
    std::vector<std::string> joined;
    // Declared after config and alerts so both exist when they are handed to the gate.
    KVRLaunchRequestGate gate{config, alerts, hooks()};

    KVRLaunchRequestGate::Hooks hooks() {
        KVRLaunchRequestGate::Hooks h;
        // The gate's storing goes through setWebData, which is how a request's values reach
        // stringValue("SIP").
        h.store = [this](const std::string& url) { config->setWebData(url); };
        h.roomOpen = [this] { return open; };
        h.bringToFront = [this] { ++raised; };
        h.leaveAndJoin = [this](const std::string& url) { joined.push_back(url); };
        return h;
    }
};
}  // namespace

TEST(KVRLaunchRequestGate, BeforeARoomIsOpenALaterRequestReplacesTheTable) {
    Rig rig;
    rig.gate.request(launch("10.0.0.1", "u1", "math"));
    rig.gate.request(launch("10.0.0.2", "u1", "math"));
    EXPECT_EQ(rig.config->stringValue("SIP"), "10.0.0.2");
    // Each request brings the window forward, whether or not it is stored.
    EXPECT_EQ(rig.raised, 2);
    EXPECT_TRUE(rig.alerts->asked.empty());
}

TEST(KVRLaunchRequestGate, WhileInARoomTheTableStaysUnlessTheUserLeavesForTheOther) {
    struct Case {
        const char* what;
        std::string url;
        int answer;
        bool asks;
        bool joins;
    };
    // Only a change of server, room, user or file server port asks; a changed display name alone,
    // a URL that is not a launch request, and the empty URL neither ask nor join.
    const Case cases[] = {
        {"the same lecture again", launch("10.0.0.1", "u1", "math", "&name=Other%20Name"), 0, false, false},
        {"another server, declined", launch("10.6.6.6", "u1", "math"), 1, true, false},
        {"another server, accepted", launch("10.6.6.6", "u1", "math"), 0, true, true},
        {"another room", launch("10.0.0.1", "u1", "art"), 0, true, true},
        {"another user", launch("10.0.0.1", "u2", "math"), 1, true, false},
        {"another file server port", launch("10.0.0.1", "u1", "math", "&FileServerPort=9"), 1, true, false},
        {"not a launch request", "kelvara://nothing", 0, false, false},
        {"only brings the window forward", "", 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.gate.request(launch("10.0.0.1", "u1", "math"));
        rig.open = true;
        const auto before = rig.config->arrConfig();
        rig.alerts->answer = c.answer;
        rig.gate.request(c.url);
        EXPECT_EQ(rig.config->arrConfig(), before) << "the running room's table is never replaced";
        // One raise for the opening request and one for the case's request, whatever its kind.
        EXPECT_EQ(rig.raised, 2);
        EXPECT_EQ(rig.alerts->asked.size(), c.asks ? 1u : 0u);
        // The question names the running room in quotes, "math" here.
        if (c.asks) EXPECT_NE(rig.alerts->asked[0].find("\"math\""), std::string::npos) << rig.alerts->asked[0];
        EXPECT_EQ(rig.joined, c.joins ? std::vector<std::string>{c.url} : std::vector<std::string>{});
    }
}
