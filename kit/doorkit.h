// The door kit, whole: the one header a door includes.
//
//     #include <kit/doorkit.h>
//
// It brings the session record, the program entry, output and formatted colour output, keys and
// line input, waits that watch, prompts and menus, windows, text files with paging, the door's
// files and log, the store that nodes share (SQLite), who else is in the door with lines and
// chats between nodes, paging the sysop, hanging up, the status row, the configuration file and
// the machine's DOS run time. A large door may include the headers below one by one instead;
// each stands on its own.
#pragma once

#include <kit/config/config.h>
#include <kit/nodes/nodes.h>
#include <kit/nodes/store.h>
#include <kit/session/doorfiles.h>
#include <kit/session/doorlog.h>
#include <kit/session/doormain.h>
#include <kit/session/doortext.h>
#include <kit/session/editor.h>
#include <kit/session/filelist.h>
#include <kit/session/format.h>
#include <kit/session/hangup.h>
#include <kit/session/hotkeys.h>
#include <kit/session/input.h>
#include <kit/session/keyevents.h>
#include <kit/session/lineinput.h>
#include <kit/session/menus.h>
#include <kit/session/output.h>
#include <kit/session/page.h>
#include <kit/session/session.h>
#include <kit/session/showfile.h>
#include <kit/session/spawn.h>
#include <kit/session/startup.h>
#include <kit/session/statusline.h>
#include <kit/session/terminal.h>
#include <kit/session/watch.h>
#include <kit/session/windows.h>
#include <kit/util/util.h>
#include <platform/dos.h>
#include <platform/pstring.h>
