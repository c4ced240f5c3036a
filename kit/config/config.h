// The door's configuration file and command line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/pstring.h"

enum class CommandLineHost : std::uint8_t { None, Maint, Local, Type3 };
extern CommandLineHost commandLineHost;

using ConfigKeywordHook = void (*)();
extern ConfigKeywordHook configKeywordHook;
extern PString<80> configKeyword;
extern PString<80> configValue;
extern PString<80> configRest;

// Where the host type came from, for a line the sysop can act on: the host path of the file
// read, and the line of its last BBSTYPE (0: none, so the default stands).
extern std::string configFilePath;
extern int configBbsTypeLine;

void configReset(); // the kit globals as at program start (hook empty)
void readConfigFile(std::string_view fileName);
void configError(std::string_view message); // bells, "ERROR: " line, bells, 2000 ms; returns
void parseCommandLine();
