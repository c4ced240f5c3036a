// The caller pages the sysop.
#pragma once

// Pages the sysop: within the paging hours (PAGEHOURS, session.pageFrom and pageUntil) the
// caller sees session.pageText ("Paging the sysop") and a dot a second while the sysop's screen
// rings (the bell on the sysop's terminal and on an attached monitor), for PAGELENGTH seconds
// (session.pageSeconds). The sysop answers with his chat key (Alt-C): the chat runs, and when it
// ends the page gives true. Nobody answering: session.pageNoResponseText ("The sysop does not
// answer.") and false; outside the hours: session.pageNotAvailableText ("The sysop is not
// available now.") and false, without a ring. Watches as doorPause does: carrier, the time limit
// and status line, the sysop's hot-keys; the caller's keys stay for the next read.
bool doorPageSysop();
