// The host's users and groups by name, for the machine's lines: a sysop reads "bbs", not 1000.
#pragma once

#include <string>
#include <sys/types.h>

// The user's or group's name, or its number where the host has no name for it.
std::string hostUserName(uid_t uid);
std::string hostGroupName(gid_t gid);
