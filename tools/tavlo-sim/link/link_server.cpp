#include "tools/tavlo-sim/link/link_server.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <set>

namespace tavlosim {
namespace {

namespace link = devsim::link;

// What a connection may hold back before its process counts as one that has stopped
// reading: far more than a run sends a process that reads (a few records a step).
constexpr size_t kQueuedRecords = 256;
constexpr size_t kUnbounded = static_cast<size_t>(-1);

// "process 1234 (upgrade_host)": the peer as this machine names it (tavlo-sim's own PID
// namespace, where the sandbox's processes have their outside numbers).
std::string process_name(const ucred &peer) {
    std::string name = "process " + std::to_string(peer.pid);
    char path[64], comm[64] = "";
    snprintf(path, sizeof path, "/proc/%d/comm", static_cast<int>(peer.pid));
    if (FILE *file = fopen(path, "r")) {
        if (fgets(comm, sizeof comm, file)) comm[strcspn(comm, "\n")] = '\0';
        fclose(file);
    }
    // A process names itself: only what is printable of it is shown.
    std::string shown;
    for (const char *c = comm; *c; ++c) shown += *c >= 0x20 && *c < 0x7f ? *c : '?';
    return shown.empty() ? name : name + " (" + shown + ")";
}

constexpr const char *kFolderPrefix = "tavlo-sim-link.";

// The paths of the sockets that are bound in this network namespace.
std::set<std::string> bound_sockets() {
    std::set<std::string> paths;
    std::ifstream table("/proc/net/unix");
    for (std::string line; std::getline(table, line);) {
        const size_t path = line.find(" /");
        if (path != std::string::npos) paths.insert(line.substr(path + 1));
    }
    return paths;
}

// The folders of runs whose tavlo-sim was killed before it could remove its own: this
// user's, whose socket nobody has bound any more, left for more than a minute (a run that
// has made its folder but not bound its socket yet is younger).
void remove_stale_folders(const std::string &base) {
    DIR *folders = opendir(base.c_str());
    if (!folders) return;
    const std::set<std::string> bound = bound_sockets();
    const time_t now = time(nullptr);
    while (dirent *entry = readdir(folders)) {
        if (strncmp(entry->d_name, kFolderPrefix, strlen(kFolderPrefix)) != 0) continue;
        const std::string folder = base + "/" + entry->d_name, socket_path = folder + "/link";
        struct stat status, socket_status;
        if (lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
            status.st_uid != geteuid() || now - status.st_mtime < 60 ||
            lstat(socket_path.c_str(), &socket_status) != 0 || !S_ISSOCK(socket_status.st_mode) ||
            bound.count(socket_path))
            continue;
        unlink(socket_path.c_str());
        rmdir(folder.c_str());
    }
    closedir(folders);
}

}  // namespace

LinkServer::~LinkServer() {
    close_all();
    if (listener_ >= 0) close(listener_);
    if (!name_.empty()) unlink(name_.c_str());
    if (!folder_.empty()) rmdir(folder_.c_str());
}

bool LinkServer::listen(std::string *error) {
    const char *temporary = getenv("TMPDIR");
    std::string base = temporary && *temporary == '/' ? temporary : "/tmp";
    // Room for the folder's random part and the socket's name in sun_path.
    if (base.size() + sizeof "/tavlo-sim-link.XXXXXX/link" > sizeof(sockaddr_un::sun_path))
        base = "/tmp";
    remove_stale_folders(base);
    std::string folder = base + "/" + kFolderPrefix + "XXXXXX";
    if (!mkdtemp(&folder[0]))
        return *error = "cannot make the link's folder in " + base + ": " + strerror(errno), false;
    folder_ = folder;
    name_ = folder_ + "/link";
    sockaddr_un address;
    const socklen_t length = link::path_address(name_.c_str(), &address);
    listener_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        ::listen(listener_, 16) != 0)
        return *error = std::string("cannot open the link: ") + strerror(errno), false;
    return true;
}

size_t LinkServer::add_poll_fds(std::vector<pollfd> *fds) const {
    const size_t first = fds->size();
    fds->push_back({listener_, POLLIN, 0});
    for (const Connection &connection : connections_)
        fds->push_back({connection.fd,
                        static_cast<short>(POLLIN | (connection.queue.empty() ? 0 : POLLOUT)), 0});
    return first;
}

