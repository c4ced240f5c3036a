#include "platform/host/telnet.h"

#include <bitset>

#include <libtelnet.h>

namespace {

// What we offer and accept: we echo and suppress go-ahead (character mode), the client may
// suppress go-ahead too; binary both ways keeps code-page bytes and CR whole where the client
// agrees. Anything else is refused by libtelnet.
const telnet_telopt_t options[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

} // namespace

struct TelnetFilter {
    telnet_t* state = nullptr;
    std::string* data = nullptr; // where the current call's output goes
    std::string* wire = nullptr;
    bool afterCr = false; // the last data byte was a CR: a LF or NUL right after it is dropped
    bool broken = false;  // libtelnet gave up on the stream: start a fresh tracker
    // The client started compressing what it sends (COMPRESS2, which only a server may start):
    // what libtelnet would inflate is dropped, so that a few bytes never become thousands of
    // keys, and the tracker starts fresh.
    bool inflating = false;
    // Options we have refused once, our side (WONT) and the client's (DONT). Their state never
    // changes, so a request asked again gets no second answer: a client that repeats one and
    // never reads cannot make us queue an answer for each.
    std::bitset<256> refusedOurs, refusedTheirs;
};

namespace {

bool weOffer(unsigned char option, bool ours) {
    for (const telnet_telopt_t* o = options; o->telopt >= 0; ++o)
        if (o->telopt == option) return ours ? o->us == TELNET_WILL : o->him == TELNET_DO;
    return false;
}

// An answer to the client's option talk: a refusal of an option we never take goes out once.
// libtelnet hands each negotiation over as its own three bytes.
void takeAnswer(TelnetFilter& t, const char* bytes, std::size_t size) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    if (size == 3 && b[0] == TELNET_IAC && (b[1] == TELNET_WONT || b[1] == TELNET_DONT)) {
        bool ours = b[1] == TELNET_WONT;
        if (!weOffer(b[2], ours)) {
            std::bitset<256>& refused = ours ? t.refusedOurs : t.refusedTheirs;
            if (refused[b[2]]) return;
            refused[b[2]] = true;
        }
    }
    t.wire->append(bytes, size);
}

void takeData(TelnetFilter& t, const char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        char c = bytes[i];
        if (t.afterCr && (c == '\n' || c == '\0')) {
            t.afterCr = false;
            continue;
        }
        t.afterCr = c == '\r';
        t.data->push_back(c);
    }
}

void onEvent(telnet_t*, telnet_event_t* ev, void* user) {
    auto& t = *static_cast<TelnetFilter*>(user);
    switch (ev->type) {
    case TELNET_EV_DATA:
        if (t.data && !t.inflating) takeData(t, ev->data.buffer, ev->data.size);
        break;
    case TELNET_EV_COMPRESS:
        if (ev->compress.state == 1) t.inflating = t.broken = true;
        break;
    case TELNET_EV_SEND:
        if (!t.wire) break;
        if (t.data)
            takeAnswer(t, ev->data.buffer, ev->data.size);
        else
            t.wire->append(ev->data.buffer, ev->data.size);
        break;
    case TELNET_EV_ERROR: t.broken = true; break;
    default: break;
    }
}

void fresh(TelnetFilter& t) {
    if (t.state) telnet_free(t.state);
    t.state = telnet_init(options, onEvent, 0, &t);
    t.broken = false;
    t.inflating = false;
}

} // namespace

TelnetFilter* telnetCreate() {
    auto* t = new TelnetFilter;
    fresh(*t);
    return t;
}

void telnetDestroy(TelnetFilter* t) {
    if (!t) return;
    if (t->state) telnet_free(t->state);
    delete t;
}

void telnetStart(TelnetFilter* t, std::string& wire) {
    t->wire = &wire;
    telnet_negotiate(t->state, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(t->state, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(t->state, TELNET_DO, TELNET_TELOPT_SGA);
    t->wire = nullptr;
}

void telnetInput(TelnetFilter* t, const std::uint8_t* bytes, std::size_t count, std::string& data,
                 std::string& wire) {
    t->data = &data;
    t->wire = &wire;
    telnet_recv(t->state, reinterpret_cast<const char*>(bytes), count);
    // A stream libtelnet cannot follow (an overlong subnegotiation, say) costs that sequence,
    // not the line.
    if (t->broken) fresh(*t);
    t->data = nullptr;
    t->wire = nullptr;
}

void telnetOutput(TelnetFilter* t, const std::uint8_t* bytes, std::size_t count,
                  std::string& wire) {
    t->wire = &wire;
    telnet_send(t->state, reinterpret_cast<const char*>(bytes), count);
    t->wire = nullptr;
}
