#pragma once
// The paint items of the content the board shows, one per drawing in the manager's list and in its
// order, with a spatial index over their bounds. It follows the store as records are applied and keeps
// what each change means for the painted layer until the layer takes it: drawings appended on top, and
// page areas to repaint (the union of an item's old and new bounds, or only a stroke's new piece).
// Main thread only.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "board/KVRBoardSpatialIndex.h"
#include "board/KVRDrawObjectRenderer.h"
#include "board/KVRDrawStoreListener.h"

class KVRDrawObjectManager;

class KVRBoardPaintList : public KVRDrawStoreListener {
public:
    using Items = KVRDrawObjectRenderer::Items;

    KVRBoardPaintList(std::shared_ptr<KVRDrawObjectManager> manager, const KVRDrawObjectRenderer& renderer);
    ~KVRBoardPaintList() override;
    KVRBoardPaintList(const KVRBoardPaintList&) = delete;
    KVRBoardPaintList& operator=(const KVRBoardPaintList&) = delete;

    // Follows this content from now on; `extent` is its drawing area in page coordinates.
    void show(const std::string& contentName, KVRDrawRect extent);
    const std::string& contentName() const { return content_; }
    // Makes every item again (pictures loaded, a new page): the whole layer repaints.
    void rebuild();
    // Makes the pasted pictures' items again, once their images have loaded.
    void refreshPictures();

    const Items& items() const;
    // The items that may paint into a page area, oldest first.
    Items itemsIn(const KVRDrawRect& area) const;
    // The same for several areas, each item once, and only those older than position `before`.
    Items itemsIn(std::span<const KVRDrawRect> areas, size_t before = SIZE_MAX) const;

    struct Changes {
        bool all = false;                  // repaint everything
        std::vector<size_t> appended;      // painted on top, in this order
        std::vector<KVRDrawRect> repaint;  // page areas to paint again from the page up
        bool empty() const { return !all && appended.empty() && repaint.empty(); }
    };
    Changes takeChanges();

    // KVRDrawStoreListener.
    void drawStoreChanged(const KVRDrawStoreChange& change) override;

private:
    void ensureBuilt() const;
    void remake(size_t position, size_t firstNewPoint, bool extended);
    void damage(const std::optional<KVRDrawRect>& area);

    std::shared_ptr<KVRDrawObjectManager> manager_;
    const KVRDrawObjectRenderer& renderer_;
    KVRDrawStoreSubscription subscription_;
    std::string content_;
    KVRDrawRect extent_{0, 0, 1, 1};
    mutable bool built_ = false;
    mutable Items items_;
    mutable KVRBoardSpatialIndex index_;
    Changes changes_;
};
