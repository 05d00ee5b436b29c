// kelvara-bot: a headless participant of a lecture, for development, tests and demos.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "KVRBot.h"
#include "KVRSwarm.h"
#ifdef KVR_BOT_DOCUMENTS
#include "KVRBotDocuments.h"
#endif
#include "app/KVRGlobalData.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const auto& a : args)
        if (a == "--help" || a == "-h") {
            std::fputs(KVRBotOptions::usage().c_str(), stdout);
            return 0;
        }
    std::string error;
    auto options = KVRBotOptions::parse(args, error);
    if (!options) {
        std::fprintf(stderr, "kelvara-bot: %s\n%s", error.c_str(), KVRBotOptions::usage().c_str());
        return 64;
    }
    std::signal(SIGINT, [](int) { KVRBot::requestLeave(); });
    std::signal(SIGTERM, [](int) { KVRBot::requestLeave(); });
    std::signal(SIGPIPE, SIG_IGN);
    int code = 0;
    if (options->swarm > 0) {
        KVRSwarm swarm(*options);
        code = swarm.run();
    } else {
        KVRBot bot(*options);
#ifdef KVR_BOT_DOCUMENTS
        // Qt only for documents: every other bot runs without it.
        std::shared_ptr<void> documents;
        if (!options->sharedDocuments.empty()) {
            documents = kvrBotStartDocumentSupport(argc, argv);
            bot.setConverterFactory(kvrBotConverterFactory());
        }
#endif
        code = bot.run();
    }
    // Stop every transport thread before the statics they use go away.
    KVRGlobalData::sharedGlobalData()->releaseAll();
    return code;
}
