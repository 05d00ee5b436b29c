/*
 * Installed as a profile's URL request interceptor: it asks the target policy about each request,
 * blocks refused ones and counts them. Each scheme, host and port is logged at most once, and at
 * most 64 targets are logged in all.
 */
#include "web/ui/KVRWebRequestGuard.h"

#include <QUrl>

#include "app/KVRLog.h"

namespace {
// A page may ask for thousands of addresses; past this many the log says nothing new.
constexpr size_t kMaxLoggedTargets = 64;
}  // namespace

KVRWebRequestGuard::KVRWebRequestGuard(KVRWebTargetPolicy policy, std::string label, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent), policy_(std::move(policy)), label_(std::move(label)) {}

void KVRWebRequestGuard::interceptRequest(QWebEngineUrlRequestInfo& info) {
    const QUrl url = info.requestUrl();
    const QString scheme = url.scheme().toLower();
    // A URL without a port takes the scheme default. Other schemes get 80, but refusal rejects
    // them on the scheme anyway.
    const int port = url.port(scheme == QLatin1String("https") ? 443 : 80);
    const auto why = policy_.refusal(scheme.toStdString(), url.host().toStdString(), port);
    if (!why) return;
    info.block(true);
    ++refused_;
    const std::string target = scheme.toStdString() + "://" + url.host().toStdString() + ":" + std::to_string(port);
    // The counter grows for every block. The log is keyed by target, not by full URL, and stops
    // recording after kMaxLoggedTargets; the URL itself is cut to 200 characters.
    if (logged_.size() >= kMaxLoggedTargets || !logged_.insert(target).second) return;
    KVRLog("%s: request to %.200s refused: %s", label_.c_str(), url.toString().toStdString().c_str(), why->c_str());
}
