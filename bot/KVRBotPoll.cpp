#include "KVRBotPoll.h"

#include <curl/curl.h>

#include <fstream>

#include "app/KVRConfig.h"
#include "app/KVRGlobalData.h"
#include "app/KVRTextSplit.h"
#include "conference/KVRConferenceEventHandler.h"
#include "control/KVRMainServer.h"
#include "room/KVRCurrentConferenceInfo.h"
#include "room/KVRSubroomList.h"
#include "tools/KVREnqueteValue.h"

namespace {
constexpr size_t kMaxPageBytes = 1 << 20;

size_t appendBounded(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<std::string*>(user);
    const size_t n = size * count;
    if (body->size() + n > kMaxPageBytes) return 0;  // aborts the transfer
    body->append(data, n);
    return n;
}

std::optional<std::string> httpGet(const std::string& url) {
    CURL* curl = curl_easy_init();
    if (!curl) return std::nullopt;
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBounded);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 5000L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK || status != 200) return std::nullopt;
    return body;
}
}  // namespace

KVRBotPoll::KVRBotPoll(std::shared_ptr<KVRRunLoop> loop, std::shared_ptr<KVRConferenceEventHandler> dispatcher,
                       std::shared_ptr<KVRQuilloraLog> portalLog, std::weak_ptr<KVRMainServer> mainServer, Line line)
    : dispatcher_(std::move(dispatcher)), mainServer_(std::move(mainServer)), line_(std::move(line)) {
    std::weak_ptr<KVRConferenceEventHandler> weak = dispatcher_;
    KVREnqueteCalls calls;
    calls.sendConfInfo = [weak] {
        auto d = weak.lock();
        return d && d->sendConfInfo();
    };
    calls.shareEnqueteContent = [weak](const std::string& path, const std::string& title) {
        if (auto d = weak.lock()) d->shareEnqueteContent(path, title);
    };
    calls.nextFilename = [](const std::string& title, const std::string& ext) {
        return KVRGlobalData::createNextFilename(9990, title, ext);
    };
    calls.alert = [this](const std::string& text) { line_("kelvara-bot: poll refused: " + text); };
    lecturer_ = std::make_unique<KVREnqueteController>(dispatcher_->room(), portalLog, calls);
    participant_ = std::make_unique<KVREnqueteAckController>(loop, dispatcher_->room(), portalLog, calls,
                                                             KVREnqueteAckController::Options{});
    // One line per poll value reached, on either panel.
    auto watch = [this] {
        const auto& state = dispatcher_->room().state;
        const int64_t value = state ? state->getEnqueteValue() : -1;
        if (value == lastValue_) return;
        lastValue_ = value;
        line_("kelvara-bot: poll value " + std::to_string(value));
    };
    lecturer_->setControlsListener(watch);
    participant_->setControlsListener(watch);
    lecturer_->initWork();
    lecturerRegistration_ = dispatcher_->hold(&KVRConferenceEventHandler::setDelegateEnqueteView, lecturer_.get());
    participantRegistration_ =
        dispatcher_->hold(&KVRConferenceEventHandler::setDelegateEnqueteAckView, participant_.get());
}

KVRBotPoll::~KVRBotPoll() = default;

bool KVRBotPoll::isLecturer() const {
    const auto& config = dispatcher_->room().config;
    return config && config->isHasEnqueteCtrlPermission();
}

bool KVRBotPoll::start(bool choice, const std::string& question, std::string& why) {
    if (!isLecturer()) return why = "only a lecturer puts a poll", false;
    lecturer_->initWork();
    lecturer_->buttonClick(choice ? KVREnqueteController::SelType : KVREnqueteController::YNType);
    lecturer_->setQuestion(question);
    if (!lecturer_->shareEnquetePaper()) return why = "question not shared", false;
    return true;
}

bool KVRBotPoll::showResults(std::string& why) {
    if (!isLecturer()) return why = "only a lecturer switches results", false;
    if (lecturer_->controls().resultsShown) {
        readResults();
        return true;
    }
    lecturer_->sumOnOff();
    lecturer_->setControls();
    readResults();
    return true;
}

bool KVRBotPoll::end(std::string& why) {
    if (!isLecturer()) return why = "only a lecturer ends a poll", false;
    if (lecturer_->status() != KVREnqueteController::Running) return why = "no poll running", false;
    readResults();
    lecturer_->buttonClick(KVREnqueteController::Finish);
    return true;
}

bool KVRBotPoll::answer(const std::string& answer, std::string& why) {
    participant_->changedEnquete();
    if (answer == "Y" || answer == "N")
        participant_->buttonClick(answer == "Y" ? KVREnqueteAckController::Yes : KVREnqueteAckController::No);
    else if (answer.size() == 1 && answer[0] >= '1' && answer[0] <= '5')
        participant_->buttonClick(answer[0] - '1');
    if (!participant_->controls().enabled[KVREnqueteAckController::Submit])
        return why = "no open poll takes the answer " + answer, false;
    participant_->buttonClick(KVREnqueteAckController::Submit);
    if (!participant_->isWaiting()) return why = "answer not sent", false;
    return true;
}

void KVRBotPoll::readResults() {
    auto server = mainServer_.lock();
    auto reply = server ? server->getLLEnqueteLectureUrl() : std::nullopt;
    if (!reply) {
        line_("kelvara-bot: no result page address");
        return;
    }
    const std::string text = reply->payloadText();
    auto fields = kvr::split(text.substr(0, text.find('\x02')), "\x01");
    if (fields.size() < 3) {
        line_("kelvara-bot: result page address malformed");
        return;
    }
    auto page = httpGet("http://" + fields[0] + ":" + fields[2] + fields[1]);
    if (!page) {
        line_("kelvara-bot: result page could not be read");
        return;
    }
    const auto& rooms = dispatcher_->room().rooms;
    const std::string marker = "data-room=\"" + std::to_string(rooms ? rooms->getSelectedSubRoomNo() : -1) + "\">";
    auto at = page->find(marker);
    auto end = at == std::string::npos ? at : page->find('<', at + marker.size());
    results_ = end == std::string::npos ? std::string() : page->substr(at + marker.size(), end - at - marker.size());
    line_("kelvara-bot: poll results " + kvr::reportText(results_));
}

kvr::ReportJson KVRBotPoll::report() const {
    const auto& state = dispatcher_->room().state;
    const int64_t value = state ? state->getEnqueteValue() : -1;
    auto v = KVREnqueteValue::read(value);
    const bool answered = v && participant_->isRegisteredEnqueteNo(KVREnqueteValue::number(*v));
    return {{"value", value}, {"answered", answered}, {"results", results_}};
}
