// kelvara-server: the loopback development lecture server.
#include <asio.hpp>

#include <cstdio>
#include <functional>
#include <iostream>

#include "KVRDevServer.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const auto& a : args)
        if (a == "--help" || a == "-h") {
            std::cout << KVRDevServerOptions::usage();
            return 0;
        }
    std::string error;
    auto options = KVRDevServerOptions::parse(args, error);
    if (!options) {
        std::cerr << "kelvara-server: " << error << "\n" << KVRDevServerOptions::usage();
        return 2;
    }
    // Signals are caught before anything is bound, so an early SIGTERM still stops cleanly.
    asio::io_context signals;
    asio::signal_set set(signals, SIGINT, SIGTERM);
    asio::signal_set hangup(signals, SIGHUP);
    KVRDevServer server(*options);
    if (!server.start(&error)) {
        std::cerr << "kelvara-server: " << error << "\n";
        return 1;
    }
    std::printf("%s\n", server.statusJson().c_str());
    std::fflush(stdout);

    // SIGHUP: a restart on the same ports with the data kept, as often as it comes.
    std::function<void()> waitHangup = [&] {
        hangup.async_wait([&](const asio::error_code& ec, int) {
            if (ec) return;
            server.restart(options->restartDowntime);
            waitHangup();
        });
    };
    waitHangup();
    set.async_wait([&](const asio::error_code&, int) {
        asio::error_code ignore;
        hangup.cancel(ignore);
        server.stop();
    });
    signals.run();
    return 0;
}
