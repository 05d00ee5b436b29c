#pragma once
// The small text file that goes with an on-demand recording to the file server: the movie's picture
// size, frame rate and length, in the form the video-on-demand service reads.
#include <string>

class KVRODRecordInfoMaker {
public:
    static constexpr int kVideoFPS = 30;

    // Lines joined by CR LF, none after the last; the length in whole seconds.
    static std::string infoText(long width, long height, double durationSeconds);
    // Reads the movie's first picture stream and length and writes the file whole or not at all.
    // False when the movie cannot be read or the file cannot be written.
    bool make(const std::string& moviePath, const std::string& infoFileName) const;
};
