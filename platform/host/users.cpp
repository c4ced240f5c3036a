#include "platform/host/users.h"

#include <grp.h>
#include <pwd.h>

#include <algorithm>
#include <vector>

std::string hostUserName(uid_t uid) {
    passwd* user = getpwuid(uid);
    return user != nullptr ? user->pw_name : std::to_string(uid);
}

std::string hostGroupName(gid_t gid) {
    group* g = getgrgid(gid);
    return g != nullptr ? g->gr_name : std::to_string(gid);
}

bool hostUserInGroup(uid_t uid, gid_t gid) {
    passwd* user = getpwuid(uid);
    if (user == nullptr) return false;
    if (user->pw_gid == gid) return true;
    std::string name = user->pw_name;
    gid_t primary = user->pw_gid;
    int count = 32;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (getgrouplist(name.c_str(), primary, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        if (getgrouplist(name.c_str(), primary, groups.data(), &count) < 0) return false;
    }
    groups.resize(static_cast<std::size_t>(count));
    return std::find(groups.begin(), groups.end(), gid) != groups.end();
}
