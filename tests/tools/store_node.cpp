// A node that keeps a score in a door's store as a door does, for the tests of nodes writing one
// database at once:
//   store_node [machine settings] -- DATABASE NODE COUNT [CONFIG /Pdrop]
// adds 1 to the player's score COUNT times, each a transaction that reads the score, writes it
// back one higher and notes the turn. With CONFIG the node has a caller (doorInit reads the
// configuration and the drop file) and takes a turn of the watch inside every transaction, where
// a hang-up can end it half-way; without, it is a local node that watches nothing but the time.
#include <string>

#include "kit/nodes/store.h"
#include "kit/session/doormain.h"
#include "kit/session/session.h"
#include "kit/session/startup.h"
#include "kit/session/watch.h"
#include "platform/dos.h"

namespace {

int scoreOf(sqlite3* db, sqlite3_int64& score) {
    sqlite3_stmt* read = nullptr;
    int result =
        sqlite3_prepare_v2(db, "SELECT score FROM players WHERE name = 'Jane'", -1, &read, nullptr);
    if (result == SQLITE_OK) result = sqlite3_step(read);
    if (result == SQLITE_ROW) score = sqlite3_column_int64(read, 0);
    sqlite3_finalize(read);
    return result == SQLITE_ROW ? SQLITE_OK : result;
}

int storeTurn(sqlite3* db, sqlite3_int64 score, int node) {
    sqlite3_stmt* write = nullptr;
    int result = sqlite3_prepare_v2(db, "UPDATE players SET score = ?1 WHERE name = 'Jane'", -1,
                                    &write, nullptr);
    if (result == SQLITE_OK) result = sqlite3_bind_int64(write, 1, score);
    if (result == SQLITE_OK) result = sqlite3_step(write);
    sqlite3_finalize(write);
    if (result != SQLITE_DONE) return result;
    if (session.localMode == 0) doorGiveTurn(); // half-way: where a hang-up ends the node
    std::string turn = "INSERT INTO turns (node) VALUES (" + std::to_string(node) + ")";
    return sqlite3_exec(db, turn.c_str(), nullptr, nullptr, nullptr);
}

void keepScore() {
    kitModulesInit();
    std::string config = paramStr(4).str();
    if (config.empty())
        session.localMode = 1;
    else
        doorInit(config);
    sqlite3* db = nullptr;
    dosFailOn(doorStoreOpen(paramStr(1).view(), db));
    doorStoreFailOn(db, sqlite3_exec(db,
                                     "CREATE TABLE IF NOT EXISTS players (name TEXT PRIMARY KEY, "
                                     "score INTEGER NOT NULL);"
                                     "CREATE TABLE IF NOT EXISTS turns (node INTEGER NOT NULL);"
                                     "INSERT OR IGNORE INTO players VALUES ('Jane', 0);",
                                     nullptr, nullptr, nullptr));
    int node = static_cast<int>(dosVal(paramStr(2)));
    int count = static_cast<int>(dosVal(paramStr(3)));
    for (int i = 0; i < count; ++i)
        doorStoreFailOn(db, doorStoreTransaction(db, [&](sqlite3* store) {
                            sqlite3_int64 score = 0;
                            int result = scoreOf(store, score);
                            return result != SQLITE_OK ? result : storeTurn(store, score + 1, node);
                        }));
    doorStoreClose(db);
}

constexpr DoorProgram storeNode = {"store_node", "  DATABASE NODE COUNT [CONFIG /Pdrop]\n",
                                   keepScore};

} // namespace

int main(int argc, char** argv) {
    return doorMain(argc, argv, storeNode);
}
