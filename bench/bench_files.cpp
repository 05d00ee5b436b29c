// The file server path on loopback: a 64 MiB upload (one 32 KiB part per reply) and its HTTP download
// against the development file server, each beside a raw TCP copy of the same bytes into the same folder
// with the same fsync and rename, in the same run. Prints MiB/s and the ratio to the raw copy (goal >= 0.5).
#include <fcntl.h>
#include <unistd.h>

#include <asio.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KVRDevLog.h"
#include "KVRDevServer.h"
#include "app/KVRHttpDownload.h"
#include "app/KVRLog.h"
#include "platform/KVRRealTimeRunLoop.h"
#include "tools/KVRFileTransfer.h"

namespace fs = std::filesystem;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {
constexpr size_t kBytes = 64ull * 1024 * 1024;
// 64 MiB is exactly 2048 parts of 32 KiB, so the raw upload copy sends whole parts only.
constexpr size_t kPart = 32 * 1024;

// For example, 64 MiB in 0.5 s gives 128 MiB/s.
double mibPerSecond(size_t bytes, Clock::duration d) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0) / std::chrono::duration<double>(d).count();
}

// Receives everything the peer sends into `target` through a temporary file, fsynced and renamed, as the
// server and the downloader store theirs.
size_t receiveInto(tcp::socket& s, const fs::path& target) {
    const std::string temp = target.string() + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char> buf(64 * 1024);
    size_t total = 0;
    asio::error_code ec;
    // Reads until the socket reports an error, which after the sender's shutdown is end of file; a
    // short write to disk also ends the loop.
    for (;;) {
        const size_t n = s.read_some(asio::buffer(buf), ec);
        if (ec) break;
        if (::write(fd, buf.data(), n) != static_cast<ssize_t>(n)) break;
        total += n;
    }
    ::fsync(fd);
    ::close(fd);
    // The data is fsynced before the rename, so the target name appears only once its bytes are on
    // disk.
    fs::rename(temp, target);
    return total;
}

// Sends `source` in parts of `part` bytes over a fresh loopback connection to a receiver thread that stores it.
Clock::duration rawCopy(const fs::path& source, const fs::path& target, size_t part) {
    asio::io_context io;
    // Port 0 lets the system pick a free port, which is read back through local_endpoint when
    // connecting.
    tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
    // The clock starts before the receiver thread, so starting the thread and accepting the
    // connection count in the raw time.
    const auto start = Clock::now();
    std::thread receiver([&] {
        tcp::socket s(io);
        acceptor.accept(s);
        receiveInto(s, target);
    });
    {
        tcp::socket s(io);
        s.connect(acceptor.local_endpoint());
        s.set_option(tcp::no_delay(true));
        std::ifstream in(source, std::ios::binary);
        std::vector<char> buf(part);
        // The gcount test lets a last short part through: its read fails yet still returned bytes,
        // and the next read returns none and ends the loop.
        while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0)
            asio::write(s, asio::buffer(buf.data(), static_cast<size_t>(in.gcount())));
        // Closing the send side makes the receiver's read_some report end of file, so the join
        // below can return.
        s.shutdown(tcp::socket::shutdown_send);
        // Joining before the clock stops puts the receiver's fsync and rename inside the measured
        // time.
        receiver.join();
    }
    return Clock::now() - start;
}

// Only success sets ok; either outcome quits the run loop, with 0 on success and 1 on failure, so
// that run in upload returns.
struct UploadDone : KVRFileTransferDelegate {
    std::shared_ptr<KVRRealTimeRunLoop> loop;
    bool ok = false;
    void onFileTransferSuccessed(const std::string&, const std::string&) override {
        ok = true;
        loop->quit(0);
    }
    void onFileTransferFailed(int64_t) override { loop->quit(1); }
};

