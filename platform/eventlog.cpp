// The event log of a run and its last words: what the machine tells the host about the program's
// life, with host/log.cpp as the log's backend.
#include "platform/eventlog.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/cp437.h"
#include "platform/crt.h"
#include "platform/dos.h"
#include "platform/host/log.h"
#include "platform/host/nodefolder.h"
#include "platform/machine.h"
#include "platform/video.h"

namespace {

struct Run {
    std::int64_t startMicros = 0;
    std::string dropFile;   // the host path of the drop file the session started with
    bool logFailed = false; // the log has failed once: said once
    bool failure = false;
    bool runError = false;
    bool bySignal = false;
    bool hungUp = false;
    std::vector<std::string> kept;
    std::string lastLine; // the one the program wrote last, for the log
};
Run run;

// A text of the program's (code page 437) for the host, which reads UTF-8. Control characters
// are what the console acts on (bells, line ends), not text: they are left out, or, in a field
// read from a file (the caller's name) or a door's own line, shown as '?' (DEL among them).
std::string hostText(std::string_view text, bool showControls = false) {
    std::string out;
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        if (b >= 32 && !(showControls && b == 127))
            cp437::appendUtf8(out, cp437::glyphs[b]);
        else if (showControls)
            out += '?';
    }
    return out;
}

std::string nodeTag(std::string_view node) {
    return "node " + std::string(node) + " [" + std::to_string(getpid()) + "]";
}

std::string lineList() {
    std::string list;
    const auto& lines = machineSettings().comLines;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (!lines[i].empty())
            list += (list.empty() ? "" : ", ") + ("COM" + std::to_string(i + 1)) + " " + lines[i];
    return list.empty() ? "no line" : list;
}

std::string consoleName() {
    switch (machineConsole()) {
    case ConsoleKind::Tty: return "tty";
    case ConsoleKind::Device: return machineSettings().consoleDevice;
    default: return "none";
    }
}

std::string folderOfPath(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A line the sysop must hear of now, for a fault the program goes on after: in the log; where
// the log cannot take it and standard error is the caller's line, in the journal; on standard
// error at once where no screen of the sysop's draws over it, else at the end; and over the top
// row of the sysop's screen or monitor.
void tellSysop(const std::string& line, bool logged) {
    if (!logged && !machineStandardErrorIsOurs()) logToJournal(line);
    if (machineStandardErrorIsOurs() && machineConsole() == ConsoleKind::None &&
        !machineSettings().byHand) {
        std::string program = machineSettings().programName;
        std::string text = (program.empty() ? "" : program + ": ") + line + "\n";
        ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
        (void)written; // nowhere else to say it
    } else {
        machineAddFinalLine(line);
    }
    machineSetSysopNotice(line);
}

// A log that stopped taking lines is said once; the program goes on without it.
void noteLogFailure() {
    std::string why = logTakeWriteFailure();
    if (why.empty() || run.logFailed) return;
    run.logFailed = true;
    tellSysop("--log=" + machineSettings().log + ": " + why + "; going on without the log", false);
}

// Another door of another node in a folder this one reads: the host wired two nodes to one
// folder, and one caller is shown the other's figures.
void checkNodeFolders(int node) {
    std::vector<std::string> folders{dosCurrentDirectory()};
    if (!run.dropFile.empty() && folderOfPath(run.dropFile) != folders.front())
        folders.push_back(folderOfPath(run.dropFile));
    for (const std::string& folder : folders) {
        int other = nodeFolderMark(folder, node);
        if (other < 0) continue;
        std::string line = "the door of node " + std::to_string(other) + " runs in " + folder +
                           " too: each node needs a folder of its own (--cd= and /P), or its "
                           "caller is shown the other's drop file and figures";
        eventWarnNow(line);
    }
}

} // namespace

void eventLog(std::string_view text) {
    logEvent(text);
    noteLogFailure();
}

void eventLogText(std::string_view text) {
    std::string line = hostText(text, true);
    logEvent(line);
    logOwnLine(line);
}

bool eventOwnLogOpen(const std::string& hostPath, std::string& why) {
    return logOpenOwnFile(hostPath, why);
}

void eventLogNode(int node) {
    logSetTag(nodeTag(std::to_string(node)));
}

void eventLogStart(int node, std::string_view dropFile, std::string_view caller) {
    eventLogNode(node);
    std::string program =
        machineSettings().programName.empty() ? "program" : machineSettings().programName;
    std::string file = dropFile.empty() ? "none" : dosReadPath(dropFile);
    if (file.empty()) file = std::string(dropFile); // the null device has no host path
    run.dropFile = dropFile.empty() || dosIsNullDevice(dropFile) ? std::string() : file;
    eventLog("start: " + program + " in " + dosCurrentDirectory() + ", drop file " + file +
             ", caller " + hostText(caller, true) + ", " + lineList() + ", console " +
             consoleName());
    checkNodeFolders(node);
}

