/*
 * Holds the device lists, read once from the back-end, and the chosen indices. The indices are
 * kept as a single line "input|output|flag|" in a file in the settings folder. The constructor
 * resolves the folder, takes the lists, and then lets readConfig overwrite the default indices.
 * setInfo and setNotShowDeviceSetting each rewrite the whole line. Volume calls build a
 * KVRSoundCardControl on the chosen device's identifier each time.
 */
#include "audio/KVRSoundCardDevice.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/KVRGlobalData.h"
#include "app/KVRLog.h"
#include "app/KVRTextSplit.h"
#include "app/KVRUserFolders.h"
#include "audio/KVRSoundCardControl.h"

KVRSoundCardDevice::KVRSoundCardDevice(std::shared_ptr<KVRAudioBackend> backend, std::string configFolder)
    : backend_(std::move(backend)), configFolder_(std::move(configFolder)) {
    if (configFolder_.empty()) {
        // The settings outlive a reboot; an older version kept them in the temporary folder.
        configFolder_ = KVRUserFolders::configFolder().value_or("");
        // The old file is adopted only when both a temporary folder and a settings folder exist,
        // and before readConfig, so its values are read.
        if (const auto temp = KVRGlobalData::getLocalDocumentTempFolder(); temp && !configFolder_.empty())
            KVRUserFolders::adoptLegacyFile(*temp + kConfigFileName, configFolder_ + kConfigFileName);
    }
    // Without a back-end both lists stay empty: every name lookup gives nullopt and every volume
    // reads 1.0.
    if (backend_) {
        inputDeviceList = backend_->inputDevices();
        outputDeviceList = backend_->outputDevices();
    }
    readConfig();
}

std::string KVRSoundCardDevice::configPath() const {
    std::string folder = configFolder_;
    if (folder.empty()) return {};
    // A slash is added only when missing, so "cfg" and "cfg/" give the same path.
    if (folder.back() != '/') folder += '/';
    return folder + kConfigFileName;
}

void KVRSoundCardDevice::setNotShowDeviceSetting(bool notShow) {
    _isNotShowDeviceSetting = notShow;
    writeConfig();
}

void KVRSoundCardDevice::setInfo(int64_t inputIndex, int64_t outputIndex) {
    _inputIndex = inputIndex;
    _outputIndex = outputIndex;
    writeConfig();
}

std::optional<std::string> KVRSoundCardDevice::inputDeviceName(int64_t index) const {
    // Negative or too-large indices give nullopt instead of reading outside the list.
    if (index < 0 || index >= inputDeviceCount()) return std::nullopt;
    return inputDeviceList[static_cast<size_t>(index)].name;
}

std::optional<std::string> KVRSoundCardDevice::outputDeviceName(int64_t index) const {
    if (index < 0 || index >= outputDeviceCount()) return std::nullopt;
    return outputDeviceList[static_cast<size_t>(index)].name;
}

double KVRSoundCardDevice::volumeOf(bool input) const {
    const auto& list = input ? inputDeviceList : outputDeviceList;
    const int64_t index = input ? _inputIndex : _outputIndex;
    // A saved index that no longer fits the list, such as 3 with two devices present, reads as
    // full volume 1.0.
    if (index < 0 || index >= static_cast<int64_t>(list.size())) return 1.0;
    return KVRSoundCardControl(backend_, input, list[static_cast<size_t>(index)].identifier).getVolume();
}

void KVRSoundCardDevice::setVolumeOf(bool input, double volume) {
    const auto& list = input ? inputDeviceList : outputDeviceList;
    const int64_t index = input ? _inputIndex : _outputIndex;
    if (index < 0 || index >= static_cast<int64_t>(list.size())) return;
    KVRSoundCardControl(backend_, input, list[static_cast<size_t>(index)].identifier).setVolume(volume);
}

double KVRSoundCardDevice::getMicVolume() const { return volumeOf(true); }
double KVRSoundCardDevice::getSpkVolume() const { return volumeOf(false); }
void KVRSoundCardDevice::setMicVolume(double volume) { setVolumeOf(true, volume); }
void KVRSoundCardDevice::setSpkVolume(double volume) { setVolumeOf(false, volume); }

bool KVRSoundCardDevice::readConfig() {
    const std::string path = configPath();
    if (path.empty()) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // The file is one short line; anything longer is not ours.
    std::string text(256, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    auto pieces = kvr::split(text, "|");
    // A missing or blank index field keeps the index already set.
    if (pieces.size() > 0 && !kvr::trim(pieces[0]).empty()) _inputIndex = kvr::leadingInteger(kvr::trim(pieces[0]));
    if (pieces.size() > 1 && !kvr::trim(pieces[1]).empty()) _outputIndex = kvr::leadingInteger(kvr::trim(pieces[1]));
    if (pieces.size() > 2) {
        auto flag = kvr::trim(pieces[2]);
        // A blank third field clears the flag. A nonzero leading number or a word starting with Y
        // or T sets it, so "1", "yes" and "true" all count.
        _isNotShowDeviceSetting = !flag.empty() && (kvr::leadingInteger(flag) != 0 || flag[0] == 'Y' ||
                                                    flag[0] == 'y' || flag[0] == 'T' || flag[0] == 't');
    }
    return true;
}

bool KVRSoundCardDevice::writeConfig() const {
    const std::string path = configPath();
    if (path.empty()) return false;
    char line[80];
    // Indices 2 and 0 with the flag set give "2|0|1|"; the trailing separator leaves the third
    // field whole for readConfig.
    std::snprintf(line, sizeof line, "%ld|%ld|%d|", static_cast<long>(_inputIndex), static_cast<long>(_outputIndex),
                  _isNotShowDeviceSetting ? 1 : 0);
    // Written beside the file and renamed over it, so a crash never leaves half a file.
    const std::string temp = path + ".tmp" + std::to_string(::getpid());
    {
        // The process id in the temporary name keeps two processes from writing the same temporary
        // file.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << line;
        // Flushing before the check makes a failed write show in the stream state.
        out.flush();
        if (!out) {
            KVRLog("Audio settings not written : %s", temp.c_str());
            std::error_code ec;
            std::filesystem::remove(temp, ec);
            return false;
        }
    }
    std::error_code ec;
    // rename replaces the old file in one step. On failure the temporary file is removed and the
    // old file is left as it was.
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        KVRLog("Audio settings not written : %s (%s)", path.c_str(), ec.message().c_str());
        std::filesystem::remove(temp, ec);
        return false;
    }
    return true;
}
