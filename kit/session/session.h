// The kit's one session record: caller, host, configuration, clock, input and output state,
// hot-key tables and the exit chain. Every kit routine and the door read and write it in place.
#pragma once

#include <array>
#include <cstdint>

#include "platform/dos.h"
#include "platform/pstring.h"

using BbsType = std::uint8_t;
using HotKeyHandler = void (*)();
using DoorHook = void (*)();
// The door's own status row (doorSetStatusLine): the row, its width, the session to show.
struct DoorSession;
using DoorStatusDraw = void (*)(std::uint8_t row, std::uint8_t width, const DoorSession& session);

// The door text device's text-file variable (see doortext.h).
struct DoorTextFile;
using DoorTextOp = std::uint16_t (*)(DoorTextFile&);
enum class DoorTextMode : std::uint8_t { Closed, Input, Output };
struct DoorTextFile {
    std::uint16_t handle = 0xFFFF;
    DoorTextMode mode = DoorTextMode::Closed;
    std::uint16_t bufferSize = 128;
    std::uint16_t position = 0;
    std::uint16_t end = 0;
    char buffer[128] = {};
    DoorTextOp open = nullptr;
    DoorTextOp transfer = nullptr;
    DoorTextOp flush = nullptr;
    DoorTextOp close = nullptr;
    PString<80> name;
};

// What the drop file tells of the caller beyond the session's own fields. Texts are as the file
// has them (letter case kept); a field the host's drop file does not carry stays empty or 0.
// Which drop file fills which field: docs/kit.md, "Caller details".
struct CallerDetails {
    PString<60> realName;         // the caller's real name, where the host also keeps an alias
    PString<60> alias;            // the caller's handle
    PString<60> location;         // where the caller calls from, e.g. "Springfield, IL"
    PString<20> homePhone;        // voice
    PString<20> dataPhone;        // business or data
    PString<10> birthDate;        // MM/DD/YY
    PString<10> expiryDate;       // of the caller's subscription, MM/DD/YY
    PString<10> lastCallDate;     // MM/DD/YY
    PString<10> lastCallTime;     // HH:MM
    PString<10> callTime;         // this call's start, HH:MM
    PString<10> lastNewFilesDate; // the last scan for new files, MM/DD/YY
    PString<60> conferences;      // the conferences the caller may join, as the host lists them
    PString<60> comment;          // the sysop's comment on the caller
    char protocol;                // the default transfer protocol's letter
    char sex;                     // 'M' or 'F'
    std::uint8_t expert;          // 1: expert menus
    std::uint8_t screenLines;     // the caller's screen length; the page pause follows it
    std::uint8_t screenColumns;   // the caller's screen width
    std::uint16_t age;            // years
    std::uint16_t conference;     // the conference the caller left for the door
    std::uint32_t userNumber;     // the caller's record in the host's user file
    std::uint32_t totalCalls;
    std::int32_t secondsLeft; // this call, as the host counted it
    std::uint32_t uploads;    // files
    std::uint32_t downloads;  // files
    std::uint32_t kbUploaded;
    std::uint32_t kbDownloaded;
    std::uint32_t kbDownloadedToday;
    std::uint32_t dailyKbLimit;   // the most the caller may download a day, in K
    std::uint32_t dailyFileLimit; // the most files the caller may download a day
    std::uint32_t filesToday;     // files downloaded today
    std::uint32_t doorsOpened;
    std::uint32_t messagesPosted;
};

struct DoorSession {
    // Caller and host.
    PString<30> userFirstName;
    PString<30> userLastName;
    std::uint16_t accessLevel;
    std::int16_t timeLeft;
    std::uint8_t comPort;
    std::uint16_t baudRate;
    std::uint8_t nodeNumber;
    std::uint8_t localMode;
    std::uint8_t graphicsMode;
    std::uint8_t ansiMode;
    BbsType bbsType;
    PString<255> dropPath;

    // Configuration.
    std::uint16_t maxTime;
    std::uint8_t quietMode;
    std::uint8_t colorMode;
    PString<31> sysopFirstName;
    PString<31> sysopLastName;
    PString<71> bbsName;
    std::uint8_t statusFore;
    std::uint8_t statusBack;
    std::uint8_t statusLineOn;
    std::uint8_t color1Mode;
    std::uint8_t use43Lines;
    std::uint8_t useFossil;
    std::uint8_t soundBlaster;
    std::uint16_t sbIrq;
    std::uint16_t sbAddress;

