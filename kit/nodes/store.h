// Data the nodes of a door share in an SQLite database in the door's folder: many nodes read
// while one writes, and a node that waits for another's write stays watched as every wait is.
// A door works on the database with SQLite's own API (sqlite3.h) on the handle it is given.
#pragma once

#include <sqlite3.h>

#include <functional>
#include <string_view>

// Opens the database of a DOS name in the door's folder (the DOS current directory), made when
// missing, in write-ahead-log mode: readers never wait for the writer, and one writer at a time
// writes. While another node writes, a statement waits as doorGiveTurn does (the carrier, the
// time limit, the status line, the sysop's hot-keys): a hang-up or the end of the caller's time
// ends the session inside the wait, and what the node had not committed is never written.
// A symbolic link, or anything but a regular file, in the database's place or its companions'
// (NAME-wal, NAME-shm, NAME-journal) is refused and never opened.
// 0, or the DOS error code (dosFailOn makes it a run-time error naming the file and the reason):
// 5 for a refused file, or one SQLite cannot open as a database; db is then nullptr.
[[nodiscard]] int doorStoreOpen(std::string_view dosName, sqlite3*& db);

// Closes the database (a transaction still open is rolled back); db becomes nullptr.
void doorStoreClose(sqlite3*& db);

// An SQLite result other than SQLITE_OK, SQLITE_ROW and SQLITE_DONE ends the program as a
// run-time error whose report names the database's file and SQLite's reason.
void doorStoreFailOn(sqlite3* db, int result);

// One write transaction: BEGIN IMMEDIATE (waiting, watched, while another node writes), `work`,
// then COMMIT; `work` returning anything but SQLITE_OK (or SQLITE_DONE, a last step's) rolls back
// what it did. Should SQLite find the transaction busy after all, it is rolled back and `work` runs
// again from the start, so `work` reads what it changes inside itself. The SQLite result: SQLITE_OK
// once committed.
[[nodiscard]] int doorStoreTransaction(sqlite3* db, const std::function<int(sqlite3*)>& work);
