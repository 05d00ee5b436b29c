/*
 * Assembles the development server. The constructor copies command-line fault settings into
 * faults_; start() makes or adopts the data folder, writes placeholder portal pages, binds the
 * main, HTTP, file, relay and log ports, and runs io_ on one thread. A bind failure throws
 * std::system_error, which start() turns into a false return after resetting every part. The relay
 * keeps its own thread; everything else, including outage and restart timers, runs on io_, and
 * calls from other threads reach it through runOnIo or asio::post. stop() closes everything on the
 * io thread, joins it, then destroys the parts.
 */
#include "KVRDevServer.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <future>
#include <system_error>

#include "KVRDevFileServer.h"
#include "KVRDevHttpServer.h"
#include "KVRDevLog.h"
#include "KVRDevMainServer.h"
#include "KVRDevRelay.h"
#include "app/KVRReportJson.h"

namespace fs = std::filesystem;

KVRDevServer::KVRDevServer(KVRDevServerOptions options) : options_(std::move(options)) {
    faults_.setReplyDelay(options_.replyDelay);
    for (auto c : options_.dropReplies) faults_.dropReplies(c);
    for (auto c : options_.failReplies) faults_.failReplies(c);
    for (auto c : options_.closeOn) faults_.closeOnCommand(c);
    faults_.setSplitWrites(options_.splitWrites);
    faults_.setMergePackets(options_.mergePackets);
    faults_.setPortalPlainReplies(options_.portalPlainReplies);
    for (auto c : options_.fileDropReplies) faults_.dropFileReplies(c);
    for (auto c : options_.fileFailReplies) faults_.failFileReplies(c);
    // Clamped before the cast to int, so a large value such as 5000000000 becomes 1073741824
    // rather than wrapping.
    faults_.setFileCloseAfterParts(static_cast<int>(std::min<int64_t>(options_.fileCloseAfterParts, 1 << 30)));
}

KVRDevServer::~KVRDevServer() { stop(); }

