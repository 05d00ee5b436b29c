#pragma once
// A row of the document library: "report_final_u7" is report_final of u7.
#include "tools/KVRListedFileInfo.h"

using KVRServerFileInfo = KVRListedFileInfo<'_'>;
