/*
 * Parses --draw texts into draw actions and runs them on the current content through the draw
 * object manager, as a board user's input would. Shapes, texts, images and marks each go through
 * one put call. Strokes are fed point by point through the stroke collector, which hands them to
 * the manager in pieces. Color and width change only the drawing tool. Bulk drawing spreads
 * generated drawings over timer ticks on the loop that schedule stored, so schedule must come
 * before any bulk action; remote doc packets go into the same manager that report reads back.
 */
#include "KVRBotBoard.h"
#include "KVRBotSchedule.h"

#include <cmath>
#include <cstdlib>
#include <map>

#include "board/KVRBoardReport.h"
#include "board/KVRDocPacketRouting.h"
#include "board/KVRDrawMode.h"
#include "board/KVRDrawObjectManager.h"
#include "board/KVRDrawingTool.h"
#include "conference/KVRConferenceEventHandler.h"

namespace {
// Tells parse how to read each kind's arguments; mode 0 marks kinds that only change tool settings
// or start a bulk run.
struct KindSpec {
    int64_t mode;    // the draw mode it sends (0: none)
    size_t numbers;  // numeric arguments before the text, if any
    bool hasText;    // a trailing text argument (may hold commas)
};

// Both parse and run use this table: parse refuses any kind not listed, so the lookup with at() in
// run always finds the kind.
const std::map<std::string, KindSpec>& kinds() {
    static const std::map<std::string, KindSpec> table = {
        {"line", {DrawModeLine, 4, false}},
        {"rect", {DrawModeRect, 4, false}},
        {"rectfill", {DrawModeRectFill, 4, false}},
        {"ellipse", {DrawModeCircle, 4, false}},
        {"ellipsefill", {DrawModeCircleFill, 4, false}},
        {"eraserrect", {DrawModeEraserRect, 4, false}},
        {"pen", {DrawModePen, 3, false}},
        {"highlighter", {DrawModeHighlightPen, 3, false}},
        {"eraser", {DrawModeEraserPen, 3, false}},
        {"text", {DrawModeText, 2, true}},
        {"image", {DrawModeImage, 2, true}},
        {"mark", {DrawModeMark, 2, false}},
        {"undo", {DrawModeAction, 0, false}},
        {"redo", {DrawModeAction, 0, false}},
        {"move", {DrawModeMove, 4, false}},
        {"remove", {DrawModeRemove, 2, false}},
        {"clearall", {DrawModeClearAll, 0, false}},
        {"color", {0, 0, true}},
        {"width", {0, 1, false}},
        {"bulk", {0, 1, false}},
    };
    return table;
}

// Accepts only text that strtod reads to its very end, finite and at most 1e6 in magnitude:
// "12abc", "", "inf" and "2e7" all give nothing.
std::optional<double> number(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(v) || std::fabs(v) > 1e6) return std::nullopt;
    return v;
}

// Points of a stroke: a fixed zigzag to the right from (x, y).
KVRPoint zigzag(double x, double y, int i) { return {x + 5.0 * i, y + (i % 2 ? 10.0 : 0.0)}; }
}  // namespace