    // Session clock and time limit.
    std::uint16_t startHour;
    std::uint16_t startMinute;
    std::uint16_t startSecond;
    std::int16_t timeAdjust;
    std::uint8_t minMinutesLeft;
    std::uint8_t timeCheckOn;
    PString<255> timeoutFile;

    // Input.
    std::uint8_t pendingKey;
    std::uint8_t lastKeyRemote;
    PString<255> typeAhead;
    PString<255> macroText;
    PString<255> remoteTypeAhead;

    // Output and local screen.
    std::uint8_t localAnsi;
    std::uint16_t lineCount;
    std::uint8_t moreEnabled;
    std::uint8_t lastForeground;
    std::uint8_t foregroundCache;
    std::uint16_t defaultForeground;
    std::uint16_t defaultBackground;
    std::uint16_t localForeground;
    std::uint16_t localBackground;
    std::uint8_t screenRows;
    std::uint16_t savedTextMode;
    std::uint8_t statusRedraw;
    PString<66> doorName;

    // Hot-keys, indexed by letter - 'A'.
    std::array<HotKeyHandler, 26> hotKeyHandler;
    std::array<PString<255>*, 26> hotKeyLabel;

    // Exit chain and text device.
    ExitProc savedExitProc;
    std::uint8_t portSelected;
    DoorTextFile doorText;
    std::uint8_t deviceLastKey;

    // Key events, line input, the watching waits, time and inactivity warnings.
    std::uint8_t lastKeyExtended; // 1: waitForKey's last key is a sysop's scan code, not a letter
    std::array<std::uint16_t, 2> timeWarnings; // minutes left at which the caller is warned; 0 off
    std::uint8_t timeWarned;                   // bit i: timeWarnings[i] given
    std::uint16_t inactivityTimeout; // seconds without a key before the door ends; 0: never
    std::uint16_t inactivityWarning; // the caller is warned this many seconds before; 0: never
    std::uint32_t watchRefreshedAt;  // the watch's last status refresh, ms of day + 1; 0: none
    void (*inputFieldRedraw)();      // the open input field, drawn again after a notice line
    std::uint8_t outputDropped;      // 1: the time ran out while the caller's line was full;
                                     // output that finds it full again is dropped

    // ---- The door's hooks around the sysop's chat and DOS shell, and the caller's details ----
    // Each runs when set: before chat's first line and after its last (a door redraws its
    // screen there); before the shell's screen is saved and after it is restored.
    DoorHook beforeChat;
    DoorHook afterChat;
    DoorHook beforeShell;
    DoorHook afterShell;
    // Everything else the drop file told of the caller (see CallerDetails).
    CallerDetails caller;
    // ---- end of the block ----

    // ---- Paging the sysop, and the door's own status row ----
    // The caller may page the sysop from pageFrom up to pageUntil, minutes of the day (PAGEHOURS;
    // equal: all day), for pageSeconds, one ring a second (PAGELENGTH; 0: never).
    std::uint16_t pageFrom;
    std::uint16_t pageUntil;
    std::uint16_t pageSeconds;
    // The door's own words for the page; an empty text keeps the kit's.
    PString<80> pageText;             // before the dots, one a ring
    PString<80> pageNotAvailableText; // outside the paging hours
    PString<80> pageNoResponseText;   // nobody answered
    DoorStatusDraw statusDraw;        // the door draws the status row; none: the kit does
    // ---- end of the block ----
};

extern DoorSession session;

// The record as the program finds it at start: all zero except doorName.
void sessionReset();

// The port a remote session uses: the drop file's, or COM1 when the drop file names none
// (PCBOARD.SYS of PCBoard 12 carries no port). Start-up opens it, the DOS shell reopens it.
std::uint8_t callerPort();

// The caller's name as the drop file wrote it ("Jane Q Caller"), where the caller details hold
// it (caller.realName); else the session's first and last name. The session's own fields join a
// last name of two words ("QCALLER"), as the status line shows it; the sysop's log and his list
// of running doors show this.
std::string doorCallerName();
