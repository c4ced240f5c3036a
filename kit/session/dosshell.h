// The sysop's DOS shell, with the port closed while it runs (Alt-D).
#pragma once

void dropToDos(); // tells the caller to stand by, then the shell
void dosShell();