std::optional<KVRBotDrawAction> KVRBotDrawAction::parse(const std::string& text, std::string& error) {
    KVRBotDrawAction a;
    const auto bad = [&](const std::string& why) {
        error = "--draw " + why + ", got \"" + text + "\"";
        return std::nullopt;
    };
    // Example: "2.5:rect:10,10,50,50" gives at 2500 ms, kind "rect" and args "10,10,50,50".
    // Without a colon, at stays empty and the text is refused.
    const auto colon = text.find(':');
    auto at = colon == std::string::npos ? std::nullopt : number(text.substr(0, colon));
    if (!at || *at < 0) return bad("needs AT_SECONDS:KIND[:ARGS]");
    a.at = std::chrono::milliseconds(std::llround(*at * 1000));
    const std::string rest = text.substr(colon + 1);
    const auto colon2 = rest.find(':');
    a.kind = rest.substr(0, colon2);
    const std::string args = colon2 == std::string::npos ? std::string() : rest.substr(colon2 + 1);
    auto found = kinds().find(a.kind);
    if (found == kinds().end()) return bad("knows no kind \"" + a.kind + "\"");
    const size_t wanted = found->second.numbers;
    const bool hasText = found->second.hasText;
    std::string remaining = args;
    // Each pass reads up to the next comma. For "pen:10,20,5", three numbers are wanted: 10, 20,
    // then 5 with no comma left. A number cut short fails. For a kind with text, whatever follows
    // the last number's comma is the text, so "text:10,20,a,b" gives the text "a,b".
    for (size_t i = 0; i < wanted; ++i) {
        const auto comma = remaining.find(',');
        auto v = number(remaining.substr(0, comma));
        if (!v) return bad("needs " + std::to_string(wanted) + " numbers for " + a.kind);
        a.numbers.push_back(*v);
        if (comma == std::string::npos) {
            remaining.clear();
            if (i + 1 < wanted) return bad("needs " + std::to_string(wanted) + " numbers for " + a.kind);
        } else {
            remaining = remaining.substr(comma + 1);
        }
    }
    if (hasText) {
        a.text = remaining;
        if (a.text.empty()) return bad("needs a text for " + a.kind);
        if (a.kind == "color" &&
            (a.text.size() != 6 || a.text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos))
            return bad("needs RRGGBB");
    } else if (!remaining.empty()) {
        return bad("has too many arguments for " + a.kind);
    }
    // For strokes, the third number is the point count; the loop above has already made sure that
    // three numbers exist.
    if ((a.kind == "pen" || a.kind == "highlighter" || a.kind == "eraser") &&
        (a.numbers[2] < 1 || a.numbers[2] > 10000))
        return bad("needs 1 to 10000 points");
    if (a.kind == "width" && (a.numbers[0] < 1 || a.numbers[0] > 7)) return bad("needs a width from 1 to 7");
    // The count must be whole: "bulk:2.5" is refused, as is 0.
    if (a.kind == "bulk" &&
        (a.numbers[0] < 1 || a.numbers[0] > KVRBotBoard::kBulkMost || a.numbers[0] != std::floor(a.numbers[0])))
        return bad("needs a whole number of drawings from 1 to " + std::to_string(KVRBotBoard::kBulkMost));
    return a;
}

std::string KVRBotDrawAction::describe() const {
    std::string out = "draw " + kind;
    std::string args;
    for (double v : numbers) {
        // to_string gives six decimals, and trailing zeros and a bare point are then cut: 10.5
        // prints "10.5", and 10 and 0 print "10" and "0".
        std::string n = std::to_string(v);
        n.erase(n.find_last_not_of('0') + 1);
        if (!n.empty() && n.back() == '.') n.pop_back();
        args += (args.empty() ? "" : ",") + n;
    }
    if (!text.empty()) args += (args.empty() ? "" : ",") + text;
    return args.empty() ? out : out + " " + args;
}

KVRBotBoard::KVRBotBoard(std::shared_ptr<KVRConferenceEventHandler> dispatcher, std::shared_ptr<KVRDrawingTool> tool,
                         std::shared_ptr<KVRDrawObjectManager> manager, std::function<bool()> mayDraw,
                         KVRWallClock clock, Line line)
    : dispatcher_(std::move(dispatcher)), tool_(std::move(tool)), manager_(std::move(manager)),
      mayDraw_(std::move(mayDraw)), collector_(std::move(clock)), line_(std::move(line)) {
    // Actions run before any page is shown still draw on this fixed whiteboard page.
    manager_->setCurrentDocFileName(kContent);
    // Registers as the board container, so received doc packets reach drawByRemote.
    if (dispatcher_) registration_ = dispatcher_->hold(&KVRConferenceEventHandler::setDelegateBoardContainerView, this);
}

KVRBotBoard::~KVRBotBoard() {
    *alive_ = false;
    if (loop_ && bulkLeft_ > 0) loop_->cancelTimer(bulkTimer_);
}

