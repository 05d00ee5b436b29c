/*
 * Starts and stops one lecture recording. A start picks file names and movie settings for the
 * on-demand or the manual kind, writes a journal entry, starts the voices, then the movie and the
 * window grab from one time origin. A failure anywhere in that chain undoes the steps already
 * taken and returns false. A stop reads one end time and gives it to the voices and the movie, so
 * both end at the same moment. The ADRecorder is made on the first start and reused by later ones,
 * and the failure handler reaches it whichever of the two is set first.
 */
#include "record/KVRScreenRecorder.h"

#include <filesystem>

#include "app/KVRLog.h"
#include "record/ADRecorder.h"
#include "record/KVRAudioRecoder.h"
#include "record/KVRRecordQuality.h"
#include "record/KVRRecordingJournal.h"
#include "record/KVRScreenFrameSource.h"

KVRScreenRecorder::KVRScreenRecorder(std::shared_ptr<KVRAudioRecoder> voices,
                                     std::shared_ptr<KVRScreenFrameSource> screen, Setup setup)
    : voices_(std::move(voices)), screen_(std::move(screen)), setup_(std::move(setup)) {}

KVRScreenRecorder::~KVRScreenRecorder() {
    if (isRecording()) stopRecord();
}

bool KVRScreenRecorder::isRecording() const {
    // False before the first start, since no ADRecorder exists until then.
    return screenRecorder && screenRecorder->recordingState() == ADRecorder::Recording;
}

void KVRScreenRecorder::setFailureHandler(std::function<void(const std::string&)> handler) {
    onFailure_ = std::move(handler);
    // The handler is also kept here, so that a recorder made later by start gets it too.
    if (screenRecorder) screenRecorder->setFailureHandler(onFailure_);
}

bool KVRScreenRecorder::startOndemandRecord() { return start(true, std::string()); }

bool KVRScreenRecorder::startRecord(const std::string& path) { return start(false, path); }

