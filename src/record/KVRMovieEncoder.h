#pragma once
// Encodes the lecture recording as it runs: pictures to H.264 at a constant frame rate and the voice
// mix to AAC, into a fragmented QuickTime movie. Each fragment reaches the disk when it is complete,
// so a movie cut off by a crash still plays up to its last fragment. Used by one thread at a time.
#include <cstdint>
#include <memory>
#include <vector>
#include <span>
#include <string>

#include "record/KVRScreenFrameSource.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVStream;
struct AVAudioFifo;
struct SwsContext;
struct SwrContext;

struct KVRMovieSettings {
    int width = 1280;  // even
    int height = 720;  // even
    int fps = 30;
    bool letterbox = true;     // fit the picture inside, black bars; otherwise stretch
    int64_t videoBitRate = 0;  // average bit/s; 0: constant quality `crf`
    int crf = 23;
    int audioSampleRate = 0;       // 0: no sound
    int64_t audioBitRate = 0;      // all channels
    double audioStartSeconds = 0;  // the time in the movie of the first mixed sample
};

class KVRMovieEncoder {
public:
    static constexpr int kMixRate = 8000;

    KVRMovieEncoder() = default;
    ~KVRMovieEncoder();
    KVRMovieEncoder(const KVRMovieEncoder&) = delete;
    KVRMovieEncoder& operator=(const KVRMovieEncoder&) = delete;

    // Creates the file and opens the encoders; false, with `error`, when any of it fails.
    bool open(const std::string& path, const KVRMovieSettings& settings, std::string& error);
    // Encodes a picture for frame slot `slot` (slot / fps seconds into the movie).
    bool writePicture(const KVRScreenFrame& frame, int64_t slot);
    // Appends mixed voice samples (8000 Hz, mono) after the ones given before.
    bool writeAudio(std::span<const int16_t> samples);
    // Flushes both encoders and finishes the file.
    bool close();
    bool isOpen() const { return out_ != nullptr; }
    const std::string& lastError() const { return error_; }

private:
    bool encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame);
    bool encodeAudioFifo(bool flush);
    void release();

    KVRMovieSettings settings_;
    std::string error_;
    AVFormatContext* out_ = nullptr;
    AVCodecContext* video_ = nullptr;
    AVCodecContext* audio_ = nullptr;
    AVStream* videoStream_ = nullptr;
    AVStream* audioStream_ = nullptr;
    AVFrame* picture_ = nullptr;
    AVFrame* sound_ = nullptr;
    SwsContext* sws_ = nullptr;
    SwrContext* swr_ = nullptr;
    AVAudioFifo* fifo_ = nullptr;
    // The pixels now in `picture_`: a repeated picture is encoded again without converting it again.
    std::shared_ptr<const std::vector<uint8_t>> converted_;
    int64_t audioPts_ = 0;  // in output samples
    bool failed_ = false;
};