Clock::duration upload(uint16_t port, const fs::path& source, bool& ok) {
    auto loop = std::make_shared<KVRRealTimeRunLoop>();
    auto done = std::make_shared<UploadDone>();
    done->loop = loop;
    KVRFileTransfer transfer(loop, "127.0.0.1", port, done);
    const auto start = Clock::now();
    // The upload is started from inside the loop once run begins; if it refuses to start, the loop
    // quits at once with ok left false.
    loop->post([&] {
        if (!transfer.upload(source.string(), "Bench\\upload.bin")) loop->quit(1);
    });
    loop->run();
    ok = done->ok;
    return Clock::now() - start;
}

void printLine(const char* what, double measured, double raw) {
    std::printf("%-26s %8.1f MiB/s   raw loopback copy %8.1f MiB/s   ratio %.2f (goal >= 0.50)\n", what, measured, raw,
                raw > 0 ? measured / raw : 0.0);
}
}  // namespace

int main() {
    KVRLogSettings::setEnabled(false);
    KVRDevLogSettings::setEcho(false);
    if (std::ifstream load("/proc/loadavg"); load) {
        std::string text;
        std::getline(load, text);
        std::printf("load average at start: %s\n", text.c_str());
    }
    const fs::path work = fs::temp_directory_path() / ("kelvara-bench-files-" + std::to_string(::getpid()));
    fs::create_directories(work / "local");
    const fs::path source = work / "local" / "source.bin";
    {
        std::ofstream out(source, std::ios::binary);
        std::vector<char> block(1024 * 1024);
        for (size_t i = 0; i < kBytes / block.size(); ++i) {
            // Each megabyte block is filled from its index and byte position, so blocks differ and
            // the copy is not one repeated value.
            for (size_t j = 0; j < block.size(); ++j) block[j] = static_cast<char>((i * 131 + j * 7) ^ (j >> 9));
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    KVRDevServerOptions options;
    options.dataFolder = (work / "data").string();
    KVRDevServer server(options);
    std::string error;
    if (!server.start(&error)) {
        std::printf("bench_files: the development server did not start: %s\n", error.c_str());
        return 1;
    }
    const fs::path stored = work / "data" / "Bench" / "upload.bin";

    bool ok = false;
    const auto up = upload(server.ports().file, source, ok);
    // The stored file is checked as well as the delegate's report: its size must be the full 64
    // MiB.
    if (!ok || fs::file_size(stored) != kBytes) {
        std::printf("bench_files: the upload failed\n");
        return 1;
    }
    // The raw upload uses the same 32 KiB parts as the upload and writes into the server's data
    // folder beside it.
    const auto rawUp = rawCopy(source, work / "data" / "Bench" / "raw-upload.bin", kPart);
    printLine("upload 64 MiB", mibPerSecond(kBytes, up), mibPerSecond(kBytes, rawUp));

    KVRHttpDownloadLimits limits;
    // Twice the file size, so the byte limit never cuts the 64 MiB download short.
    limits.maxBytes = 2 * kBytes;
    limits.totalTimeout = std::chrono::minutes(5);
    // The URL path matches the stored file's place under the data folder, Bench/upload.bin.
    const std::string url = "http://127.0.0.1:" + std::to_string(server.ports().file) + "/Bench/upload.bin";
    auto start = Clock::now();
    const auto result = KVRHttpDownload::get(url, (work / "local" / "download.bin").string(), limits);
    const auto down = Clock::now() - start;
    if (!result.ok || result.bytes != kBytes) {
        std::printf("bench_files: the download failed: %s\n", result.error.c_str());
        return 1;
    }
    // Copies the server's stored file back into the local folder in 64 KiB parts.
    const auto rawDown = rawCopy(stored, work / "local" / "raw-download.bin", 64 * 1024);
    printLine("HTTP download 64 MiB", mibPerSecond(kBytes, down), mibPerSecond(kBytes, rawDown));

    server.stop();
    std::error_code ec;
    fs::remove_all(work, ec);
    return 0;
}