void eventWarnNow(std::string_view line) {
    eventLog("warning: " + std::string(line));
    tellSysop(std::string(line), logIsOpen());
}

void eventEndIsFailure(bool failure) {
    run.failure = failure;
}

void eventStartFailure(std::string_view line) {
    run.failure = true;
    eventLog("failed: " + std::string(line));
    machineAddFinalLine(std::string(line));
}

void eventWarning(std::string_view line) {
    eventLog("warning: " + std::string(line));
    machineAddFinalLine(std::string(line));
}

void eventEndIsHangUp() {
    run.hungUp = true;
}

void eventKeepLine(std::string_view line) {
    std::string text = hostText(line);
    if (!text.empty()) run.kept.push_back(text);
}

void eventStart(const std::string& logSetting) {
    run = Run{};
    run.startMicros = machineMonotonicMicros();
    logClose();
    logCloseOwnFile();
    nodeFolderClear();
    std::string why;
    if (!logSetting.empty() && !logOpen(logSetting, why)) {
        // A log the program cannot have costs the caller nothing: the sysop is told.
        run.logFailed = true;
        tellSysop("--log=" + logSetting + ": " + why + "; going on without the log", false);
    }
    logSetTag(nodeTag("?"));
}

void eventLogRefusal(const std::string& logSetting, std::string_view program,
                     std::string_view line) {
    std::string why;
    if (!logOpen(logSetting, why)) return;
    logSetTag(nodeTag("?"));
    eventLog("refused: " + std::string(program.empty() ? "program" : program) + ": " +
             std::string(line));
    logClose();
}

void eventNoteScreen() {
    run.lastLine.clear();
    const std::uint8_t* memory = videoSegmentMemory(videoActiveSegment());
    if (memory == nullptr) return;
    int columns = std::clamp(crtScreenColumns(), 1, 80);
    int rows = std::clamp(crtScreenRows(), 1, static_cast<int>(videoSegmentBytes / (columns * 2)));
    // The cursor stands after what was written last: on the row below a line the program ended
    // with a line end, else on that row.
    VideoCursor cursor = videoCursor();
    int lastRow = cursor.column == 0 ? cursor.row - 1 : cursor.row;
    if (lastRow < 0 || lastRow >= rows) return;
    const std::uint8_t* cells = memory + lastRow * columns * 2;
    int end = columns;
    while (end > 0 && (cells[(end - 1) * 2] == ' ' || cells[(end - 1) * 2] == 0))
        --end;
    for (int column = 0; column < end; ++column)
        cp437::appendUtf8(run.lastLine, cp437::glyphs[cells[column * 2]]);
}

void eventRunError(int code, std::string_view file, std::string_view reason) {
    run.runError = true;
    std::string text = "run-time error " + std::to_string(code);
    if (!file.empty()) text += ": " + std::string(file);
    if (!reason.empty())
        text += (file.empty() ? ": " : " (") + std::string(reason) + (file.empty() ? "" : ")");
    std::string fix = runErrorFix(code, file);
    if (!fix.empty()) text += "; " + fix;
    eventLog(text);
    if (!fix.empty()) machineAddFinalLine(fix);
}

std::string runErrorFix(int code, std::string_view file) {
    // A file the program reads from the current directory, missing there, while the drop file
    // came from another folder: the node's folder was not made the current directory.
    if (code != dosFileNotFound || file.empty() || run.dropFile.empty()) return {};
    std::string path(file);
    std::string current = dosCurrentDirectory();
    std::string dropFolder = folderOfPath(run.dropFile);
    if (folderOfPath(path) != current || dropFolder == current) return {};
    std::string name = path.substr(path.rfind('/') + 1);
    return "the drop file " + run.dropFile + " was read in " + dropFolder +
           ", and the current directory is " + current + ": --cd=" + dropFolder +
           " makes the node's folder the current directory (or --append=DIR finds " + name +
           " in DIR)";
}

void eventSignal(const char* name, bool ends) {
    if (ends) run.bySignal = true;
    if (name != nullptr) eventLog(std::string("signal ") + name);
}

std::vector<std::string> eventLastWords(int code) {
    bool failure = run.failure || run.runError || code != 0;
    // Taken: a later run on the same machine (a test's, a fuzz target's) keeps its own.
    std::vector<std::string> kept = std::move(run.kept);
    run.kept.clear();
    if (!failure || run.bySignal || run.hungUp) return {};
    return kept;
}

void eventEnd(int code) {
    bool failure = run.failure || run.runError || code != 0;
    if ((failure || run.hungUp) && !run.bySignal && !run.lastLine.empty())
        eventLog("last words: " + run.lastLine);
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.1f",
                  static_cast<double>(machineMonotonicMicros() - run.startMicros) / 1e6);
    eventLog("end: exit code " + std::to_string(code) + " after " + duration + " s");
    logClose();
    logCloseOwnFile();
}
