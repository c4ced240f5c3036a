// The status line on the bottom row of the local screen: the caller, the door and node, the time
// left. Refreshed from the key wait, and with it the time limit is checked.
#pragma once

void refreshStatusLine();
