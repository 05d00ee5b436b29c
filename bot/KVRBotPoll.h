#pragma once
// The bot's poll panels: the lecturer's and the participant's poll logic registered with the dispatcher,
// driven by the bot's actions, and the lecturer's result page read back over HTTP for the report.
#include <functional>
#include <memory>
#include <string>

#include "app/KVRReportJson.h"
#include "platform/KVRRunLoop.h"
#include "room/KVRDelegateRegistration.h"
#include "tools/KVREnqueteAckController.h"
#include "tools/KVREnqueteController.h"

class KVRConferenceEventHandler;
class KVRMainServer;
class KVRQuilloraLog;

class KVRBotPoll {
public:
    using Line = std::function<void(const std::string&)>;

    KVRBotPoll(std::shared_ptr<KVRRunLoop> loop, std::shared_ptr<KVRConferenceEventHandler> dispatcher,
               std::shared_ptr<KVRQuilloraLog> portalLog, std::weak_ptr<KVRMainServer> mainServer, Line line);
    ~KVRBotPoll();
    KVRBotPoll(const KVRBotPoll&) = delete;
    KVRBotPoll& operator=(const KVRBotPoll&) = delete;

    // Each false with the reason in `why`.
    bool start(bool choice, const std::string& question, std::string& why);
    bool showResults(std::string& why);
    bool end(std::string& why);
    // "Y", "N" or "1" to "5".
    bool answer(const std::string& answer, std::string& why);

    // {value, answered, results}: the room's poll value, whether this bot's answer for the current poll
    // was confirmed, and the tally the lecturer's result page showed when last read.
    kvr::ReportJson report() const;

private:
    bool isLecturer() const;
    // Reads this sub-room's tally from the lecturer's result page (request 1102, then HTTP GET).
    void readResults();

    std::shared_ptr<KVRConferenceEventHandler> dispatcher_;
    std::weak_ptr<KVRMainServer> mainServer_;
    Line line_;
    std::unique_ptr<KVREnqueteController> lecturer_;
    std::unique_ptr<KVREnqueteAckController> participant_;
    std::string results_;
    int64_t lastValue_ = -1;
    KVRDelegateRegistration lecturerRegistration_;
    KVRDelegateRegistration participantRegistration_;
};
