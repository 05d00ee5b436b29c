/*
 * Builds the bot's board report as a JSON object keyed by content name, each value an array
 * describing that content's drawings in the order the manager stores them.
 */
#include "board/KVRBoardReport.h"

#include "board/KVRDrawObjectManager.h"

namespace KVRBoardReport {

kvr::ReportJson report(const KVRDrawObjectManager& manager) {
    kvr::ReportJson out = kvr::ReportJson::object();
    for (const auto& [content, list] : manager.pageDrawInfoList()) {
        kvr::ReportJson objects = kvr::ReportJson::array();
        for (const auto& o : list) {
            // An object that is not a KVRDrawObjectBase reports an empty owner, and one that is
            // not a stroke reports zero points.
            const auto* typed = o->object<KVRDrawObjectBase>();
            const auto* stroke = o->object<KVRDrawObjectStroke>();
            // A drawing without a bounding box still gets an entry, with an all-zero box, so each
            // stored drawing keeps its place in the array.
            const KVRDrawRect box = o->boundingBox().value_or(KVRDrawRect{});
            objects.push_back({{"mode", o->drawMode()},
                               {"owner", typed ? typed->ownerID() : std::string()},
                               {"index", o->objectIdx()},
                               {"shown", o->isShowObject()},
                               {"bbox", {box.x, box.y, box.width, box.height}},
                               {"points", stroke ? stroke->strokeData().size() : 0}});
        }
        out[content] = std::move(objects);
    }
    return out;
}

}  // namespace KVRBoardReport