bool KVRDevServer::start(std::string* error) {
    if (running()) return true;
    // Resets every part, so nothing from a partial start stays bound; resetting a part that was
    // never made does nothing.
    auto failWith = [&](const std::string& why) {
        KVRDevLog("cannot start: %s", why.c_str());
        if (error) *error = why;
        main_.reset();
        http_.reset();
        relay_.reset();
        fileAcceptor_.reset();
        files_.reset();
        logAcceptor_.reset();
        logFiles_.reset();
        return false;
    };
    std::error_code fec;
    if (options_.dataFolder.empty()) {
        std::string tmpl = (fs::temp_directory_path(fec) / "kelvara-server-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in tmpl in place.
        if (!::mkdtemp(tmpl.data())) return failWith("cannot make a temporary data folder");
        data_ = tmpl;
    } else {
        data_ = options_.dataFolder;
        // Errors from creating the folder are ignored; the is_directory check decides.
        fs::create_directories(data_, fec);
        if (!fs::is_directory(data_, fec)) return failWith("data folder " + data_.string() + " cannot be made");
    }
    // Made absolute so every part and the status report use the same full path.
    data_ = fs::absolute(data_, fec);
    preparePortalPages();

    try {
        KVRDevMainServer::Settings settings;
        settings.dataFolder = data_;
        settings.publicHost = options_.host;
        settings.defaultMaxUsers = options_.defaultMaxUsers;
        main_ = std::make_unique<KVRDevMainServer>(io_, faults_, settings);
        ports_.main = main_->listen(options_.mainPort);
        http_ = std::make_unique<KVRDevHttpServer>(io_, data_);
        ports_.http = http_->listen(options_.httpPort, options_.host);
        files_ = std::make_unique<KVRDevFileServer>(data_, faults_, http_.get());
        // The main server's port setters run only after every port is bound, so it is given the
        // real numbers, including ones the system picked.
        startFileAndRelay();
        startLogServer();
        main_->setLogPort(ports_.log);
        main_->setHttpPort(ports_.http);
        main_->setFilePort(ports_.file);
    } catch (const std::system_error& e) {
        return failWith(std::string("cannot bind: ") + e.what());
    }
    // io_ may have been stopped by an earlier stop(); without restart(), run() would return at
    // once.
    io_.restart();
    scheduleOutages();
    thread_ = std::thread([this] {
        // The work guard keeps run() going with no pending handlers, so it ends only through
        // io_.stop().
        auto guard = asio::make_work_guard(io_);
        io_.run();
    });
    KVRDevLog("serving: main %u, relay %u, file %u, http %u, log %u, data %s", ports_.main, ports_.relay, ports_.file,
              ports_.http, ports_.log, data_.c_str());
    return true;
}

bool KVRDevServer::startRelay(uint16_t port) {
    KVRDevRelay::Options o;
    o.port = port;
    o.bindAddress = options_.host;
    // Capped at 100; a negative value leads to no drops, since the relay drops only when the
    // percent is above 0.
    o.dropPercent = static_cast<int>(std::min<int64_t>(options_.relayDropPercent, 100));
    o.reorder = options_.relayReorder;
    o.duplicate = options_.relayDuplicate;
    o.echo = options_.relayEcho;
    o.log = [](const std::string& line) { KVRDevLog("%s", line.c_str()); };
    relay_ = std::make_unique<KVRDevRelay>(o);
    // relay_ is left null on failure, which the free-port search relies on.
    if (!relay_->start()) {
        relay_.reset();
        return false;
    }
    ports_.relay = relay_->port();
    return true;
}

// Clients take one number for both the relay (UDP) and the file server (TCP), so the two share it unless
// the command line sets them apart; with neither given, a number free for both is picked.
void KVRDevServer::startFileAndRelay() {
    const auto inUse = [](const char* what) {
        return std::system_error(std::make_error_code(std::errc::address_in_use), what);
    };
    // Whichever port is given fixes the other; with both given, they may differ.
    if (options_.filePort && options_.relayPort) {
        startFilePort(options_.filePort);
        if (!startRelay(options_.relayPort)) throw inUse("relay port");
    } else if (options_.relayPort) {
        if (!startRelay(options_.relayPort)) throw inUse("relay port");
        startFilePort(ports_.relay);
    } else if (options_.filePort) {
        startFilePort(options_.filePort);
        if (!startRelay(ports_.file)) throw inUse("relay port");
    } else {
        // Binds TCP on a port the system picks, then tries the same number for UDP; if that is
        // taken, it closes the acceptor and tries again, up to 50 times.
        for (int attempt = 0; attempt < 50; ++attempt) {
            startFilePort(0);
            if (startRelay(ports_.file)) break;
            asio::error_code ec;
            fileAcceptor_->close(ec);
            fileAcceptor_.reset();
        }
        // relay_ is still null only if every attempt failed.
        if (!relay_) throw inUse("no port free for both the file server and the relay");
    }
    // Accepting starts only once the final file acceptor is settled.
    acceptFile();
}

void KVRDevServer::startFilePort(uint16_t port) {
    fileAcceptor_ = std::make_unique<asio::ip::tcp::acceptor>(io_);
    // make_address and the acceptor calls throw std::system_error on failure, which start()
    // catches.
    asio::ip::tcp::endpoint ep(asio::ip::make_address(options_.host), port);
    fileAcceptor_->open(ep.protocol());
    // Lets a restarted server bind the port again while old connections linger.
    fileAcceptor_->set_option(asio::ip::tcp::acceptor::reuse_address(true));
    fileAcceptor_->bind(ep);
    fileAcceptor_->listen();
    ports_.file = fileAcceptor_->local_endpoint().port();
}

void KVRDevServer::acceptFile() {
    fileAcceptor_->async_accept([this](const asio::error_code& ec, asio::ip::tcp::socket s) {
        // A closed acceptor ends the accept chain; other errors only skip that connection.
        if (ec == asio::error::operation_aborted || !fileAcceptor_->is_open()) return;
        if (!ec) files_->serve(std::move(s));
        acceptFile();
    });
}

void KVRDevServer::startLogServer() {
    // Throws filesystem_error, a std::system_error, on failure, so start() reports it.
    fs::create_directories(data_ / "logserver");
    // Unlike the main file server, it is given no HTTP server.
    logFiles_ = std::make_unique<KVRDevFileServer>(data_ / "logserver", faults_, nullptr);
    logAcceptor_ = std::make_unique<asio::ip::tcp::acceptor>(io_);
    asio::ip::tcp::endpoint ep(asio::ip::make_address(options_.host), options_.logPort);
    logAcceptor_->open(ep.protocol());
    logAcceptor_->set_option(asio::ip::tcp::acceptor::reuse_address(true));
    logAcceptor_->bind(ep);
    logAcceptor_->listen();
    ports_.log = logAcceptor_->local_endpoint().port();
    acceptLog();
}

void KVRDevServer::acceptLog() {
    logAcceptor_->async_accept([this](const asio::error_code& ec, asio::ip::tcp::socket s) {
        if (ec == asio::error::operation_aborted || !logAcceptor_->is_open()) return;
        if (!ec) logFiles_->serve(std::move(s));
        acceptLog();
    });
}

// The portal pages that the GetLL...Url requests point at, so a client opening them gets a page, not a 404.
void KVRDevServer::preparePortalPages() {
    std::error_code ec;
    fs::create_directories(data_ / "portal", ec);
    const std::pair<const char*, const char*> pages[] = {
        {"view.html", "Learning status"},
        {"enquete_lecture.html", "Poll results (lecturer)"},
        {"enquete_student.html", "Poll results (student)"},
    };
    for (const auto& [name, title] : pages) {
        fs::path p = data_ / "portal" / name;
        // Existing pages are kept, so edits in a reused data folder survive.
        if (fs::exists(p, ec)) continue;
        std::ofstream(p) << "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" << title
                         << "</title></head><body><h1>" << title
                         << "</h1><p>Development server page.</p></body></html>\n";
    }
}

template <typename F>
void KVRDevServer::runOnIo(F&& f) {
    // With no io thread, f runs on the caller's thread.
    if (!running()) {
        f();
        return;
    }
    // The caller blocks until f has run, so references captured by f stay in scope; calling this
    // from the io thread would wait forever.
    std::promise<void> done;
    asio::post(io_, [&] {
        f();
        done.set_value();
    });
    done.get_future().wait();
}

void KVRDevServer::closeConnectionsOf(const std::string& userID) {
    if (!main_) return;
    runOnIo([&] { main_->closeConnectionsOf(userID); });
}

void KVRDevServer::cutConnections() {
    if (!main_) return;
    runOnIo([&] {
        KVRDevLog("cutting every control connection (fault switch)");
        main_->closeAllConnections();
    });
}

void KVRDevServer::restart(std::chrono::milliseconds downtime) {
    if (!running()) return;
    // Posted, so the restart runs on the io thread while the caller returns at once.
    asio::post(io_, [this, downtime] { restartOnIo(downtime); });
}

void KVRDevServer::restartOnIo(std::chrono::milliseconds downtime) {
    if (!main_) return;
    KVRDevLog("restarting: main port %u closed for %lld ms; rooms and files kept", ports_.main,
              static_cast<long long>(downtime.count()));
    main_->close();
    // The relay locks its own mutex, so this call from the io thread is allowed.
    if (relay_) relay_->forgetMembers();
    // Kept in outageTimers_, so the timer outlives this function and stop() can cancel it.
    auto timer = std::make_unique<asio::steady_timer>(io_, downtime);
    timer->async_wait([this](const asio::error_code& ec) {
        if (ec || !main_) return;
        try {
            // Reopens the same port number; on failure, it logs and restartsDone_ is not
            // incremented.
            main_->listen(ports_.main);
            ++restartsDone_;
            KVRDevLog("restarted: serving on main port %u again", ports_.main);
        } catch (const std::system_error& e) {
            KVRDevLog("cannot reopen main port %u: %s", ports_.main, e.what());
        }
    });
    outageTimers_.push_back(std::move(timer));
}

void KVRDevServer::scheduleOutages() {
    // Drops timers left from an earlier run before arming new ones.
    outageTimers_.clear();
    if (options_.cutConnectionsAfter) {
        auto timer = std::make_unique<asio::steady_timer>(io_, *options_.cutConnectionsAfter);
        timer->async_wait([this](const asio::error_code& ec) {
            if (ec || !main_) return;
            KVRDevLog("cutting every control connection (--cut-connections-after)");
            main_->closeAllConnections();
        });
        outageTimers_.push_back(std::move(timer));
    }
    if (options_.restartAfter) {
        auto timer = std::make_unique<asio::steady_timer>(io_, *options_.restartAfter);
        timer->async_wait([this](const asio::error_code& ec) {
            // Already on the io thread, so restartOnIo is called directly.
            if (!ec) restartOnIo(options_.restartDowntime);
        });
        outageTimers_.push_back(std::move(timer));
    }
}

void KVRDevServer::stop() {
    if (!running()) return;
    // Everything is closed on the io thread; io_.stop() ends run() despite the work guard.
    runOnIo([&] {
        asio::error_code ec;
        for (auto& t : outageTimers_) t->cancel();
        main_->close();
        http_->close();
        if (fileAcceptor_) fileAcceptor_->close(ec);
        if (logAcceptor_) logAcceptor_->close(ec);
        io_.stop();
    });
    // Parts are destroyed only after the join, when no handler can still use them; resetting
    // relay_ stops the relay's own thread too.
    thread_.join();
    outageTimers_.clear();
    main_.reset();
    http_.reset();
    relay_.reset();
    fileAcceptor_.reset();
    files_.reset();
    logAcceptor_.reset();
    logFiles_.reset();
    KVRDevLog("stopped");
}

std::string KVRDevServer::statusJson() const {
    // unbuilt is always an empty array here.
    const kvr::ReportJson status = {{"main", ports_.main},
                                    {"relay", ports_.relay},
                                    {"file", ports_.file},
                                    {"http", ports_.http},
                                    {"log", ports_.log},
                                    {"data", data_.string()},
                                    {"unbuilt", kvr::ReportJson::array()}};
    return kvr::reportText(status);
}
