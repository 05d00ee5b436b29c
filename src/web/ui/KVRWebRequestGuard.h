#pragma once
// Every request an embedded page makes passes here first (pages, frames, pictures, scripts, forms,
// redirects): what the target policy refuses is blocked and logged once per target.
#include <QObject>
#include <QWebEngineUrlRequestInterceptor>
#include <memory>
#include <set>
#include <string>

#include "web/KVRWebTargetPolicy.h"

class KVRWebRequestGuard : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    // `label` names the web view in the log.
    KVRWebRequestGuard(KVRWebTargetPolicy policy, std::string label, QObject* parent = nullptr);

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

    uint64_t refusedRequests() const { return refused_; }

private:
    KVRWebTargetPolicy policy_;
    std::string label_;
    uint64_t refused_ = 0;
    std::set<std::string> logged_;  // targets already logged, bounded
};
