// Which node's door uses a folder: each door marks the node folders it reads with its node, so
// that a second door of another node in the same folder (two nodes wired to one folder, the
// second caller shown the first's figures) can be told. The marks are the host's advisory
// locks: they go with the door, however it ends, kill -9 included.
#pragma once

#include <string>

// Marks `folder` as read by `node` (0 to 255) for as long as this process runs, and gives the
// node of another door that marks it too, or -1 when there is none (or the folder cannot be
// marked: then nothing can be told). A second call for the same folder marks it again.
int nodeFolderMark(const std::string& folder, int node);
// Drops every mark (a fresh machine in the same process).
void nodeFolderClear();
