// The web view of tavlo-sim: what a page is sent of a run, the listen address, and the
// server end to end through plain sockets: malformed and oversized requests, pages that
// go away, keys from the web and from the terminal together. Every wait is on what the
// program has done, bounded by a generous real time-out; none sleeps and hopes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tavlo.h"
#include "sim_run.h"
#include "support/eventually.h"
#include "tools/tavlo-sim/keys/key_script.h"
#include "tools/tavlo-sim/web/listen_address.h"
#include "tools/tavlo-sim/web/page_events.h"
#include "tools/tavlo-sim/web/page_state.h"
#include "tools/tavlo-sim/web/request_room.h"

namespace {

using std::chrono::milliseconds;
using tavlosim::WebCursor;
using tavlosim::WebView;

// PagesThatGoAwayLeaveNothingBehind counts on this value: one lasting page and seven more fill the
// server, and the next one gets 503.
constexpr size_t kWatchers = 8;  // the server's limit

// ---- the listen address ----------------------------------------------------------------

TEST(ListenAddress, TakesAPortWithOrWithoutAnAddress) {
    struct Case {
        const char *text;
        const char *host;
        int port;
    } good[] = {
        {"8080", "127.0.0.1", 8080},     {"0", "127.0.0.1", 0},
        {"0.0.0.0:80", "0.0.0.0", 80},   {"[::1]:65535", "::1", 65535},
        {"localhost:1", "localhost", 1},
    };
    for (const Case &c : good) {
        tavlosim::ListenAddress address;
        std::string error;
        ASSERT_TRUE(tavlosim::parse_listen_address(c.text, &address, &error)) << c.text;
        EXPECT_EQ(address.host, c.host) << c.text;
        EXPECT_EQ(address.port, c.port) << c.text;
    }
    // 65536 is one above the largest port, and "::1:80" does not tell where the address ends.
    // "-1", "+80", " 80" and the start of "80x" are numbers to strtol, so a parser built on it has
    // to refuse them itself.
    for (const char *bad : {"", "65536", "99999999999", "-1", "80x", ":80", "::1:80", "[::1]",
                            "[::1", "host:", "+80", " 80"}) {
        // Both are new for each text, so a message left by an earlier case cannot pass for this
        // one's.
        tavlosim::ListenAddress address;
        std::string error;
        EXPECT_FALSE(tavlosim::parse_listen_address(bad, &address, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
    for (const char *loopback : {"localhost", "127.0.0.1", "127.1.2.3", "::1"})
        EXPECT_TRUE(tavlosim::is_loopback(loopback)) << loopback;
    for (const char *other : {"0.0.0.0", "::", "10.0.0.1", "128.0.0.1", "evil.example", ""})
        EXPECT_FALSE(tavlosim::is_loopback(other)) << other;
}

// ---- when a request has come whole ---------------------------------------------------

TEST(RequestRoom, ARequestIsWholeWithItsHeadersAndTheBodyTheyGive) {
    constexpr size_t kBudget = 100;
    const std::string post = "POST /key HTTP/1.1\r\nHost: h\r\n";
    const struct {
        std::string bytes;
        bool whole;
    } cases[] = {
        {"", false},
        {"GET / HTTP/1.1\r\nHost: h\r\n", false},
        {"GET / HTTP/1.1\r\nHost: h\r\n\r\n", true},
        {"GET / HTTP/1.1\n\n", false},  // httplib ends lines with CRLF only
        {post + "Content-Length: 2\r\n\r\n5", false},
        {post + "content-LENGTH:2\r\n\r\n55", true},
        {post + "Content-Length: 2 \r\n\r\n55GET", true},  // pipelined
        {post + "X-Content-Length: 2\r\n\r\n", true},
        {post + "Content-Length: -5\r\n\r\n", true},                       // refused unread
        {post + "Content-Length: 99999999999999999999999\r\n\r\n", true},  // 413
        {post + "Transfer-Encoding: chunked\r\n\r\n", true},               // 411
        {std::string(kBudget - 1, 'a'), false},
        {std::string(kBudget, 'a'), true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tavlosim::request_is_whole(c.bytes, kBudget), c.whole) << c.bytes;
}

// ---- what a page is sent -------------------------------------------------------------

struct Event {
    // The data stays as it was sent: a JSON string still has its quotes and escapes.
    std::string name, data;
};

// The events of a server-sent stream; each is whole, its data one line.
std::vector<Event> parse_events(const std::string &stream) {
    std::vector<Event> events;
    // The iterator passes silently over text that does not match, which is why the lengths are
    // added up afterwards.
    static const std::regex kEvent("event: ([a-z]+)\ndata: ([^\n]*)\n\n");
    for (std::sregex_iterator at(stream.begin(), stream.end(), kEvent), end; at != end; ++at)
        events.push_back({(*at)[1], (*at)[2]});
    // An event has 16 characters besides its name and data: "event: " is 7, the line feed 1,
    // "data: " 6 and the two closing line feeds 2. An "end" event with "{}" is thus 21 long. Any
    // stray or cut text makes the sum differ from the stream's size.
    size_t length = 0;
    for (const Event &e : events) length += 16 + e.name.size() + e.data.size();
    EXPECT_EQ(length, stream.size()) << "not only whole events:\n" << stream;
    return events;
}

// Order and repeats are kept, so comparing the result also checks the order of sending.
std::vector<std::string> names_of(const std::vector<Event> &events) {
    std::vector<std::string> names;
    for (const Event &e : events) names.push_back(e.name);
    return names;
}

// Asks with no waiting time, so the result is what the cursor has not seen yet, possibly nothing.
// The cursor moves on with each call, and a caller that does not care whether the run is over
// leaves out the last argument.
std::string take(WebView &view, WebCursor *cursor, bool *over = nullptr) {
    bool ended;
    std::string events = view.events_since(cursor, milliseconds(0), &ended);
    if (over) *over = ended;
    return events;
}

TEST(WebView, ANewPageIsSentEverythingAndThenOnlyWhatChanged) {
    WebView view;
    devsim::Glass glass;
    // show_glass returns the number of the new screen, or 0 when the glass equals the one shown
    // before. A repeated glass therefore uses up no number.
    glass.px[0][0] = true;
    EXPECT_EQ(view.show_glass(glass), 1u);
    EXPECT_EQ(view.show_glass(glass), 0u) << "the same glass is no new screen";
    view.add_log("first");
    WebCursor page;
    std::vector<Event> events = parse_events(take(view, &page));
    // The lights and the state are sent although nothing has set them yet: a new page gets a full
    // picture, not only what has been reported.
    EXPECT_EQ(names_of(events),
              (std::vector<std::string>{"panel", "screen", "lights", "log", "state"}));
    EXPECT_EQ(events[0].data,
              R"({"width":132,"height":64,"margin":2,"ink":"#232B20","field":"#B4C89A"})");
    EXPECT_EQ(events[3].data, "\"first\"");
    EXPECT_EQ(events[4].data, "\"running\"");
    EXPECT_EQ(take(view, &page), "") << "nothing changed";

    // A page that looks only now and then gets the newest screen, not every one.
    for (int i = 1; i <= 3; ++i) {
        // These become screens 2, 3 and 4. The page did not look in between, so its next take
        // holds number 4 alone.
        glass.px[1][i] = true;
        view.show_glass(glass);
    }
    devsim::link::Lights lights;
    lights.led = 5;
    // 0x30 appears in the JSON as decimal 48.
    lights.ext_led = 0x30;
    lights.backlight = 1;
    view.show_lights(lights);
    events = parse_events(take(view, &page));
    EXPECT_EQ(names_of(events), (std::vector<std::string>{"screen", "lights"}));
    EXPECT_TRUE(contains(events[0].data, "\"number\":4,")) << events[0].data;
    EXPECT_EQ(events[1].data, R"({"led":5,"ext_led":48,"backlight":1})");

    bool over = false;
    // Ending the run changes the state first and then sends "end"; only this last take reports
    // that the stream is over.
    view.finish("exited with status 0");
    events = parse_events(take(view, &page, &over));
    EXPECT_TRUE(over);
    EXPECT_EQ(names_of(events), (std::vector<std::string>{"state", "end"}));
    EXPECT_EQ(events[0].data, "\"exited with status 0\"");
}

TEST(WebView, TheScreenIsSentAsTheLinkPacksIt) {
    // Bit x + 132 y of 1056 bytes, least significant bit first.
    devsim::Glass glass;
    // The glass is indexed by row and then column. Pixel (9, 0) is bit 9, which is bit 1 of byte
    // 1, so the first two bytes are 01 and 02.
    glass.px[0][0] = glass.px[0][9] = glass.px[63][131] = true;
    const std::string data = parse_events(tavlosim::screen_event(7, glass))[0].data;
    // 1056 bytes are 2112 hexadecimal digits. As this cuts by position, the next line builds the
    // whole data again around the digits, which proves that there are neither more nor fewer.
    const std::string hex = data.substr(data.find("\"pixels\":\"") + 10, 2112);
    ASSERT_EQ(data, "{\"number\":7,\"pixels\":\"" + hex + "\"}");
    std::string expected(2112, '0');
    expected.replace(0, 4, "0102");   // (0, 0) and (9, 0)
    // 131 + 132 * 63 = 8447, which is bit 7 of byte 1055: the value 80 in the last two digits.
    expected.replace(2110, 2, "80");  // (131, 63): bit 8447
    EXPECT_EQ(hex, expected);
}

TEST(WebView, LogLinesAreKeptBoundedAndSentAsJson) {
    WebView view;
    for (size_t i = 0; i < WebView::kLogKept + 50; ++i) view.add_log("line " + std::to_string(i));
    view.add_log(std::string(5000, 'x'));
    view.add_log("quote \" back \\ tab \t line\nfeed \r esc \033 del \177 \xC3\xA9");
    // A page that joins this late is still sent the lines that were kept, each as an event of its
    // own.
    WebCursor late;
    const std::vector<Event> events = parse_events(take(view, &late));
    std::vector<std::string> lines;
    for (const Event &e : events)
        if (e.name == "log") lines.push_back(e.data);
    ASSERT_EQ(lines.size(), WebView::kLogKept);
    EXPECT_EQ(lines[0], "\"line 52\"") << "the oldest lines went";
    // The second newest line is the one of 5000 characters. The limit counts the text before
    // quoting, hence the 2 added.
    EXPECT_EQ(lines[WebView::kLogKept - 2].size(), WebView::kLineKept + 2)
        << "cut, with its quotes";
    // The last part is an ordinary literal because \x escapes mean nothing inside a raw string.
    EXPECT_EQ(lines.back(),
              R"("quote \" back \\ tab \u0009 line\u000Afeed \u000D esc \u001B del \u007F )"
              "\xC3\xA9\"");
}

TEST(WebView, KeysComeOutInTheirOrderAndAreBounded) {
    WebView view;
    // The descriptor is readable as long as keys wait, so a loop can poll it beside its other
    // descriptors.
    pollfd ready = {view.key_fd(), POLLIN, 0};
    EXPECT_EQ(poll(&ready, 1, 0), 0) << "no key waits";
    // The repeated 5 must come out twice: equal keys are separate presses and are not merged.
    const std::vector<uint16_t> keys = {5, TAVLO_KEY_DOWN, 5};
    for (uint16_t code : keys) EXPECT_TRUE(view.press(code));
    EXPECT_EQ(poll(&ready, 1, 0), 1);
    EXPECT_EQ(view.take_keys(), keys);
    // Taking the keys must also clear the descriptor, or a loop that polls it would wake again and
    // again for nothing.
    EXPECT_EQ(poll(&ready, 1, 0), 0) << "taken";
    for (size_t i = 0; i < WebView::kKeysWaiting; ++i) EXPECT_TRUE(view.press(1));
    // A key too many is refused and not swapped for an older one; the queue still holds
    // kKeysWaiting keys afterwards.
    EXPECT_FALSE(view.press(2)) << "a page that presses faster than the host takes";
    EXPECT_EQ(view.take_keys().size(), WebView::kKeysWaiting);
    // The queue has just been emptied, so the refusal below comes from the end of the run and not
    // from a full queue.
    view.finish("exited with status 0");
    EXPECT_FALSE(view.press(1)) << "the run is over";
}

// ---- the server, end to end ------------------------------------------------------------

// A connection to the server on loopback, or -1.
int connect_to(int port) {
    const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(sock, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) return sock;
    close(sock);
    return -1;
}

// A request on a connection of its own; the answer until the server closes it, or
// what came within the time-out.
std::string ask(int port, const std::string &request, milliseconds limit = milliseconds(10000)) {
    const int sock = connect_to(port);
    std::string answer;
    if (sock >= 0) {
        // The server may answer and close before it has read all of an oversized request.
        send(sock, request.data(), request.size(), MSG_NOSIGNAL);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        char buffer[4096];
        for (pollfd ready = {sock, POLLIN, 0}; std::chrono::steady_clock::now() < deadline;) {
            if (poll(&ready, 1, 50) <= 0) continue;
            const ssize_t n = recv(sock, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            answer.append(buffer, static_cast<size_t>(n));
        }
        close(sock);
    }
    return answer;
}

int status_of(const std::string &answer) {
    // The prefix is 9 characters long and atoi stops at the space after the number: "HTTP/1.1 204
    // No Content" gives 204. Anything else, an empty answer included, gives 0.
    return answer.compare(0, 9, "HTTP/1.1 ") == 0 ? atoi(answer.c_str() + 9) : 0;
}

// Extra headers go in as they are, so each must bring its own "\r\n". The length is counted from
// the word, and "Connection: close" lets ask return when the answer is complete instead of waiting
// for its time-out.
std::string post_key(const std::string &word, const std::string &host = "127.0.0.1",
                     const std::string &headers = "") {
    return "POST /key HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n" + headers +
           "Content-Length: " + std::to_string(word.size()) + "\r\n\r\n" + word;
}

std::string get(const std::string &path, const std::string &host = "127.0.0.1") {
    // The path is not encoded or tidied, so "/../../etc/passwd" reaches the server just as
    // written.
    return "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
}

// A page's stream of events, open until closed.
class Watcher {
public:
    explicit Watcher(int port) : sock_(connect_to(port)) {
        if (sock_ >= 0) {
            const std::string request = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
            send(sock_, request.data(), request.size(), MSG_NOSIGNAL);
        }
    }
    ~Watcher() {
        if (sock_ >= 0) close(sock_);
    }

    // Reads until the stream holds `text`, or it ends.
    bool read_until(const std::string &text) {
        // The text is looked for before reading, so a text that came earlier is found without
        // waiting. The wait also ends when the stream does, which is why the text is looked for
        // once more below.
        eventually([&] { return contains(stream_, text) || !read_some(sock_, &stream_, 50); },
                   kPatience);
        return contains(stream_, text);
    }
    // Waits for the blank line that ends the headers, so the status line is whole. A stream that
    // ends or stays silent before that gives 0.
    int status() { return read_until("\r\n\r\n") ? status_of(stream_) : 0; }
    const std::string &stream() const { return stream_; }

private:
    int sock_;
    // Everything received since the start: the headers, the chunk sizes and the events. Nothing is
    // dropped, so a test can look for earlier text at any time.
    std::string stream_;
};

// tavlo-sim --web on any free port, without a terminal; its output read as it comes.
class WebRun : public ::testing::Test {
protected:
    void start(std::vector<std::string> args) {
        args.insert(args.begin(), TAVLO_SIM);
        int out[2], err[2];
        // O_CLOEXEC closes the pipes' own descriptors when the program starts. The copies that
        // dup2 makes as 1 and 2 do not carry the flag and stay open.
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
        pid_ = fork();
        if (pid_ == 0) {
            // Standard input is /dev/null, so the program finds no terminal there even when the
            // tests are run from one.
            dup2(open("/dev/null", O_RDONLY), 0);
            dup2(out[1], 1);
            dup2(err[1], 2);
            std::vector<char *> argv;
            // The pointers lead into args, which stays alive and unchanged until execv; the list
            // must end with a null pointer.
            for (std::string &arg : args) argv.push_back(&arg[0]);
            argv.push_back(nullptr);
            execv(TAVLO_SIM, argv.data());
            // Reached only if execv fails. _exit leaves out the exit handlers and buffered output
            // that the child copied from the test program.
            _exit(127);
        }
        // The parent has to give up its write ends, or reading would never report the end of the
        // output after the child exits.
        close(out[1]);
        close(err[1]);
        out_fd_ = out[0];
        err_fd_ = err[0];
    }

    // The port of the greeting on standard error.
    int start_web(const std::string &host_mode) {
        // Port 0 lets the system choose a free port, so tests running side by side do not collide.
        // The number is then known only from the greeting.
        start({"--web", "0", "--", TAVLO_SIM_TEST_HOST, host_mode});
        const std::string greeting = "the web view is at http://127.0.0.1:";
        // 0 says that no greeting came; the tests check for it before they connect.
        if (!wait_for(errors_, greeting)) return 0;
        port_ = atoi(errors_.c_str() + errors_.find(greeting) + greeting.size());
        return port_;
    }

    void TearDown() override {
        // Runs after a failed assertion too, when the program may still be going. ended_ is true
        // once finish has collected the child; its number may belong to another process by then
        // and must not be signalled.
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_fd_ >= 0) close(out_fd_);
        if (err_fd_ >= 0) close(err_fd_);
    }

    // Reads both outputs until `text` is in `which`, or both have ended.
    bool wait_for(const std::string &which, const std::string &text) {
        // `which` has to be output_ or errors_ itself, since read_outputs appends to those while
        // this waits; any other string would not change. Both pipes are read whichever is asked
        // for, so the program cannot block on a full one.
        eventually([&] { return contains(which, text) || !read_outputs(); }, kPatience);
        return contains(which, text);
    }

    // What both outputs give within a while; false once both have ended.
    bool read_outputs() {
        pollfd ready[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
        // Nothing within 100 ms counts as still open, so a quiet program is not taken for one that
        // has ended.
        if (poll(ready, 2, 100) <= 0) return true;
        bool open = false;
        for (int i = 0; i < 2; ++i) {
            char buffer[65536];
            // An output that has nothing to report gets -1, as a failed read does, and counts as
            // open. Only a read of 0 is an end, so the result turns false once both give 0 in the
            // same pass.
            const ssize_t n = ready[i].revents ? read(ready[i].fd, buffer, sizeof buffer) : -1;
            if (n > 0) (i == 0 ? output_ : errors_).append(buffer, static_cast<size_t>(n));
            open = open || n != 0;
        }
        return open;
    }

    int finish() {
        // This text is not expected to come, so the wait normally lasts until both outputs have
        // ended. By then everything printed is in output_ and errors_, and the exit status can be
        // collected.
        wait_for(output_, "\x01never");
        ended_ = waitpid(pid_, &status_, 0) == pid_;
        return status_;
    }

    int threads() const {
        // The kernel gives the count in a line such as "Threads: 5"; atoi skips the blanks before
        // the number. -1 means that the process or the line was not found.
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.compare(0, 8, "Threads:") == 0) return atoi(line.c_str() + 8);
        return -1;
    }

    // The values of -1 and false tell TearDown what was never started or opened, so it also works
    // when start fails early.
    pid_t pid_ = -1;
    int out_fd_ = -1, err_fd_ = -1, port_ = 0, status_ = 0;
    bool ended_ = false;
    std::string output_, errors_;
};

TEST_F(WebRun, MalformedAndOversizedRequestsAreRefusedAndTheRunGoesOn) {
    const int port = start_web("form");
    ASSERT_GT(port, 0) << errors_;
    const std::string host = "Host: 127.0.0.1\r\n";
    const std::string chunk = "400\r\n" + std::string(1024, '5') + "\r\n";
    std::string chunks;
    for (int i = 0; i < 20; ++i) chunks += chunk;
    std::string binary;
    for (int i = 0; i < 1024; ++i) binary += static_cast<char>(i);
    struct Case {
        const char *what;
        std::string request;
        int status;
    } cases[] = {
        {"no HTTP at all", "GARBAGE\r\n\r\n", 400},
        {"binary bytes", binary, 400},
        {"a NUL in the path", std::string("GET /\0 HTTP/1.1\r\n", 17) + host + "\r\n", 400},
        {"an unknown method", "BREW /key HTTP/1.1\r\n" + host + "\r\n", 400},
        {"an unknown version", "GET / HTTP/9.9\r\n" + host + "\r\n", 400},
        {"a path too long", get("/" + std::string(10000, 'a')), 414},
        {"a request line past the budget", get("/" + std::string(40000, 'a')), 414},
        {"a header line too long",
         "GET / HTTP/1.1\r\n" + host + "X: " + std::string(10000, 'a') + "\r\n\r\n", 400},
        {"a header section too long",
         "GET / HTTP/1.1\r\n" + host +
             [] {
                 std::string h;
                 for (int i = 0; i < 2000; ++i) h += "X: " + std::string(1000, 'a') + "\r\n";
                 return h;
             }() +
             "\r\n",
         400},
        {"a body too long", post_key(std::string(100000, '5')), 413},
        {"a negative length", "POST /key HTTP/1.1\r\n" + host + "Content-Length: -5\r\n\r\n5", 413},
        {"a chunked key",
         "POST /key HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n1\r\n5\r\n0\r\n\r\n",
         411},
        {"a chunked body past the budget",
         "POST /key HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n" + chunks +
             "0\r\n\r\n",
         411},
        {"an unknown key", post_key("okay"), 400},
        {"no key", post_key(""), 400},
        {"two keys at once", post_key("5 5"), 400},
        {"a key with a line feed", post_key("5\n"), 400},
        {"a key by another name of this machine", post_key("5", "evil.example"), 403},
        {"a key from another site", post_key("5", "127.0.0.1", "Origin: http://evil.example\r\n"),
         403},
        {"the page under another name", get("/", "evil.example:8080"), 403},
        {"a file outside the page", get("/../../etc/passwd"), 404},
        {"a file that is not there", get("/main.cpp"), 404},
        {"keys read back", get("/key"), 404},
    };
    for (const Case &c : cases) {
        const std::string answer = ask(port, c.request);
        EXPECT_EQ(status_of(answer), c.status) << c.what << ": " << answer.substr(0, 200);
    }
    // The page and its files, and keys pressed as the page presses them.
    EXPECT_EQ(status_of(ask(port, get("/"))), 200);
    EXPECT_EQ(status_of(ask(port, get("/app.js"))), 200);
    EXPECT_EQ(status_of(ask(port, get("/", "localhost:9000"))), 200) << "through ssh -L";
    const std::string here = "127.0.0.1:" + std::to_string(port);
    for (const char *word : {"2", "down", "mode", "7", "ok"}) {
        const std::string request = post_key(word, here, "Origin: http://" + here + "\r\n");
        EXPECT_EQ(status_of(ask(port, request)), 204) << word;
    }
    ASSERT_TRUE(wait_for(output_, "form: 1 user \"a\" password \"7\"\n")) << output_;
    EXPECT_EQ(WEXITSTATUS(finish()), 0) << output_;
    EXPECT_TRUE(contains(output_, "tavlo-sim: the host exited with status 0\n"));
}

// Off loopback a page of another site reaches the run neither by a name of its own made
// to resolve here (its Host) nor by posting keys (its Origin, or none); curl gives the
// token that the start printed.
TEST_F(WebRun, OffLoopbackOnlyItsOwnNamesAnswerAndKeysNeedThePageOrToken) {
    start({"--web", "0.0.0.0:0", "--web-host", "tavlo.test", "--", TAVLO_SIM_TEST_HOST, "form"});
    // Listening on every interface, the program has no single address to print and puts these
    // words in its place; only the port is read from here.
    const std::string greeting = "the web view is at http://AN-ADDRESS-OF-THIS-MACHINE:";
    const std::string token_is = "need the token ";
    // Waits for the header's name and not just for the greeting, because the token is cut out of
    // the same text below.
    ASSERT_TRUE(wait_for(errors_, "X-Tavlo-Token")) << errors_;
    const int port = atoi(errors_.c_str() + errors_.find(greeting) + greeting.size());
    // The token is the 32 characters after these words.
    const std::string token = errors_.substr(errors_.find(token_is) + token_is.size(), 32);
    ASSERT_GT(port, 0) << errors_;
    const std::string here = "127.0.0.1:" + std::to_string(port);
    const std::string evil = "evil.example:" + std::to_string(port);
    // Gives the token in the query alone, with no Origin and no header, so an accepted key proves
    // that the query is enough.
    auto post_with_token = [&](const std::string &word, const std::string &query) {
        return "POST /key?" + query + " HTTP/1.1\r\nHost: " + here +
               "\r\nConnection: close\r\nContent-Length: " + std::to_string(word.size()) +
               "\r\n\r\n" + word;
    };
    // Off loopback the port in Host counts as well, unlike in the loopback test. The wrong token
    // is the right one with a character added, so comparing only the beginning would let it in.
    // The last case shows that a valid token does not make up for a wrong Host.
    const struct {
        const char *what;
        std::string request;
        int status;
    } refused[] = {
        {"a name made to resolve here", get("/", evil), 403},
        {"the run's events under that name", get("/events", evil), 403},
        {"this address at another port", get("/", "127.0.0.1:1"), 403},
        {"this address without the port", get("/", "127.0.0.1"), 403},
        {"a loopback name not given", get("/", "localhost:" + std::to_string(port)), 403},
        {"no Host at all", "GET / HTTP/1.0\r\n\r\n", 403},
        {"a key without Origin or token", post_key("5", here), 403},
        {"a key from another site", post_key("5", here, "Origin: http://evil.example\r\n"), 403},
        {"a key with a wrong token", post_key("5", here, "X-Tavlo-Token: " + token + "0\r\n"), 403},
        {"a key by another name, with the token",
         post_key("5", evil, "X-Tavlo-Token: " + token + "\r\n"), 403},
    };
    for (const auto &c : refused) EXPECT_EQ(status_of(ask(port, c.request)), c.status) << c.what;
    EXPECT_EQ(status_of(ask(port, get("/", here))), 200);
    // A name given with --web-host is matched without regard to case and with any port.
    EXPECT_EQ(status_of(ask(port, get("/", "TAVLO.test:8443"))), 200) << "a --web-host name";
    // The keys use the three accepted ways in turn: a matching Origin, the token in a header and
    // the token in the query. They fill in the form only if all five arrive in order.
    const std::string keys[] = {
        post_key("2", here, "Origin: http://" + here + "\r\n"),  // the page
        post_key("down", here, "X-Tavlo-Token: " + token + "\r\n"),
        post_with_token("mode", "token=" + token),
        post_key("7", "tavlo.test", "Origin: http://tavlo.test\r\n"),
        post_with_token("ok", "token=" + token),
    };
    for (const std::string &key : keys) EXPECT_EQ(status_of(ask(port, key)), 204) << key;
    ASSERT_TRUE(wait_for(output_, "form: 1 user \"a\" password \"7\"\n")) << output_;
    EXPECT_EQ(WEXITSTATUS(finish()), 0) << output_;
}

// A browser asks for every file the page names and, unless the page declares its icon,
// for /favicon.ico: none of those may be missing.
TEST_F(WebRun, EveryFileThePageNamesIsServedAndItsIconIsInline) {
    const int port = start_web("form");
    ASSERT_GT(port, 0) << errors_;
    const std::string page = ask(port, get("/"));
    ASSERT_EQ(status_of(page), 200) << page;
    static const std::regex kIcon("<link rel=\"icon\" href=\"data:image/[^\"]+\">");
    EXPECT_TRUE(std::regex_search(page, kIcon)) << "the browser would ask for /favicon.ico";
    // Only values that begin with a slash match, so the icon's data: address is left out. The
    // second group is the path.
    static const std::regex kFile("(href|src)=\"(/[^\"]*)\"");
    std::set<std::string> files;
    for (std::sregex_iterator at(page.begin(), page.end(), kFile), end; at != end; ++at)
        files.insert((*at)[2]);
    // The set is compared exactly, so a file added to the page has to be added here too; the loop
    // then asks for each one.
    EXPECT_EQ(files, (std::set<std::string>{"/app.js", "/style.css"}));
    for (const std::string &file : files) EXPECT_EQ(status_of(ask(port, get(file))), 200) << file;
}

TEST_F(WebRun, PagesThatGoAwayLeaveNothingBehind) {
    const int port = start_web("form");
    ASSERT_GT(port, 0) << errors_;
    // Stays open through all the rounds and holds one of the server's places, which leaves
    // kWatchers - 1 for the others.
    Watcher first(port);
    ASSERT_TRUE(first.read_until("event: state")) << first.stream();
    // Counted once the first page is being served, so the threads the server needs for that are
    // already in the number.
    const int threads_at_start = threads();
    for (int round = 0; round < 3; ++round) {
        // The pages are destroyed at the end of each round, which closes their connections all at
        // once.
        std::vector<std::unique_ptr<Watcher>> pages;
        // The places of the last round's pages come free as soon as they are noticed.
        ASSERT_TRUE(eventually([&] {
            // A page that is turned away is closed when this attempt ends, and the next attempt
            // opens a new one. Only pages with status 200 are kept, so the list grows as the
            // server frees places.
            auto page = std::make_unique<Watcher>(port);
            if (page->status() == 200) pages.push_back(std::move(page));
            return pages.size() == kWatchers - 1;
        })) << "round "
            << round;
        Watcher one_too_many(port);
        EXPECT_EQ(one_too_many.status(), 503);
        // Half a request, and a connection that says nothing, before they all go.
        ask(port, "GET /events HTTP/1.1\r\nHo", milliseconds(0));
        // With a limit of 0 this connects, sends nothing and closes.
        ask(port, "", milliseconds(0));
    }
    // Three rounds of seven pages, and the broken connections between them, must leave the number
    // of threads as it was.
    EXPECT_EQ(threads(), threads_at_start) << "a thread for each page";
    EXPECT_EQ(status_of(ask(port, post_key("ok"))), 204);
    ASSERT_TRUE(wait_for(output_, "form: 1 user \"\" password \"\"\n")) << output_;
    EXPECT_EQ(WEXITSTATUS(finish()), 0);
    // The first page saw it all: the form's screens, its end and the end of the run.
    EXPECT_TRUE(first.read_until("event: end\n")) << first.stream().substr(0, 2000);
    // The log line is JSON inside the event, so the quotes the form printed have a backslash
    // before them.
    EXPECT_TRUE(contains(first.stream(), "data: \"form: 1 user \\\"\\\" password \\\"\\\"\"\n"));
    EXPECT_TRUE(contains(first.stream(), "data: \"exited with status 0\"\n"));
}

// Connections that send their request a byte now and then, or nothing, hold a place
// each until their time is up, and no thread: a page, its stream and its keys are
// answered while two hundred of them are open, more than may wait at once.
TEST_F(WebRun, SlowAndSilentClientsDoNotKeepThePageFromAnswering) {
    const int port = start_web("form");
    ASSERT_GT(port, 0) << errors_;
    const std::string slow_request = get("/");
    std::vector<int> slow(200, -1);
    std::vector<size_t> sent(slow.size(), 0);
    // Those that the server has closed are opened again, so that all are open whenever
    // a page asks; the even ones send a byte more each time.
    auto keep_slow_clients = [&] {
        for (size_t i = 0; i < slow.size(); ++i) {
            pollfd ended = {slow[i], POLLIN, 0};
            if (slow[i] >= 0 && poll(&ended, 1, 0) > 0) {
                close(slow[i]);
                slow[i] = -1;
            }
            if (slow[i] < 0) {
                slow[i] = connect_to(port);
                sent[i] = 0;
            }
            if (i % 2 == 0 && sent[i] + 1 < slow_request.size())
                send(slow[i], &slow_request[sent[i]++], 1, MSG_NOSIGNAL);
        }
    };
    keep_slow_clients();
    EXPECT_EQ(status_of(ask(port, get("/"))), 200);
    keep_slow_clients();
    Watcher page(port);
    EXPECT_EQ(page.status(), 200);
    EXPECT_TRUE(page.read_until("event: state")) << page.stream();
    keep_slow_clients();
    EXPECT_EQ(status_of(ask(port, get("/app.js"))), 200);

    // A byte every 100 ms never lets a read wait long, yet the request runs out of time
    // (its answer is a refusal, the connection closed) long before it would be whole.
    const int drip = connect_to(port);
    const std::string endless = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    send(drip, endless.data(), endless.size(), MSG_NOSIGNAL);
    std::string refusal;
    int bytes = 0;
    for (; bytes < 300 && read_some(drip, &refusal, 100); ++bytes) send(drip, "a", 1, MSG_NOSIGNAL);
    close(drip);
    EXPECT_LT(bytes, 300) << "the connection outlived 300 bytes at 10 a second";
    EXPECT_EQ(status_of(refusal), 400) << refusal;

    // Left alone, every slow client is closed.
    const auto patience = std::chrono::steady_clock::now() + kPatience;
    for (int sock : slow) {
        ASSERT_GE(sock, 0);
        std::string rest;
        while (read_some(sock, &rest, 100))
            ASSERT_LT(std::chrono::steady_clock::now(), patience) << "a slow client is kept";
        close(sock);
    }
    EXPECT_EQ(status_of(ask(port, post_key("ok"))), 204);
    ASSERT_TRUE(wait_for(output_, "form: 1 user \"\" password \"\"\n")) << output_;
    EXPECT_EQ(WEXITSTATUS(finish()), 0);
    EXPECT_TRUE(page.read_until("event: end\n")) << page.stream().substr(0, 2000);
}

TEST_F(WebRun, APageSeesTheLightsAndTheScreensThatThePrintedRunShows) {
    start({"--web", "0", "--ascii", "--", TAVLO_SIM_TEST_HOST, "lit-form"});
    const std::string greeting = "the web view is at http://127.0.0.1:";
    ASSERT_TRUE(wait_for(errors_, greeting)) << errors_;
    const int port = atoi(errors_.c_str() + errors_.find(greeting) + greeting.size());
    Watcher page(port);
    ASSERT_TRUE(
        page.read_until("event: lights\ndata: {\"led\":5,\"ext_led\":48,\"backlight\":1}\n"))
        << page.stream().substr(0, 3000);
    ASSERT_TRUE(page.read_until("event: screen\n"));
    EXPECT_EQ(status_of(ask(port, post_key("cancel"))), 204);
    EXPECT_EQ(WEXITSTATUS(finish()), 0) << output_;
    // The last "\r\n" is the end of the chunk that holds the event. Waiting for it makes sure that
    // the loop below finds that chunk whole.
    ASSERT_TRUE(page.read_until("event: end\ndata: {}\n\n\r\n"));
    // Every screen the page was sent is the one printed under its number.
    const std::string body = page.stream().substr(page.stream().find("\r\n\r\n") + 4);
    std::string events;  // the chunks' contents
    // A chunk is its size in hexadecimal, "\r\n", the contents and another "\r\n". For
    // "5\r\nhello\r\n" at 0 the size is 5, the contents start at 3 and the next chunk at 10. The
    // sizes must come out before parse_events, which accepts nothing between events.
    for (size_t at = 0; at < body.size();) {
        const size_t size = strtoul(body.c_str() + at, nullptr, 16);
        const size_t start = body.find("\r\n", at) + 2;
        events += body.substr(start, size);
        at = start + size + 2;
    }
    int screens = 0;
    for (const Event &e : parse_events(events)) {
        if (e.name != "screen") continue;
        // The number begins after the 10 characters of {"number": and atoi stops at the comma.
        const int number = atoi(e.data.c_str() + 10);
        // The " at " after the number keeps screen 1 from matching screen 12.
        const size_t printed = output_.find("screen " + std::to_string(number) + " at ");
        ASSERT_NE(printed, std::string::npos) << number;
        // The picture starts on the line after the heading: 64 rows of 132 pixels, each with its
        // line feed, make 133 * 64 characters.
        const devsim::Glass glass =
            devsim::Glass::from_text(output_.substr(output_.find('\n', printed) + 1, 133 * 64));
        // The printed picture is packed again by the same function and compared as text, so one
        // wrong pixel is enough to fail.
        EXPECT_EQ(e.data, parse_events(tavlosim::screen_event(number, glass))[0].data) << number;
        ++screens;
    }
    // A lower bound, because a page may miss screens that were replaced before it was sent them.
    EXPECT_GE(screens, 2) << "the form, and the notice after it";
    EXPECT_TRUE(contains(output_, "\ntext ")) << "the texts read on a screen, as a scripted run";
    EXPECT_TRUE(contains(output_, "form: 2 user \"\" password \"\"\n")) << output_;
}

TEST(WebCommandLine, BadCombinationsAndATakenPortAreRefusedBeforeTheHostStarts) {
    // Binding to port 0 takes a free port, getsockname tells which, and the socket keeps listening
    // through all the cases so that the port stays in use.
    const int taken = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    ASSERT_EQ(getsockname(taken, reinterpret_cast<sockaddr *>(&address), &length), 0);
    const std::string port = std::to_string(ntohs(address.sin_port));
    struct Case {
        std::vector<std::string> args;
        // 2 stands for a mistake in the command line, 1 for a correct one whose port cannot be
        // had.
        int status;
        std::string says;
    } cases[] = {
        {{"--web", "http://localhost"}, 2, "--web takes"},
        {{"--web", "0", "--keys", "ok"}, 2, "no --keys or --png"},
        {{"--web", "0", "--png", "/tmp"}, 2, "no --keys or --png"},
        {{"--web-host", "buildbox"}, 2, "--web-host goes with --web"},
        {{"--web", "127.0.0.1:" + port}, 1, "cannot listen on 127.0.0.1:" + port},
    };
    for (Case &c : cases) {
        c.args.insert(c.args.begin(), TAVLO_SIM);
        // The host would print "started" if it ran, so its absence from the output shows that the
        // refusal came first.
        c.args.insert(c.args.end(), {"--", TAVLO_SIM_TEST_HOST, "command", "echo started"});
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(open("/dev/null", O_RDONLY), 0);
            // Both outputs go into one pipe, so the message is found on whichever it was printed.
            dup2(out[1], 1);
            dup2(out[1], 2);
            std::vector<char *> argv;
            for (std::string &arg : c.args) argv.push_back(&arg[0]);
            argv.push_back(nullptr);
            execv(TAVLO_SIM, argv.data());
            _exit(127);
        }
        // Without this the loop below would wait for ever, as the parent itself would still hold a
        // write end.
        close(out[1]);
        std::string output;
        char buffer[4096];
        // Reads to the end before waiting for the child, which could otherwise block on a full
        // pipe and never exit.
        for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
            output.append(buffer, static_cast<size_t>(n));
        close(out[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.args[2] << ": " << output;
        EXPECT_TRUE(contains(output, c.says)) << output;
        EXPECT_FALSE(contains(output, "started")) << "the host ran";
    }
    close(taken);
}

TEST(WebCommandLine, ThePageHasAKeyForEveryCodeOfTheKeypad) {
    std::ifstream file(TAVLO_WEB_PAGE);
    // The extra parentheses keep this from being read as the declaration of a function.
    const std::string page((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    static const std::regex kKey("data-key=\"([^\"]*)\"");
    std::set<int> codes;
    for (std::sregex_iterator at(page.begin(), page.end(), kKey), end; at != end; ++at) {
        // 0 means that the word names no key, so a misspelled data-key is caught here.
        const int code = tavlosim::code_of_key_word((*at)[1]);
        EXPECT_NE(code, 0) << (*at)[1];
        // The codes are compared, not the words, so two different words for one key count as a
        // repeat as well.
        EXPECT_TRUE(codes.insert(code).second) << "twice: " << (*at)[1];
    }
    std::set<int> keypad;  // the codes the dialog acts on
    // Both ranges include their last code and rely on the codes between being consecutive. The
    // comparison below then fails for a key missing from the page and for one too many.
    for (int code = TAVLO_KEY_1; code <= TAVLO_KEY_BACKSPACE; ++code) keypad.insert(code);
    for (int code = TAVLO_KEY_CANCEL; code <= TAVLO_KEY_CONFIRM; ++code) keypad.insert(code);
    EXPECT_EQ(codes, keypad);
}

// ---- the terminal and the web together ---------------------------------------------------

// Recorded too (--record), the keys of both go into the scenario, which replays.
TEST(WebAndTerminal, KeysFromBothReachTheHostInTheirOrder) {
    // mkdtemp writes the real name over the X characters, so this must be an array that can be
    // changed.
    char folder[] = "/tmp/tavlo-web-record.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string file = std::string(folder) + "/session.yaml";
    // The first pass runs without --record, so a failure there is not due to the recording; only
    // the second writes the file.
    for (bool recorded : {false, true}) {
        int master = -1;
        winsize size = {50, 80, 0, 0};
        // The child gets a terminal of 50 rows and 80 columns as its input and both outputs; the
        // test types and reads at the other end.
        const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
        // Without a pseudo-terminal the whole test program ends with status 77. With TAVLO_NO_SKIP
        // set it goes on to the assertion below and fails there.
        if (pid < 0 && !getenv("TAVLO_NO_SKIP")) {
            fprintf(stderr, "no pseudo-terminal on this machine: skipped\n");
            exit(77);
        }
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::vector<std::string> args = {TAVLO_SIM, "--web", "0"};
            if (recorded) args.insert(args.end(), {"--record", file});
            args.insert(args.end(), {"--", TAVLO_SIM_TEST_HOST, "form"});
            execv(TAVLO_SIM, argv_of(args).data());
            _exit(127);
        }
        std::string screen;
        // Everything the terminal shows is collected in screen, escape sequences included, so each
        // text waited for has to be drawn in one piece.
        auto wait_for = [&](const std::string &text) {
            eventually([&] { return contains(screen, text) || !read_some(master, &screen); },
                       kPatience);
            return contains(screen, text);
        };
        // The greeting is in the terminal's log.
        const std::string greeting = "tavlo-sim: the web view is at http://127.0.0.1:";
        ASSERT_TRUE(wait_for(greeting));
        const int port = atoi(screen.c_str() + screen.find(greeting) + greeting.size());
        // No key is typed or posted before the terminal says that the host is running.
        ASSERT_TRUE(wait_for("host running"));
        // Terminal keys that came first go first.
        const std::string typed = "2\033[B\t";
        ASSERT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
        for (const char *word : {"7", "ok"}) EXPECT_EQ(status_of(ask(port, post_key(word))), 204);
        EXPECT_TRUE(wait_for("form: 1 user \"a\" password \"7\""))
            << screen.substr(screen.size() - 2000);
        // Reads on until the terminal closes, so the program can finish its drawing and exit
        // instead of blocking on a full terminal buffer.
        wait_for("\x01never");
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        close(master);
    }
    const std::string scenario = file_text(file);
    // The a was typed at the terminal and the 7 came from the web, so both kinds of key are in the
    // one recording, in order.
    EXPECT_EQ(typed_steps(scenario), (std::vector<std::string>{"a", "7"})) << scenario;
    // The replay has neither a terminal nor a web page: the recorded keys alone must bring the
    // form to its end.
    const Finished replay = run_sim({"--scenario", file, "--", TAVLO_SIM_TEST_HOST, "form"});
    EXPECT_EQ(WEXITSTATUS(replay.status), 0) << scenario << replay.output;
    // The file has to go first, since rmdir removes only an empty folder.
    unlink(file.c_str());
    rmdir(folder);
}

}  // namespace
