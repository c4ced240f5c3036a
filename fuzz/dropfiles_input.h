// One fuzz input for the drop-file readers: the first byte picks the reader, the second the
// node, the third the COLOR1 flag and the time cap; the rest is written as the drop file.
// The program may end only as a short PCBOARD.SYS ends it; every load leaves the caller's
// fields in the shape the dispatch promises.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "kit/dropfiles/dropfiles.h"
#include "kit/session/session.h"
#include "platform/machine.h"

struct FuzzedReader {
    BbsType type;
    const char* file; // nullptr: DORINFOn.DEF of the node
};

inline constexpr std::array<FuzzedReader, 11> fuzzedReaders = {{
    {bbsPcb12, "PCBOARD.SYS"},
    {bbsPcb14, "PCBOARD.SYS"},
    {bbsQbbs, nullptr},
    {bbsRbbs, nullptr},
    {bbsPhoenix, "INFO.BBS"},
    {bbsWwiv, "CHAIN.TXT"},
    {bbsWildcat, "CALLINFO.BBS"},
    {bbsDoorSys, "DOOR.SYS"},
    {bbsSpitfire, "SFDOORS.DAT"},
    {bbs2am, "JUMPER.DAT"},
    {bbsDoor32, "DOOR32.SYS"},
}};

inline bool fuzzHasLowerCase(std::string_view text) {
    for (char c : text)
        if (c >= 'a' && c <= 'z') return true;
    return false;
}

// The machine runs with drive C: on `folder` and ends programs by throwing ProgramEnded.
// Gives what went wrong, or nullptr.
inline const char* fuzzDropFileInput(const std::string& folder, const std::uint8_t* data,
                                     std::size_t size) {
    if (size < 3) return nullptr;
    const FuzzedReader& reader = fuzzedReaders[data[0] % fuzzedReaders.size()];
    static constexpr std::uint16_t caps[] = {999, 60, 0, 40000};

    sessionReset();
    session.nodeNumber = data[1];
    session.color1Mode = data[2] & 1;
    session.maxTime = caps[(data[2] >> 1) & 3];
    session.dropPath = "C:\\";
    session.bbsType = reader.type;
    std::string name =
        reader.file != nullptr ? reader.file : "DORINFO" + std::to_string(data[1]) + ".DEF";
    std::filesystem::path path = std::filesystem::path(folder) / name;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 3), static_cast<std::streamsize>(size - 3));
    }
    bool shortRecord = (reader.type == bbsPcb12 || reader.type == bbsPcb14) && size - 3 < 128;
    bool ended = false;
    try {
        loadDropFile(reader.type);
    } catch (const ProgramEnded& end) {
        ended = true;
        if (!shortRecord || end.code != 100) {
            std::filesystem::remove(path);
            return "the program ended";
        }
    }
    std::filesystem::remove(path);
    if (shortRecord != ended) return "a short record was read";
    if (ended) return nullptr;

    if (fuzzHasLowerCase(session.userFirstName) || fuzzHasLowerCase(session.userLastName))
        return "a name is not upper case";
    if (session.nodeNumber == 0) return "node 0";
    if (session.ansiMode != (session.graphicsMode >= 3 ? 1 : 0)) return "ansiMode off its level";
    if (session.localMode > 1) return "localMode not a flag";
    if (session.maxTime < 32768 && session.timeLeft > static_cast<int>(session.maxTime))
        return "minutes above the cap";
    if (reader.type == bbsPcb12 && (session.timeLeft < 0 || session.timeLeft > 255 ||
                                    session.accessLevel != 0 || session.comPort != 0))
        return "PCBoard 12 fields out of range";
    if (reader.type == bbsPcb14 && session.accessLevel != 50) return "PCBoard 14 access level";
    if (reader.type == bbsDoor32 && session.comPort > 1) return "DOOR32.SYS port";

    try {
        showSystemInfo();
    } catch (const ProgramEnded&) {
        return "the information window ended the program";
    }
    return nullptr;
}
