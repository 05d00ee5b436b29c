#pragma once
// One row of a folder list: folder flag, stored name, size, date. The stored name splits at
// its last underscore ("report_final_u7" is report_final of u7); the name must be a plain name, as it may become a
// local file name.
#include <cstdint>
#include <string>

#include "app/KVRParseResult.h"
#include "tools/KVRFileList.h"

class KVRServerFileInfo {
public:
    static KVRParseResult<KVRServerFileInfo> fromRecord(const KVRFileList::Record& fields);
    // The ".." row that leads back up.
    static KVRServerFileInfo prevFolder();

    bool isValid() const { return _isValid; }
    bool isPrevFolder() const { return _isPrevFolder; }
    bool isFolder() const { return _isFolder; }
    const std::string& getFileName() const { return _filename; }
    const std::string& getFileOwnerID() const { return _fileOwnerID; }
    int64_t getFileSize() const { return _filesize; }
    std::string getFileSizeString() const { return KVRFileList::groupedDigits(_filesize); }
    const std::string& getFileDate() const { return _fileDate; }
    // The name as stored on the server.
    std::string storedName() const { return _filename + "_" + _fileOwnerID; }

private:
    bool _isPrevFolder = false;
    bool _isFolder = false;
    std::string _filename;
    int64_t _filesize = 0;
    std::string _fileOwnerID;
    std::string _fileDate;
    bool _isValid = false;
};
