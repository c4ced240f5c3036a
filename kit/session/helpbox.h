// The sysop's hot-key help box, on the local screen only (Alt-H, and the "?" parameter).
#pragma once

void showHotKeyHelp();
