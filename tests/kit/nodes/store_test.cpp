// A door's store: an SQLite database in the door's folder that many nodes read and write at
// once, refused where it is not a file of the folder's own, and a wait for another node's write
// that ends on a hang-up or at the time limit with nothing half-written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kit/nodes/store.h"
#include "tests/host_process.h"
#include "tests/session_fixtures.h"

namespace {

namespace fs = std::filesystem;

// A connection of the test's own, as another program on the machine would have it.
struct Peer {
    sqlite3* db = nullptr;
    explicit Peer(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK)
            ADD_FAILURE() << "cannot open " << path;
        sqlite3_busy_timeout(db, 10000);
    }
    ~Peer() { sqlite3_close_v2(db); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    std::string text(const std::string& sql) const {
        sqlite3_stmt* s = nullptr;
        std::string value = "(no row)";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            value = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        sqlite3_finalize(s);
        return value;
    }
    int run(const std::string& sql) const {
        return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    }
};

TEST(DoorStore, OpensInTheDoorFolderWhereReadersNeverWaitForTheWriter) {
    TestMachine& m = startTestMachine();
    sqlite3* db = nullptr;
    ASSERT_EQ(doorStoreOpen("game.db", db), 0);
    ASSERT_NE(db, nullptr);
    EXPECT_TRUE(fs::is_regular_file(m.folder + "/game.db"));
    EXPECT_EQ(sqlite3_exec(db,
                           "CREATE TABLE players (name TEXT, score INTEGER);"
                           "INSERT INTO players VALUES ('Jane', 7);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    Peer reader(m.folder + "/game.db");
    EXPECT_EQ(reader.text("PRAGMA journal_mode"), "wal");
    // A writer holds its transaction open: the other node reads what was committed, at once.
    ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE; UPDATE players SET score = 8;", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_busy_timeout(reader.db, 0);
    EXPECT_EQ(reader.text("SELECT score FROM players"), "7");
    EXPECT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(reader.text("SELECT score FROM players"), "8");
    doorStoreClose(db);
    EXPECT_EQ(db, nullptr);
}

// What stands in the database's place, or beside it under a companion's name: refused with
// "access denied", nothing opened or made through it, and the report names the file and why.
TEST(DoorStore, RefusesWhatIsNotAFileOfTheFoldersOwn) {
    struct Row {
        const char* what;
        const char* name; // what is made in the door's folder
        enum { LinkToFile, DanglingLink, Folder, Fifo } kind;
        const char* reason;
    } rows[] = {
        {"a link to another user's file", "GAME.DB", Row::LinkToFile, "a symbolic link"},
        {"a link to nothing, which would make a file elsewhere", "GAME.DB", Row::DanglingLink,
         "a symbolic link"},
        {"a folder", "GAME.DB", Row::Folder, "Is a directory"},
        {"a FIFO, whose open would wait", "GAME.DB", Row::Fifo, "not a regular file"},
        {"its log linked elsewhere", "GAME.DB-wal", Row::LinkToFile, "a symbolic link"},
        {"its shared memory a FIFO", "GAME.DB-shm", Row::Fifo, "not a regular file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TestMachine& m = startTestMachine();
        Folder elsewhere;
        std::string target = elsewhere / "theirs";
        std::string place = m.folder + "/" + row.name;
        writeFile("unused", "");
        switch (row.kind) {
        case Row::LinkToFile:
            elsewhere.write("theirs", "their own bytes");
            fs::create_symlink(target, place);
            break;
        case Row::DanglingLink: fs::create_symlink(target, place); break;
        case Row::Folder: fs::create_directory(place); break;
        case Row::Fifo: ASSERT_EQ(mkfifo(place.c_str(), 0600), 0); break;
        }
        sqlite3* db = nullptr;
        EXPECT_EQ(doorStoreOpen("GAME.DB", db), dosAccessDenied);
        EXPECT_EQ(db, nullptr);
        std::string failure = dosOpenFailure();
        EXPECT_NE(failure.find(place), std::string::npos) << failure;
        EXPECT_NE(failure.find(row.reason), std::string::npos) << failure;
        if (row.kind == Row::LinkToFile)
            EXPECT_EQ(readFile(target), "their own bytes");
        else
            EXPECT_FALSE(fs::exists(target));
    }
}

// --- nodes as separate programs ---------------------------------------------------------------

struct StoreFolder : Folder {
    StoreFolder() {
        write("node1/DOOR.SYS", doorSysFor(1, 30));
        write("STORE.CTL", "STATUS OFF\r\nBBSTYPE DOORSYS\r\n");
    }
};

// How a node starts: with a session (the configuration and node1's drop file) or as a bare local
// node; a session's caller on the socket `line` (-1: none, the drop file says local).
struct NodeStart {
    bool session = false;
    int line = -1;
    std::vector<std::string> settings{};
};

pid_t startNode(const Folder& folder, int node, int count, const NodeStart& how = {}) {
    Launch l;
    l.program = l.argv0 = STATSDOOR_STORE_NODE;
    l.folder = folder.path;
    l.words = {"--console=none", "--cd=" + folder.path};
    l.words.insert(l.words.end(), how.settings.begin(), how.settings.end());
    if (how.line >= 0) {
        l.words.push_back("--com1=fd:5");
        l.passed = {{how.line, 5}};
    }
    l.words.insert(l.words.end(), {"--", "GAME.DB", std::to_string(node), std::to_string(count)});
    if (how.session) l.words.insert(l.words.end(), {"STORE.CTL", "/P" + folder / "node1"});
    return launch(l);
}

// A file that is no database is the sysop's to look at: the node's run-time error names it and
// SQLite's reason, as a failed read names the file and the host's. So does a statement's failure.
TEST(DoorStoreNodes, FailuresAreRunTimeErrorsNamingTheFileAndTheReason) {
    struct Row {
        const char* what;
        std::string bytes; // GAME.DB before the node opens it
        int code;
        const char* reason;
    } rows[] = {
        {"a file that is no database", "these are not the tables you are looking for", 100,
         "file is not a database"},
        {"a statement that fails", "", 5, "table players has 1 columns but 2 values were supplied"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        StoreFolder folder;
        folder.write("GAME.DB", row.bytes);
        if (row.bytes.empty()) Peer(folder / "GAME.DB").run("CREATE TABLE players (name TEXT)");
        EXPECT_EQ(waitExit(startNode(folder, 1, 1, {.settings = {"--log=" + folder / "door.log"}})),
                  row.code);
        std::string log = readFile(folder / "door.log");
        std::string said = "run-time error " + std::to_string(row.code) + ": " +
                           folder / "GAME.DB" + " (" + row.reason + ")";
        EXPECT_NE(log.find(said), std::string::npos) << log;
    }
}

// Each of ten nodes reads the player's score, writes it back one higher and notes its turn,
// 1,000 times, all at once: no turn is lost and none counted twice.
TEST(DoorStoreNodes, TenNodesAddingAtOnceLoseNoTurn) {
    StoreFolder folder;
    constexpr int nodes = 10, turns = 1000;
    std::vector<pid_t> pids;
    for (int n = 1; n <= nodes; ++n)
        pids.push_back(startNode(folder, n, turns));
    for (pid_t pid : pids)
        EXPECT_EQ(waitExit(pid, 120000), 0);
    Peer store(folder / "GAME.DB");
    EXPECT_EQ(store.text("SELECT score FROM players WHERE name = 'Jane'"),
              std::to_string(nodes * turns));
    EXPECT_EQ(store.text("SELECT count(*) FROM turns"), std::to_string(nodes * turns));
    EXPECT_EQ(store.text("SELECT count(DISTINCT node) FROM turns"), std::to_string(nodes));
}

// The same while one node's caller hangs up half-way through a transaction of his: that node
// ends, and of its last turn nothing is written, neither the score nor the turn.
TEST(DoorStoreNodes, ACallerWhoHangsUpHalfWayLeavesNothingHalfWritten) {
    StoreFolder folder;
    constexpr int nodes = 10, turns = 1000;
    SocketPair caller;
    pid_t calling = startNode(folder, 1, 1000000, {.session = true, .line = caller.door});
    caller.closeDoorEnd();
    std::vector<pid_t> pids;
    for (int n = 2; n <= nodes; ++n)
        pids.push_back(startNode(folder, n, turns));
    ASSERT_TRUE(eventually([&] {
        if (!fs::exists(folder / "GAME.DB")) return false;
        Peer look(folder / "GAME.DB");
        return std::atoi(look.text("SELECT count(*) FROM turns WHERE node = 1").c_str()) >= 100;
    }));
    caller.closePeer();
    EXPECT_EQ(waitExit(calling), 0) << "a hang-up ends the node as the key wait's does";
    for (pid_t pid : pids)
        EXPECT_EQ(waitExit(pid, 120000), 0);
    Peer store(folder / "GAME.DB");
    int calls = std::atoi(store.text("SELECT count(*) FROM turns WHERE node = 1").c_str());
    EXPECT_LT(calls, 1000000);
    EXPECT_EQ(store.text("SELECT score FROM players WHERE name = 'Jane'"),
              std::to_string((nodes - 1) * turns + calls));
    EXPECT_EQ(store.text("SELECT count(*) FROM turns"),
              std::to_string((nodes - 1) * turns + calls));
    EXPECT_EQ(store.text("PRAGMA integrity_check"), "ok");
}

// Another program holds the write: the node waits, and its caller's hang-up, or the end of his
// time, ends it inside the wait; what it was about to write never is.
TEST(DoorStoreNodes, TheWaitForAnotherWriterEndsOnAHangUpOrTheTimeLimit) {
    struct Row {
        const char* what;
        bool hangUp;
        const char* logged;
    } rows[] = {
        {"the caller hangs up", true, "carrier lost"},
        {"the caller's time runs out", false, "time limit reached"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        StoreFolder folder;
        // The caller whose time runs out sits at the local keyboard with one minute: with no line
        // to wait on, the virtual clock passes it without costing real time. (The time is checked
        // as the status line is drawn, in this wait as in the key wait.)
        if (!row.hangUp) {
            folder.write("node1/DOOR.SYS", doorSysFor(0, 1));
            folder.write("STORE.CTL", "BBSTYPE DOORSYS\r\n");
        }
        Peer other(folder / "GAME.DB");
        ASSERT_EQ(other.run("CREATE TABLE players (name TEXT PRIMARY KEY, score INTEGER NOT NULL);"
                            "CREATE TABLE turns (node INTEGER NOT NULL);"
                            "INSERT INTO players VALUES ('Jane', 0);"
                            "BEGIN IMMEDIATE; UPDATE players SET score = 5;"),
                  SQLITE_OK);
        SocketPair caller;
        NodeStart how{.session = true, .settings = {"--log=" + folder / "door.log"}};
        if (row.hangUp)
            how.line = caller.door;
        else
            how.settings.push_back("--clock=12:00:00");
        pid_t node = startNode(folder, 1, 1, how);
        caller.closeDoorEnd();
        if (row.hangUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_TRUE(running(node)) << "the node waits while the other writes";
            caller.closePeer();
        }
        EXPECT_EQ(waitExit(node), 0);
        std::string log = readFile(folder / "door.log");
        EXPECT_NE(log.find(row.logged), std::string::npos) << log;
        EXPECT_EQ(other.run("COMMIT"), SQLITE_OK);
        EXPECT_EQ(other.text("SELECT score FROM players"), "5");
        EXPECT_EQ(other.text("SELECT count(*) FROM turns"), "0");
    }
}

} // namespace
