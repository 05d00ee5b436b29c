#pragma once
// Runs each of a bot's scheduled actions AT seconds after the action clock starts, on the bot's run loop,
// and reports each in one line ("ok", or "failed: why"). Nothing runs once `alive` is gone or false.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/KVRRunLoop.h"

struct KVRBotTally {
    int succeeded = 0;
    int failed = 0;
};

template <class Action>
void kvrScheduleBotActions(KVRRunLoop& loop, const std::vector<Action>& actions, std::weak_ptr<bool> alive,
                           std::function<bool(const Action&, std::string&)> run,
                           std::function<void(const std::string&)> line, KVRBotTally& tally) {
    for (const auto& a : actions) {
        loop.startTimer(a.at, false, [alive, a, run, line, &tally] {
            if (auto on = alive.lock(); !on || !*on) return;
            std::string why;
            if (run(a, why)) {
                ++tally.succeeded;
                line("kelvara-bot: action " + a.describe() + " ok");
            } else {
                ++tally.failed;
                line("kelvara-bot: action " + a.describe() + " failed: " + why);
            }
        });
    }
}
