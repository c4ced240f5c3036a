#include "kit/nodes/store.h"

#include <algorithm>
#include <array>
#include <string>

#include "kit/session/watch.h"
#include "platform/dos.h"

namespace {

// The files SQLite keeps beside a database in its two journal modes.
constexpr std::array<std::string_view, 3> companions = {"-wal", "-shm", "-journal"};

// Another node writes: a watched pause, short at first as another node's write is, and tried
// again as long as the session lasts.
int busyWait(void*, int tries) {
    constexpr std::array<std::uint32_t, 4> stepMillis = {1, 2, 5, 10};
    doorPause(
        stepMillis[std::min<std::size_t>(static_cast<std::size_t>(tries), stepMillis.size() - 1)]);
    return 1;
}

// The DOS error code that stands for an SQLite result in a run-time error.
int dosCodeOf(int result) {
    switch (result & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return dosLockViolation;
    case SQLITE_FULL:
    case SQLITE_IOERR: return dosDiskWriteError;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return dosDiskReadError;
    default: return dosAccessDenied;
    }
}

bool isSuccess(int result) {
    return result == SQLITE_OK || result == SQLITE_ROW || result == SQLITE_DONE;
}

int run(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

} // namespace

int doorStoreOpen(std::string_view dosName, sqlite3*& db) {
    db = nullptr;
    std::string path = dosHostPath(dosName);
    if (path.empty()) return dosAccessDenied; // NUL is no database
    if (int error = dosCheckWriteTarget(path); error != 0) return error;
    for (std::string_view suffix : companions)
        if (int error = dosCheckWriteTarget(path + std::string(suffix)); error != 0) return error;
    // Opened without following a link that someone put there after the look.
    sqlite3* opened = nullptr;
    int result = sqlite3_open_v2(path.c_str(), &opened,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                                 nullptr);
    if (result == SQLITE_OK) {
        sqlite3_extended_result_codes(opened, 1);
        sqlite3_busy_handler(opened, busyWait, nullptr);
        // The log mode stays with the file once set; reading the mode back checks the file is a
        // database at all. A commit reaches the disk at the log's checkpoints: a power cut may lose
        // the last ones, never tear the file.
        // Nodes that open a new database at once meet in the change of mode, which SQLite may
        // find busy without the busy wait: it is tried again at every turn.
        while (((result = run(opened, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;")) &
                0xFF) == SQLITE_BUSY)
            doorGiveTurn();
    }
    if (result != SQLITE_OK) {
        std::string reason = opened != nullptr ? sqlite3_errmsg(opened) : sqlite3_errstr(result);
        sqlite3_close_v2(opened);
        int error = dosCodeOf(result);
        // The report of a later dosFailOn names this file and SQLite's reason.
        dosNoteFailure(path, reason);
        return error;
    }
    db = opened;
    return 0;
}

void doorStoreClose(sqlite3*& db) {
    sqlite3_close_v2(db);
    db = nullptr;
}

void doorStoreFailOn(sqlite3* db, int result) {
    if (isSuccess(result)) return;
    const char* file = db != nullptr ? sqlite3_db_filename(db, "main") : nullptr;
    std::string reason = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(result);
    dosNoteFailure(file != nullptr ? file : "", reason);
    dosFailOn(dosCodeOf(result));
}

int doorStoreTransaction(sqlite3* db, const std::function<int(sqlite3*)>& work) {
    for (;;) {
        int result = run(db, "BEGIN IMMEDIATE");
        if (result == SQLITE_OK) {
            result = work(db);
            if (result == SQLITE_DONE) result = SQLITE_OK;
            if (result == SQLITE_OK) result = run(db, "COMMIT");
        }
        if (result == SQLITE_OK) return result;
        if (sqlite3_get_autocommit(db) == 0) run(db, "ROLLBACK");
        if ((result & 0xFF) != SQLITE_BUSY) return result;
        // Busy without the busy wait (another node's write came between this one's read and
        // write): a turn of the watch, then the whole transaction again.
        doorGiveTurn();
    }
}
