#pragma once
// The lecture recording of the desktop client: grabs the main window, saves through the merge window,
// asks for a manual recording's path with the save panel, and answers the dispatcher's record requests.
// Recordings in progress live in the user's data folder, so neither a crash nor a reboot loses them; once
// the room has started, what a killed client left is offered to the user.
#include <QTimer>
#include <memory>

#include "app/KVRClientPlatform.h"
#include "room/KVRDelegateRegistration.h"
#include "room/KVRRoomObjects.h"

class KVRMainWindow;
class KVRLectureRecording;
class KVRFileMergeWindow;
class KVRWindowGrabSource;
class KVRWindowStack;
class KVRRecordUpload;
class KVRRecordingRecovery;

class KVRDesktopRecording {
public:
    // `windows` orders and places the application's windows for the recording's picture.
    KVRDesktopRecording(const KVRRoomObjects& room, const KVRClientPlatform& devices, KVRMainWindow* window,
                        std::shared_ptr<const KVRWindowStack> windows);
    // A merge still running gets its time; the files of one that does not end are kept and logged.
    ~KVRDesktopRecording();

private:
    std::shared_ptr<KVRConferenceEventHandler> dispatcher_;
    std::unique_ptr<KVRFileMergeWindow> mergeWindow_;
    std::shared_ptr<KVRWindowGrabSource> screen_;
    std::unique_ptr<KVRRecordUpload> upload_;
    std::unique_ptr<KVRLectureRecording> recording_;
    KVRDelegateRegistration uploadsRegistration_;
    KVRDelegateRegistration recorderRegistration_;
    // Asks about a killed client's recording once the room has started; goes before the upload it uses.
    std::unique_ptr<KVRRecordingRecovery> recovery_;
    std::unique_ptr<QTimer> roomStartWatch_;
};