void KVRBotBoard::schedule(KVRRunLoop& loop, const std::vector<KVRBotDrawAction>& actions) {
    // startBulk needs this loop, so a bulk action run without schedule fails with "no run loop".
    loop_ = &loop;
    kvrScheduleBotActions<KVRBotDrawAction>(
        loop, actions, alive_, [this](const KVRBotDrawAction& a, std::string& why) { return run(a, why); }, line_,
        tally_);
}

bool KVRBotBoard::run(const KVRBotDrawAction& a, std::string& why) {
    const auto& n = a.numbers;
    // Color and width come before the permission check, so they succeed without the right to draw.
    // For example, "ff8000" gives red 1.0, green 128/255 ≈ 0.502 and blue 0.
    if (a.kind == "color") {
        const long rgb = std::strtol(a.text.c_str(), nullptr, 16);
        tool_->setPenColor({((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, 1});
        return true;
    }
    if (a.kind == "width") {
        tool_->setLineWidth(static_cast<int64_t>(n[0]));
        return true;
    }
    // As the board's mouse handlers: nothing is drawn without the right to draw.
    if (!mayDraw_ || !mayDraw_()) {
        why = "no drawing permission";
        return false;
    }
    auto& m = *manager_;
    // The shown content: the board contents make it current when a page is shown.
    const std::string content = m.currntDocFileName();
    // Permission is checked only when the bulk run starts; its later ticks draw without asking
    // again.
    if (a.kind == "bulk") return startBulk(static_cast<int>(n[0]), why);
    const int64_t mode = kinds().at(a.kind).mode;
    // The count taken before drawing shows whether the manager stored anything.
    const size_t before = m.getObjectCount(content);
    if (KVRDrawModes::isShape(mode)) {
        if (mode == DrawModeLine)
            m.putLineData(mode, content, {n[0], n[1], n[2], n[3]});
        else
            m.putRectData(mode, content, {n[0], n[1], n[2], n[3]});
    } else if (KVRDrawModes::isStroke(mode)) {
        // A stroke starts at its first point, and n[2]−1 more points follow, alternating between y
        // and y+10 while moving 5 to the right each time. Full pieces go out as they fill, and end
        // flushes the rest as the final piece, flagged true.
        const int64_t index = collector_.begin(zigzag(n[0], n[1], 0));
        for (int i = 1; i < static_cast<int>(n[2]); ++i)
            if (auto piece = collector_.add(zigzag(n[0], n[1], i)))
                m.putPenData(mode, content, piece->points, index, false);
        if (auto last = collector_.end()) m.putPenData(mode, content, last->points, index, true);
    } else if (a.kind == "text") {
        const auto& c = tool_->getPenColor();
        m.putTextData(mode, content, {n[0], n[1], n[0] + 200, n[1] + 30}, "Arial", 12, c, a.text);
    } else if (a.kind == "image") {
        m.putCaptureImageData(mode, content, {n[0], n[1]}, a.text);
    } else if (a.kind == "mark") {
        m.putMarkData(mode, content, {n[0], n[1]});
    } else if (a.kind == "undo" || a.kind == "redo") {
        if (a.kind == "undo")
            m.undo();
        else
            m.redo();
        return true;
    } else if (a.kind == "move" || a.kind == "remove") {
        // Move and remove act on what a zero-size hit test at (n[0], n[1]) finds; when it finds
        // nothing, they fail.
        if (m.hitTestEx({n[0], n[1]}, {0, 0}).isEmpty()) {
            why = "nothing to select there";
            return false;
        }
        if (a.kind == "move")
            m.move(n[2], n[3]);
        else
            m.removeEx();
    } else if (a.kind == "clearall") {
        // Clearing removes objects, so it succeeds without the count check below.
        m.putClearAllData(DrawModeClearAll, content);
        return true;
    }
    // Move and remove add nothing, so they skip this check; every other drawing kind fails unless
    // the count grew.
    if (m.getObjectCount(content) <= before && a.kind != "move" && a.kind != "remove") {
        why = "the record stored nothing";
        return false;
    }
    return true;
}

bool KVRBotBoard::startBulk(int count, std::string& why) {
    if (!loop_) {
        why = "no run loop";
        return false;
    }
    // Only one bulk run may go at a time.
    if (bulkLeft_ > 0) {
        why = "a bulk drawing is under way";
        return false;
    }
    bulkLeft_ = bulkCount_ = count;
    // The content is taken once, so every item lands on the same page even if the shown page
    // changes during the run.
    bulkContent_ = manager_->currntDocFileName();
    // A slice per tick: a burst of thousands of datagrams would overrun the relay's and the receivers'
    // socket buffers, and UDP loses what does not fit.
    std::weak_ptr<bool> alive = alive_;
    // Each 10 ms tick draws up to 20 items, so 1000 drawings take 50 ticks, about half a second.
    // After the last item, the timer cancels itself and reports the object count.
    bulkTimer_ = loop_->startTimer(kBulkInterval, true, [this, alive] {
        if (auto on = alive.lock(); !on || !*on) return;
        // Item indices count up from 0 as bulkLeft_ falls, and each index fixes its own place and
        // kind.
        for (int i = 0; i < kBulkSlice && bulkLeft_ > 0; ++i, --bulkLeft_) drawBulkItem(bulkCount_ - bulkLeft_);
        if (bulkLeft_ > 0) return;
        loop_->cancelTimer(bulkTimer_);
        line_("kelvara-bot: bulk drawing of " + std::to_string(bulkCount_) + " done, " +
              std::to_string(manager_->getObjectCount(bulkContent_)) + " objects on " + bulkContent_);
    });
    return true;
}

void KVRBotBoard::drawBulkItem(int i) {
    // The same page for every run: a fixed sequence of places spread over a whiteboard page, and a mix
    // of kinds as a lecture's board has them (mostly pen strokes).
    uint32_t seed = static_cast<uint32_t>(i) * 2654435761u + 12345u;
    auto next = [&seed](int bound) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<double>((seed >> 8) % static_cast<uint32_t>(bound));
    };
    const double x = 20 + next(700), y = 20 + next(1040);
    auto& m = *manager_;
    // Of every ten items, one is a rectangle, one a filled ellipse, one a text, one a highlighter
    // stroke and six are pen strokes.
    switch (i % 10) {
        case 0: m.putRectData(DrawModeRect, bulkContent_, {x, y, x + 60, y + 40}); break;
        case 1: m.putRectData(DrawModeCircleFill, bulkContent_, {x, y, x + 40, y + 30}); break;
        case 2:
            m.putTextData(DrawModeText, bulkContent_, {x, y, x + 120, y + 24}, "Arial", 12, tool_->getPenColor(),
                          "note " + std::to_string(i));
            break;
        default: {
            const int64_t mode = i % 10 == 3 ? DrawModeHighlightPen : DrawModePen;
            // Fewer points than a piece holds: each stroke is one record, so a page fills at the relay's
            // pace without each frame repainting the areas of strokes still growing all over it.
            const int points = 4 + static_cast<int>(next(KVRStrokeCollector::kPiecePoints - 4));
            KVRPoint p{x, y};
            const int64_t index = collector_.begin(p);
            for (int k = 1; k < points; ++k) {
                // next(9) gives 0..8, so each step moves x by −2..6 and y by −4..4, and strokes
                // drift to the right.
                p = {p.x + next(9) - 2, p.y + next(9) - 4};
                if (auto piece = collector_.add(p)) m.putPenData(mode, bulkContent_, piece->points, index, false);
            }
            if (auto last = collector_.end()) m.putPenData(mode, bulkContent_, last->points, index, true);
        }
    }
}

void KVRBotBoard::drawByRemote(std::span<const uint8_t> docPacket) {
    // A scroll position has no board to move here.
    (void)KVRDocPacketRouting::drawByRemote(*manager_, docPacket);
}

// The report reads every content's drawings back from the manager, including those received from
// others.
kvr::ReportJson KVRBotBoard::report() const { return KVRBoardReport::report(*manager_); }
