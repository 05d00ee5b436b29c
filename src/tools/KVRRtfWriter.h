#pragma once
// Styled runs as RTF 1.x in code page 1252: a font and a colour table, one group per run, \par per line.
// ASCII goes as is (braces and backslashes escaped); everything else as \uN? code units, so the file
// stays 7-bit and any reader finds every character.
#include <string>
#include <vector>

#include "tools/KVRTextRun.h"

class KVRRtfWriter {
public:
    static std::string write(const std::vector<KVRTextRun>& runs);
};
