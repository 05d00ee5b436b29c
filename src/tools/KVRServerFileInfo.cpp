/*
 * Builds library rows: `fromRecord` parses a listing record of at least four fields (folder flag,
 * stored name, size, date) and splits the checked stored name at its last '_' into name and owner,
 * refusing what does not fit, while `prevFolder` makes the ".." row.
 */
#include "tools/KVRServerFileInfo.h"

#include "tools/KVRServerPath.h"

KVRParseResult<KVRServerFileInfo> KVRServerFileInfo::fromRecord(const KVRFileList::Record& fields) {
    using R = KVRParseResult<KVRServerFileInfo>;
    if (fields.size() < 4) return R::refused("record has " + std::to_string(fields.size()) + " fields, not 4");
    auto name = KVRServerPath::checkName(fields[1]);
    if (!name) return R::refused(name.reason());
    // The last '_' splits the name: "report_final_u7" gives "report_final" and "u7". A name that
    // has no '_', starts with '_' or ends with '_' lacks a name or an owner and is refused.
    const size_t cut = name->rfind('_');
    if (cut == std::string::npos || cut == 0 || cut + 1 == name->size())
        return R::refused("stored name \"" + name->substr(0, 200) + "\" has no owner");
    auto size = KVRFileList::size(fields[2]);
    if (!size) return R::refused(size.reason());
    KVRServerFileInfo info;
    info._isFolder = fields[0] == "1";
    info._filename = name->substr(0, cut);
    info._fileOwnerID = name->substr(cut + 1);
    info._filesize = *size;
    info._fileDate = fields[3];
    info._isValid = true;
    return info;
}

KVRServerFileInfo KVRServerFileInfo::prevFolder() {
    KVRServerFileInfo info;
    info._isPrevFolder = true;
    info._isFolder = true;
    info._filename = "..";
    info._isValid = true;
    return info;
}
