#pragma once
// The file server port: each accepted connection is sniffed by its first bytes. "QRVFILE\0" speaks the
// file server protocol (a KVRDevFileSession per connection); "GET " and "HEAD " are plain HTTP and are
// handed to the HTTP server's connection handling, so files are fetched from this port as well.
// Anything else is closed. Runs on the server's io thread.
#include <asio.hpp>

#include <filesystem>

#include "KVRDevFaults.h"
#include "KVRDevPathMapper.h"

class KVRDevHttpServer;

class KVRDevFileServer {
public:
    KVRDevFileServer(std::filesystem::path root, KVRDevFaults& faults, KVRDevHttpServer* http);
    void serve(asio::ip::tcp::socket socket);
    // Hidden part files of uploads a killed server never finished; removed at start, as no session owns them.
    static size_t sweepUnfinishedUploads(const std::filesystem::path& root);

private:
    KVRDevPathMapper mapper_;
    KVRDevFaults& faults_;
    KVRDevHttpServer* http_;
};
