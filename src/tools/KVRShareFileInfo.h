#pragma once
// A row of the room's shared folder: "notes.pdf.u7" is notes.pdf of u7.
#include "tools/KVRListedFileInfo.h"

using KVRShareFileInfo = KVRListedFileInfo<'.'>;
