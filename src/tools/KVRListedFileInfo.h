#pragma once
// One row of a folder list: folder flag, stored name, size, date. The stored name is the file's name and
// its owner's ID joined by `Separator`, split at the last one; the name must be a plain name, as it may
// become a local file name. The shared folder joins with '.', the library with '_'.
#include <cstdint>
#include <string>

#include "app/KVRParseResult.h"
#include "tools/KVRFileList.h"
#include "tools/KVRServerPath.h"

template <char Separator>
class KVRListedFileInfo {
public:
    static KVRParseResult<KVRListedFileInfo> fromRecord(const KVRFileList::Record& fields) {
        using R = KVRParseResult<KVRListedFileInfo>;
        if (fields.size() < 4) return R::refused("record has " + std::to_string(fields.size()) + " fields, not 4");
        auto name = KVRServerPath::checkName(fields[1]);
        if (!name) return R::refused(name.reason());
        const size_t cut = name->rfind(Separator);
        if (cut == std::string::npos || cut == 0 || cut + 1 == name->size())
            return R::refused("stored name \"" + name->substr(0, 200) + "\" has no owner");
        auto size = KVRFileList::size(fields[2]);
        if (!size) return R::refused(size.reason());
        KVRListedFileInfo info;
        info._isFolder = fields[0] == "1";
        info._filename = name->substr(0, cut);
        info._fileOwnerID = name->substr(cut + 1);
        info._filesize = *size;
        info._fileDate = fields[3];
        info._isValid = true;
        return info;
    }
    // The ".." row that leads back up.
    static KVRListedFileInfo prevFolder() {
        KVRListedFileInfo info;
        info._isPrevFolder = true;
        info._isFolder = true;
        info._filename = "..";
        info._isValid = true;
        return info;
    }

    bool isValid() const { return _isValid; }
    bool isPrevFolder() const { return _isPrevFolder; }
    bool isFolder() const { return _isFolder; }
    const std::string& getFileName() const { return _filename; }
    const std::string& getFileOwnerID() const { return _fileOwnerID; }
    int64_t getFileSize() const { return _filesize; }
    std::string getFileSizeString() const { return KVRFileList::groupedDigits(_filesize); }
    const std::string& getFileDate() const { return _fileDate; }
    // The name as stored on the server.
    std::string storedName() const { return _filename + Separator + _fileOwnerID; }

private:
    bool _isPrevFolder = false;
    bool _isFolder = false;
    std::string _filename;
    int64_t _filesize = 0;
    std::string _fileOwnerID;
    std::string _fileDate;
    bool _isValid = false;
};
