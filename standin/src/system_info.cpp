/*
 * Gathers facts about the host from Linux interfaces. listening_ports reads the kernel's
 * /proc/net/tcp and tcp6 tables into a map from socket inode to listening port, then scans each
 * process's /proc/<pid>/fd links for those inodes to name their owners, and folds both into one
 * entry per port. lan_address walks the getifaddrs list for a usable IPv4 address, and
 * find_on_path searches the folders of PATH for an executable file.
 */
#include "system_info.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace rulvo_standin {
namespace {

// The state column is compared as text, so it must match the table's upper-case two-digit hex form
// exactly.
constexpr std::string_view listen_state = "0A";

// inode -> port of every listening socket in one /proc/net table.
void read_table(const char* file, std::map<unsigned long, std::uint16_t>& out) {
    // A table that cannot be opened leaves the stream failed, so both getline calls fail and the
    // map is left as it was.
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
        unsigned long inode = 0;
        // The inode is the tenth column; a short or malformed line fails the stream and is skipped
        // below.
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        if (!fields || state != listen_state) continue;
        const auto colon = local.rfind(':');
        if (colon == std::string::npos) continue;
        // The local address is hex address, colon, hex port, so the port follows the last colon:
        // "0100007F:0BB8" gives 0x0BB8, port 3000.
        const auto port = std::strtoul(local.c_str() + colon + 1, nullptr, 16);
        // emplace keeps the first port seen for an inode; values outside 1 to 65535 are dropped.
        if (port > 0 && port <= 65535) out.emplace(inode, static_cast<std::uint16_t>(port));
    }
}

// inode -> process name, from the open files of every process we may look into.
std::map<unsigned long, std::string> socket_owners(const std::set<unsigned long>& wanted) {
    std::map<unsigned long, std::string> owners;
    std::error_code ec;
    for (const auto& process : std::filesystem::directory_iterator("/proc", ec)) {
        const auto name = process.path().filename().string();
        // Only all-digit entries under /proc are processes; names such as self are skipped.
        if (!std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; })) continue;
        std::error_code fd_ec;
        // A process whose fd folder cannot be read, for lack of permission or because it has
        // exited, sets fd_ec and yields no entries.
        for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", fd_ec)) {
            std::error_code link_ec;
            const auto link = std::filesystem::read_symlink(fd.path(), link_ec).string();
            if (link_ec || !link.starts_with("socket:[")) continue;
            // The inode starts after the eight characters of "socket:["; strtoul stops at the
            // closing bracket.
            const auto inode = std::strtoul(link.c_str() + 8, nullptr, 10);
            // The first process found holding a wanted socket names it; later holders of a shared
            // socket are ignored.
            if (!wanted.contains(inode) || owners.contains(inode)) continue;
            std::ifstream comm(process.path() / "comm");
            std::string command;
            std::getline(comm, command);
            // An empty or unreadable comm leaves the inode without an owner.
            if (!command.empty()) owners.emplace(inode, command);
        }
    }
    return owners;
}

}  // namespace

std::vector<rulvo_rpc::types::ListeningPort> listening_ports() {
    std::map<unsigned long, std::uint16_t> sockets;
    read_table("/proc/net/tcp", sockets);
    read_table("/proc/net/tcp6", sockets);
    std::set<unsigned long> inodes;
    for (const auto& [inode, port] : sockets) inodes.insert(inode);
    const auto owners = socket_owners(inodes);

    // Keyed by port, so an IPv4 and an IPv6 socket on one port give one entry, and the result
    // comes out sorted by port.
    std::map<std::uint16_t, std::optional<std::string>> ports;
    for (const auto& [inode, port] : sockets) {
        // operator[] creates the entry with no process, so a port appears even when no owner is
        // known; the first of its inodes with a known owner fills it in.
        auto& process = ports[port];
        if (!process) {
            if (auto owner = owners.find(inode); owner != owners.end()) process = owner->second;
        }
    }
    std::vector<rulvo_rpc::types::ListeningPort> out;
    for (const auto& [port, process] : ports) out.push_back({.port = port, .process = process});
    return out;
}

std::optional<std::string> lan_address() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return std::nullopt;
    std::optional<std::string> found;
    // The loop stops at the first address it can print, so the order of the getifaddrs list
    // decides which address is returned.
    for (auto* entry = list; entry && !found; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
        char text[INET_ADDRSTRLEN] = {};
        sockaddr_in address{};
        // The entry holds a generic sockaddr; the AF_INET check above makes copying it into a
        // sockaddr_in valid.
        std::memcpy(&address, entry->ifa_addr, sizeof(address));
        if (::inet_ntop(AF_INET, &address.sin_addr, text, sizeof(text))) found = text;
    }
    ::freeifaddrs(list);
    return found;
}

std::optional<std::filesystem::path> find_on_path(std::string_view name) {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::string_view rest = path;
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const auto folder = rest.substr(0, colon);
        // Empty folder entries, from a leading, trailing or doubled colon, are skipped.
        if (!folder.empty()) {
            auto candidate = std::filesystem::path(folder) / name;
            std::error_code ec;
            // The name must be a regular file the process may execute; with PATH "/usr/bin:/bin"
            // it tries /usr/bin/name, then /bin/name.
            if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

}  // namespace rulvo_standin
