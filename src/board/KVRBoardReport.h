#pragma once
// The board as the bot's final report shows it: per content name, every stored object in list order with
// its mode, owner, index, shown flag, bounding box in page coordinates (before any widening for hit
// tests) and point count (end markers included). Two clients that saw the same records print the same.
#include "app/KVRReportJson.h"

class KVRDrawObjectManager;

namespace KVRBoardReport {
kvr::ReportJson report(const KVRDrawObjectManager& manager);
}
