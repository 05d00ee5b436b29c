#pragma once
// The shared web area's logic without its widgets: which addresses are opened, which loaded pages are
// announced, which scroll positions go out, and the replay of received ones. The owner announces each
// newly loaded page once; everyone else shows it and sends nothing. Permission is asked at the moment
// of sending, so it follows the live room state.
#include <functional>
#include <memory>
#include <string>

#include "web/KVRWebScrollQueue.h"

class KVRWebShareController {
public:
    struct Calls {
        std::function<bool()> permission;                  // true for the room's owner
        std::function<bool(const std::string&)> announce;  // the page announcement to the other clients
        std::function<void(int x, int y)> sendScroll;      // a scroll position over the relay
    };
    // The page's side, main thread.
    struct Page {
        std::function<void(const std::string&)> open;     // load an address
        std::function<void(const std::string&)> showURL;  // the address field
        std::function<void(int x, int y)> scrollTo;
    };

    KVRWebShareController(std::shared_ptr<KVRRunLoop> runLoop, Calls calls, Page page);

    // Starts the replay of received positions; `sharedAddress` is the room's shared page, if any.
    void startConference(const std::string& sharedAddress);

    // An address to open, received or from the room's contents; refused ones are logged and dropped.
    bool goURL(const std::string& address);
    // The address field's text.
    bool sendInputUrl(const std::string& text);
    // The page finished loading at `address`.
    void pageLoaded(const std::string& address);
    // The local page scrolled.
    void pageScrolled(int x, int y);
    // Any thread.
    void scrollToByRemote(int x, int y);

    bool hasPermission() const { return calls_.permission && calls_.permission(); }
    const std::string& lastSendUrl() const { return lastSendUrl_; }
    const KVRWebScrollQueue& scrollQueue() const { return queue_; }

private:
    Calls calls_;
    Page page_;
    std::string lastSendUrl_;
    KVRWebScrollQueue queue_;
};
