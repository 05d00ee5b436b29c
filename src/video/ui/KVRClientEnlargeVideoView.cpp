/*
 * A widget that shows one user's pictures in a child KVRImageViewer covering it. start registers
 * the view with the dispatcher for that user and shows it, stop drops the registration and hides
 * it, and enlargeVideo toggles between the two. Pictures that arrive while it is not running are
 * ignored. A right click passes the shown user's id and the click's window position to the
 * dispatcher.
 */
#include "video/ui/KVRClientEnlargeVideoView.h"

#include <QContextMenuEvent>

#include "conference/KVRConferenceEventHandler.h"
#include "video/ui/KVRImageViewer.h"

KVRClientEnlargeVideoView::KVRClientEnlargeVideoView(std::shared_ptr<KVRConferenceEventHandler> dispatcher,
                                                     bool seminar, QWidget* parent)
    : QWidget(parent), dispatcher_(std::move(dispatcher)), seminar_(seminar), viewer_(new KVRImageViewer(this)) {
    viewer_->setObjectName(QStringLiteral("enlargeImageViewer"));
    // Right clicks reach this view, which opens the user's menu.
    viewer_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Stays hidden until start.
    hide();
}

// The wall stops feeding this view when its registration goes, with the view at the latest.
KVRClientEnlargeVideoView::~KVRClientEnlargeVideoView() = default;

void KVRClientEnlargeVideoView::start(const std::string& userID, const std::string& alias) {
    // The old registration is dropped before the new user is registered, so only one is held at a
    // time.
    registration_.reset();
    userID_ = userID;
    alias_ = alias;
    running_ = true;
    viewer_->resetImage();
    if (dispatcher_) registration_ = dispatcher_->holdEnlargeVideoView(userID_, this);
    show();
    raise();
}

void KVRClientEnlargeVideoView::stop() {
    registration_.reset();
    running_ = false;
    viewer_->resetImage();
    hide();
}

bool KVRClientEnlargeVideoView::isRunning(const std::string& userID) const {
    // In the seminar layout, or for an empty id, only whether it runs matters.
    if (seminar_ || userID.empty()) return running_;
    return running_ && userID == userID_;
}

void KVRClientEnlargeVideoView::enlargeVideo(const std::optional<std::string>& userID,
                                             const std::optional<std::string>& alias) {
    const std::string user = userID.value_or("");
    // For example, toggling the user already shown stops the view, and toggling another user
    // switches to them through start. In the seminar layout, any toggle while running stops it.
    if (user.empty() || isRunning(user)) {
        stop();
        return;
    }
    // Without an alias, the user id is used in its place.
    start(user, alias.value_or(user));
}

void KVRClientEnlargeVideoView::showImage(const KVRVideoImage& picture) {
    if (!running_ || picture.isNull()) return;
    // The bytes are read as 24-bit RGB rows that are bytesPerRow bytes apart.
    viewer_->showImage(QImage(picture.data, picture.width, picture.height, picture.bytesPerRow, QImage::Format_RGB888));
}

// Keeps the viewer covering the whole view.
void KVRClientEnlargeVideoView::resizeEvent(QResizeEvent*) { viewer_->setGeometry(rect()); }

void KVRClientEnlargeVideoView::contextMenuEvent(QContextMenuEvent* event) {
    // Accepted even when nothing is shown, so the event does not go on to the parent widgets.
    event->accept();
    if (!running_ || !dispatcher_) return;
    const QPoint inWindow = mapTo(window(), event->pos());
    dispatcher_->showUserMenu(userID_, KVRPoint{double(inWindow.x()), double(inWindow.y())});
}
