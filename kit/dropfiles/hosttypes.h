// The host types, one row each: the BBSTYPE words that choose it, the name and the drop file the
// information window shows, and what loadDropFile runs. A new drop-file format is one row here
// and its reader.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "kit/session/session.h"

inline constexpr BbsType bbsMaint = 0, bbsLocal = 1, bbsSysop = 2, bbsQbbs = 3, bbsPcb12 = 4,
                         bbsWwiv = 5, bbsRbbs = 7, bbsPhoenix = 8, bbsWildcat = 9, bbsPcb14 = 10,
                         bbsDoorSys = 11, bbsSpitfire = 12, bbs2am = 13, bbsDoor32 = 14;

// The readers and logons: each loads the fields its drop file carries; only loadDropFile runs
// them.
void readPcboard12();
void readPcboard14();
void readDorinfo();
void readInfoBbs();
void readChainTxt();
void readCallinfo();
void readDoorSys();
void readSfdoors();
void readJumper();
void readDoor32();
void maintLogon();
void localLogon();
void sysopLogon();

using DropFileReader = void (*)();

struct HostType {
    BbsType type;
    // The BBSTYPE values that choose it; a type without one is reached from the command line or
    // not at all.
    std::array<std::string_view, 2> keywords;
    std::string_view name;     // "Software" in the information window
    std::string_view dropFile; // "Drop file" there; a lower-case x stands for the node's digit
    DropFileReader reader;     // none: nothing is read
};

// Indexed by the type. Type 6 has no reader and cannot be chosen; QUICK is RBBS, not QBBS.
inline constexpr HostType hostTypes[] = {
    {bbsMaint, {}, "Maint", "n/a", maintLogon},
    {bbsLocal, {"LOCAL"}, "Local", "n/a", localLogon},
    {bbsSysop, {"SYSOP"}, "Sysop", "n/a", sysopLogon},
    {bbsQbbs, {}, "QBBS", "DORINFOx.DEF", readDorinfo},
    {bbsPcb12, {"PCB12"}, "PCBoard 12", "PCBOARD.SYS", readPcboard12},
    {bbsWwiv, {"WWIV"}, "WWIV", "CHAIN.TXT", readChainTxt},
    {6, {}, "n/a", "", nullptr},
    {bbsRbbs, {"QUICK", "RBBS"}, "RBBS 16+", "DORINFOx.DEF", readDorinfo},
    {bbsPhoenix, {"PHOENIX"}, "Phoenix", "INFO.BBS", readInfoBbs},
    {bbsWildcat, {"WILDCAT"}, "Wildcat", "CALLINFO.BBS", readCallinfo},
    {bbsPcb14, {"PCB14"}, "PCBoard 14", "PCBOARD.SYS", readPcboard14},
    {bbsDoorSys, {"DOORSYS"}, "DOORSYS", "DOOR.SYS", readDoorSys},
    {bbsSpitfire, {"SPITFIRE"}, "Spitfire", "SFDOORS.DAT", readSfdoors},
    {bbs2am, {"2AM"}, "2am-bbs", "JUMPER.DAT", readJumper},
    {bbsDoor32, {"DOOR32"}, "DOOR32", "DOOR32.SYS", readDoor32},
};
inline constexpr std::size_t hostTypeCount = std::size(hostTypes);

// The row of a type; none for a type past the table.
constexpr const HostType* hostType(BbsType type) {
    return type < hostTypeCount ? &hostTypes[type] : nullptr;
}

// The row a BBSTYPE value (upper case) chooses; none for a value no row has.
constexpr const HostType* hostTypeByKeyword(std::string_view value) {
    for (const HostType& host : hostTypes)
        for (std::string_view keyword : host.keywords)
            if (!keyword.empty() && keyword == value) return &host;
    return nullptr;
}

// The name and drop-file columns on their own, indexed by the type.
constexpr std::array<std::string_view, hostTypeCount>
hostTypeColumn(std::string_view HostType::*column) {
    std::array<std::string_view, hostTypeCount> entries{};
    for (std::size_t t = 0; t < hostTypeCount; ++t)
        entries[t] = hostTypes[t].*column;
    return entries;
}
inline constexpr auto hostNames = hostTypeColumn(&HostType::name);
inline constexpr auto dropFileNames = hostTypeColumn(&HostType::dropFile);

// The window gives each text 15 characters, and hostType finds a row by its place.
constexpr bool hostTypesInOrder() {
    for (std::size_t t = 0; t < hostTypeCount; ++t)
        if (hostTypes[t].type != t || hostTypes[t].name.size() > 15 ||
            hostTypes[t].dropFile.size() > 15)
            return false;
    return true;
}
static_assert(hostTypesInOrder());
