/*
 * Reads a finished movie's picture size and length through libavformat and turns them into the VOD
 * information text, which it then writes beside the recording. `infoText` only formats numbers, so
 * it can be tested without a movie. `make` probes the movie and closes it before touching the
 * output, then writes through a ".part" file that is renamed into place.
 */
#include "record/KVRODRecordInfoMaker.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/KVRLog.h"

std::string KVRODRecordInfoMaker::infoText(long width, long height, double durationSeconds) {
    // A negative or zero length gives 00:00:00; otherwise the fraction is dropped, so 3725.9 s
    // becomes 3725 and prints 01:02:05.
    const long seconds = durationSeconds > 0 ? static_cast<long>(std::floor(durationSeconds)) : 0;
    char buf[160];
    std::snprintf(buf, sizeof buf, "[VOD_INFO]\r\nWidth=%ld\r\nHeight=%ld\r\nVideoFPS=%d\r\nPlayTime=%02ld:%02ld:%02ld",
                  width, height, kVideoFPS, seconds / 3600, (seconds % 3600) / 60, seconds % 60);
    return buf;
}

bool KVRODRecordInfoMaker::make(const std::string& moviePath, const std::string& infoFileName) const {
    AVFormatContext* movie = nullptr;
    if (avformat_open_input(&movie, moviePath.c_str(), nullptr, nullptr) < 0) {
        KVRLog("VOD info : cannot open %s", moviePath.c_str());
        return false;
    }
    avformat_find_stream_info(movie, nullptr);
    const int video = av_find_best_stream(movie, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    long width = 0, height = 0;
    if (video >= 0) {
        width = movie->streams[video]->codecpar->width;
        height = movie->streams[video]->codecpar->height;
    }
    // The container's duration is in AV_TIME_BASE units; an unknown duration counts as zero
    // length.
    const double duration = movie->duration != AV_NOPTS_VALUE ? double(movie->duration) / AV_TIME_BASE : 0.0;
    avformat_close_input(&movie);
    if (video < 0) {
        KVRLog("VOD info : no picture in %s", moviePath.c_str());
        return false;
    }

    const std::string text = infoText(width, height, duration);
    const std::string partial = infoFileName + ".part";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
        // Closing flushes the stream, so a failed flush also shows up in this check.
        if (!out) {
            std::error_code ec;
            std::filesystem::remove(partial, ec);
            KVRLog("VOD info : cannot write %s", infoFileName.c_str());
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(partial, infoFileName, ec);
    if (ec) {
        std::filesystem::remove(partial, ec);
        KVRLog("VOD info : cannot write %s", infoFileName.c_str());
        return false;
    }
    return true;
}
