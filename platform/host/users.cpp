#include "platform/host/users.h"

#include <grp.h>
#include <pwd.h>

std::string hostUserName(uid_t uid) {
    passwd* user = getpwuid(uid);
    return user != nullptr ? user->pw_name : std::to_string(uid);
}

std::string hostGroupName(gid_t gid) {
    group* g = getgrgid(gid);
    return g != nullptr ? g->gr_name : std::to_string(gid);
}