bool KVRScreenRecorder::start(bool onDemand, const std::string& chosenPath) {
    // Made once and reused by every later start.
    if (!screenRecorder) {
        screenRecorder = std::make_shared<ADRecorder>(setup_.steadyClock);
        screenRecorder->setFailureHandler(onFailure_);
    }
    // Refuses a second start while recording, and refuses to start when the frame source or the
    // voice recorder is missing.
    if (isRecording() || !screen_ || !voices_) return false;
    if (setup_.tempFolder.empty()) {
        KVRLog("screen recorder : no private temporary folder; nothing is recorded");
        return false;
    }
    const auto now = setup_.wallClock();
    KVRMovieSettings settings;
    if (onDemand) {
        // An on-demand recording takes no chosen path, so chosenPath is ignored here.
        names_ = KVRRecordFileNames::onDemand(setup_.tempFolder, setup_.courseKey, setup_.userID, now);
        std::error_code ec;
        std::filesystem::create_directories(KVRRecordFileNames::mp4Folder(setup_.tempFolder), ec);
        const auto quality = KVRRecordQuality::forRQT(setup_.quality);
        settings.width = KVRRecordQuality::kWidth;
        settings.height = KVRRecordQuality::kHeight;
        settings.letterbox = true;
        settings.videoBitRate = quality.videoBitRate;
        settings.audioSampleRate = quality.audioSampleRate;
        settings.audioBitRate = quality.audioBitRatePerChannel * KVRRecordQuality::kChannels;
        // The sound begins kDropFrames frames of 20 ms into the movie; for example, 5 frames put
        // it 0.1 s in.
        settings.audioStartSeconds = KVRAudioRecoder::kDropFrames * 0.020;
    } else {
        names_ = KVRRecordFileNames::manual(setup_.tempFolder, setup_.courseKey, setup_.userID, now, chosenPath);
        const auto [width, height] = screen_->pictureSize();
        // Clearing the lowest bit rounds an odd size down to an even one: 1365 × 767 becomes 1364
        // × 766.
        settings.width = width & ~1;
        settings.height = height & ~1;
        settings.letterbox = false;
        // A manual movie uses a constant quality factor instead of the bit rate an on-demand movie
        // is given.
        settings.crf = 23;
    }
    KVRRecordingJournal::Entry note;
    note.captured = names_.captured;
    note.mp4 = names_.mp4;
    // Only an on-demand entry names the information file, and only a manual entry names the final
    // file.
    note.info = onDemand ? names_.info : std::string();
    note.final = onDemand ? std::string() : names_.final;
    note.courseKey = setup_.courseKey;
    note.userID = setup_.userID;
    note.server = setup_.server;
    note.title = setup_.title;
    note.started = now;
    note.onDemand = onDemand;
    // The old journal is released before the new one is built, so two are never held at once.
    journal_.reset();
    journal_ = std::make_unique<KVRRecordingJournal>(note);
    // The movie's sound is the running mix; a manual movie gets the WAV at the merge instead.
    voices_->setMixedAudioSink(onDemand ? screenRecorder : nullptr);
    const bool voicesStarted = voices_->startRecord();
    if (!voicesStarted) KVRLog("screen recorder : the voices are not recorded");
    // The picture counts from the voices' start, or from now when there are none.
    const auto origin = voicesStarted ? voices_->startTime() : setup_.steadyClock();
    std::string error;
    // On failure, startRecording fills `error`, which is logged below.
    bool started = screenRecorder->startRecording(names_.captured, settings, origin, error);
    if (started) {
        // The grab callback holds only a weak pointer: it does not keep the movie alive, and
        // frames that arrive after the movie is gone are dropped.
        std::weak_ptr<ADRecorder> movie = screenRecorder;
        started = screen_->start(settings.fps, [movie](KVRScreenFrame frame) {
            if (auto m = movie.lock()) m->putFrame(std::move(frame));
        });
        if (!started) {
            KVRLog("screen recorder : the window cannot be grabbed");
            // The movie that has just started is stopped again, so no capture is left open without
            // pictures.
            screenRecorder->stopRecording();
        }
    } else {
        KVRLog("screen recorder : cannot record into %s: %s", names_.captured.c_str(), error.c_str());
    }
    // Undoes the start: the journal entry is dropped, the capture is reported as finished to the
    // journal, and the voices are stopped, mixed into the audio file and reset.
    if (!started) {
        journal_.reset();
        KVRRecordingJournal::finished(names_.captured);
        voices_->stopRecord();
        voices_->mixWavFiles(names_.audio);
        voices_->resetBuffer();
        // A failed manual start clears the flag. A failed on-demand start leaves the flag as it
        // was.
        if (!onDemand) _isNeedMP4Convert = false;
        return false;
    }
    if (onDemand) _isNeedMP4Convert = true;
    KVRLog("screen recorder : recording %s (%dx%d)", names_.captured.c_str(), settings.width, settings.height);
    return true;
}

void KVRScreenRecorder::stopRecord() {
    // Does nothing when not recording, so calling it a second time changes nothing.
    if (!isRecording()) return;
    // The picture ends at the stop, however long the voices take to be written out.
    const auto end = setup_.steadyClock();
    // The grab stops first, so no frame reaches the movie after the end time.
    screen_->stop();
    // Voices first: stopping them brings the mix, and so the movie's sound, to its end.
    voices_->stopRecord(end);
    // The duration is read and logged even when the movie reports it is incomplete.
    if (!screenRecorder->stopRecording(end))
        KVRLog("screen recorder : the movie %s is incomplete", names_.captured.c_str());
    recordTime_ = screenRecorder->recordedDuration();
    KVRLog("screen recorder : %.1f s in %s; sound %s; final %s; MP4 %s", recordTime_, names_.captured.c_str(),
           names_.audio.c_str(), names_.final.c_str(), names_.mp4.empty() ? "-" : names_.mp4.c_str());
}