void LinkServer::accept_connection() {
    const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (connection < 0) return;
    // Only a process of this user, should the folder's mode have been changed.
    ucred peer = {};
    socklen_t size = sizeof peer;
    if (getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
        peer.uid != geteuid()) {
        close(connection);
        return;
    }
    connections_.push_back({connection, ++connected_, process_name(peer), {}, kUnbounded});
    Connection &added = connections_.back();
    for (const ScriptedPress &scripted : presses_) {
        link::Press press;
        press.code = scripted.code;
        press.offset_us = scripted.offset_us;
        send_record(added, &press, sizeof press);
    }
    for (const auto &fault : faults_) send_record(added, fault.second.data(), fault.second.size());
    const uint8_t ready = link::kReady;
    send_record(added, &ready, 1);
    if (stepped_) {
        link::Advance advance;
        advance.until_us = advance_us_;
        send_record(added, &advance, sizeof advance);
    }
    for (const link::Key &key : early_keys_) send_record(added, &key, sizeof key);
    early_keys_.clear();
    // What a connection is sent first (a key script may be long) is the front end's own
    // measure; only what comes after is bounded.
    added.queue_limit = added.queue.size() + kQueuedRecords;
}

// Sends what waits, in order, as far as the socket takes it; false when the process has
// gone (its end shows as the end of its messages: nothing to do here).
bool LinkServer::flush(Connection &connection) {
    while (!connection.queue.empty()) {
        const std::string &record = connection.queue.front();
        const ssize_t sent =
            send(connection.fd, record.data(), record.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0) return errno == EAGAIN;
        connection.queue.pop_front();
    }
    return true;
}

void LinkServer::flush_all() {
    for (Connection &connection : connections_) flush(connection);
}

void LinkServer::send_record(Connection &connection, const void *record, size_t size) {
    if (connection.cut_off) return;
    connection.queue.emplace_back(static_cast<const char *>(record), size);
    // A process that has ended reads nothing more, but what it sent before is still read
    // to its end: it is not one that stopped reading.
    if (!flush(connection)) return connection.queue.clear();
    if (connection.queue.size() <= connection.queue_limit) return;
    notes_.push_back("tavlo-sim: " + connection.process +
                     " has stopped reading its link: it is cut off from the run");
    // Closed now, dropped from the list when its reader sees the end (read_message).
    shutdown(connection.fd, SHUT_RDWR);
    connection.cut_off = true;
    connection.queue.clear();
}

std::vector<std::string> LinkServer::take_notes() {
    std::vector<std::string> notes;
    notes.swap(notes_);
    return notes;
}

void LinkServer::drop(size_t index) {
    if (connections_[index].id == last_sender_) last_sender_ = 0;
    close(connections_[index].fd);
    connections_.erase(connections_.begin() + static_cast<long>(index));
}

// The next known record of one connection; records it does not know, and empty ones, are
// skipped. False when there is none now (or the process has gone).
bool LinkServer::read_message(size_t index, HostMessage *message) {
    static char buffer[link::kMaxMessage];
    const int fd = connections_[index].fd;
    for (;;) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return false;
        if (n < 0 || (n == 0 && link::peer_gone(fd))) {
            drop(index);
            return false;
        }
        if (!decode_record(buffer, static_cast<size_t>(n), connections_[index].id, message))
            continue;
        last_sender_ = connections_[index].id;
        return true;
    }
}

void LinkServer::accept_ready(const pollfd &listener) {
    if (listener.revents & POLLIN) accept_connection();
}

bool LinkServer::take(HostMessage *message) {
    flush_all();
    // A few connections, each with one message at most.
    for (size_t index = 0; index < connections_.size();) {
        const size_t before = connections_.size();
        if (read_message(index, message)) return true;
        if (connections_.size() == before) ++index;
    }
    return false;
}

void LinkServer::acknowledge() {
    const uint8_t ack = link::kAck;
    for (Connection &connection : connections_)
        if (connection.id == last_sender_) send_record(connection, &ack, 1);
}

void LinkServer::send_key(uint16_t code) {
    if (key_gate_)
        key_gate_(code);
    else
        pass_key(code);
}

void LinkServer::pass_key(uint16_t code) {
    link::Key key;
    key.code = code;
    if (connections_.empty() && early_keys_.size() < kEarlyKeysKept) early_keys_.push_back(key);
    for (Connection &connection : connections_) send_record(connection, &key, sizeof key);
}

void LinkServer::send_advance(uint64_t until_us) {
    stepped_ = true;
    advance_us_ = until_us;
    link::Advance advance;
    advance.until_us = until_us;
    for (Connection &connection : connections_) send_record(connection, &advance, sizeof advance);
}

void LinkServer::send_fault(link::HostFault fault, bool on, const std::string &text) {
    link::SetFault header;
    header.fault = fault;
    header.on = on;
    std::string record(reinterpret_cast<const char *>(&header), sizeof header);
    record += text.substr(0, link::kMaxMessage - sizeof header);
    faults_[fault] = record;
    for (Connection &connection : connections_)
        send_record(connection, record.data(), record.size());
}

bool LinkServer::connected(unsigned id) const {
    for (const Connection &connection : connections_)
        if (connection.id == id) return true;
    return false;
}

void LinkServer::close_all() {
    while (!connections_.empty()) drop(connections_.size() - 1);
}

}  // namespace tavlosim
