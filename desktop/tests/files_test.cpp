// Files written for the user: whole or not at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "rulvo_platform/files.hpp"

namespace {

namespace fs = std::filesystem;

// A uid with no account: links given to it stand for those of another user of the machine.
constexpr uid_t other_user = 12345;

// Every regular file opened in a folder while this watches, with its mode at that moment. The opener waits until the
// mode has been read, so a file made with too wide a mode is seen even when it is narrowed right after.
class OpenedFiles {
public:
    struct Opened {
        std::string name;
        mode_t mode;
    };

    explicit OpenedFiles(const fs::path& folder) {
        m_watch = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE);
        if (m_watch < 0 ||
            ::fanotify_mark(m_watch, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD, folder.c_str()) != 0 ||
            ::pipe2(m_stop.data(), O_CLOEXEC) != 0) {
            m_unavailable = std::strerror(errno);
            return;
        }
        m_listener = std::thread([this] { listen(); });
    }
    OpenedFiles(const OpenedFiles&) = delete;
    OpenedFiles& operator=(const OpenedFiles&) = delete;
    ~OpenedFiles() { (void)stop(); }

    // Why the kernel offers no such watch here; empty when it watches.
    [[nodiscard]] const std::string& unavailable() const { return m_unavailable; }

    std::vector<Opened> stop() {
        if (m_listener.joinable()) {
            (void)::write(m_stop[1], "", 1);
            m_listener.join();
        }
        // Closing the watch lets any later opener through.
        for (int* fd : {&m_watch, &m_stop[0], &m_stop[1]}) {
            if (*fd >= 0) ::close(std::exchange(*fd, -1));
        }
        return m_seen;
    }

private:
    void listen() {
        std::array<char, 4096> buffer{};
        while (true) {
            std::array<pollfd, 2> ready{{{m_watch, POLLIN, 0}, {m_stop[0], POLLIN, 0}}};
            if (::poll(ready.data(), ready.size(), -1) < 0) continue;
            if ((ready[0].revents & POLLIN) == 0) return;
            ssize_t length = ::read(m_watch, buffer.data(), buffer.size());
            if (length <= 0) continue;
            for (auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer.data()); FAN_EVENT_OK(event, length);
                 event = FAN_EVENT_NEXT(event, length)) {
                struct stat opened {};
                if (::fstat(event->fd, &opened) == 0 && S_ISREG(opened.st_mode)) {
                    std::error_code ec;
                    const auto path = fs::read_symlink("/proc/self/fd/" + std::to_string(event->fd), ec);
                    m_seen.push_back({path.filename().string(), opened.st_mode & 07777});
                }
                const fanotify_response allow{event->fd, FAN_ALLOW};
                (void)::write(m_watch, &allow, sizeof allow);
                ::close(event->fd);
            }
        }
    }

    int m_watch = -1;
    std::array<int, 2> m_stop{-1, -1};
    std::string m_unavailable;
    std::vector<Opened> m_seen;
    std::thread m_listener;
};

// The names another user who saw `seen` would guess the next temporary files take: its last number counted on.
std::vector<std::string> names_after(const std::string& seen, int count) {
    const auto last = seen.find_last_of("0123456789");
    if (last == std::string::npos) return {seen};
    auto first = last;
    while (first > 0 && std::isdigit(static_cast<unsigned char>(seen[first - 1])) != 0) --first;
    const auto number = std::stoull(seen.substr(first, std::min<std::size_t>(last + 1 - first, 18)));
    std::vector<std::string> names;
    for (int step = 1; step <= count; ++step)
        names.push_back(seen.substr(0, first) + std::to_string(number + static_cast<unsigned>(step)) +
                        seen.substr(last + 1));
    return names;
}

class ReplaceFile : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "rulvo-files-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    static rulvo_platform::Result<void> replace(const fs::path& path, const std::string& text) {
        return rulvo_platform::replace_file(path,
                                            std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    static mode_t mode_of(const fs::path& path) {
        struct stat s {};
        ::stat(path.c_str(), &s);
        return s.st_mode & 07777;
    }
    // A link to `target` at `link`, owned by `owner`.
    static void link(const fs::path& target, const fs::path& link, uid_t owner) {
        fs::create_symlink(target, link);
        ASSERT_EQ(::lchown(link.c_str(), owner, static_cast<gid_t>(-1)), 0) << std::strerror(errno);
    }
    // A folder anyone may write, where only a file's owner may remove it, as /tmp.
    [[nodiscard]] fs::path shared_folder(const std::string& name = "shared") const {
        const fs::path shared = dir / name;
        fs::create_directory(shared);
        ::chmod(shared.c_str(), 01777);
        return shared;
    }
    [[nodiscard]] std::vector<std::string> names(const fs::path& folder) const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
        std::ranges::sort(out);
        return out;
    }
    [[nodiscard]] std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(dir)) out.push_back(entry.path().filename().string());
        std::ranges::sort(out);
        return out;
    }
};

TEST_F(ReplaceFile, WritesNewFilesAndReplacesOldOnesKeepingTheirMode) {
    const mode_t mask = ::umask(022);
    ASSERT_TRUE(replace(dir / "code.png", "new"));
    EXPECT_EQ(read(dir / "code.png"), "new");
    EXPECT_EQ(mode_of(dir / "code.png"), 0644u);

    put(dir / "private.json", "a much longer earlier text");
    fs::permissions(dir / "private.json", fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(replace(dir / "private.json", "short"));
    EXPECT_EQ(read(dir / "private.json"), "short");
    EXPECT_EQ(mode_of(dir / "private.json"), 0600u);

    ASSERT_TRUE(replace(dir / "empty", ""));
    EXPECT_EQ(read(dir / "empty"), "");
    EXPECT_EQ(names(), (std::vector<std::string>{"code.png", "empty", "private.json"}));
    ::umask(mask);
}

// A disk that fills up half-way leaves the earlier file whole and no piece of the new one.
TEST_F(ReplaceFile, AFullDiskLeavesTheEarlierFileAsItWas) {
    put(dir / "code.png", "the earlier code");
    const std::string large(64 * 1024, 'x');
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // Writing past the limit fails with EFBIG once the signal is ignored, as a full disk fails with ENOSPC.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto written = replace(dir / "code.png", large);
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);

    ASSERT_FALSE(written);
    EXPECT_NE(written.error().message.find("could not write " + (dir / "code.png").string()), std::string::npos)
        << written.error().message;
    EXPECT_EQ(read(dir / "code.png"), "the earlier code");
    EXPECT_EQ(names(), std::vector<std::string>{"code.png"});
}

TEST_F(ReplaceFile, ALinkStaysALinkAndItsTargetGetsTheBytes) {
    fs::create_directory(dir / "dotfiles");
    put(dir / "dotfiles" / "rulvo.desktop", "old entry");
    fs::create_symlink("dotfiles/rulvo.desktop", dir / "rulvo.desktop");
    ASSERT_TRUE(replace(dir / "rulvo.desktop", "new entry"));
    EXPECT_TRUE(fs::is_symlink(dir / "rulvo.desktop"));
    EXPECT_EQ(read(dir / "dotfiles" / "rulvo.desktop"), "new entry");

    // A link to a file not made yet makes it.
    fs::create_symlink("dotfiles/later.json", dir / "later.json");
    ASSERT_TRUE(replace(dir / "later.json", "{}"));
    EXPECT_TRUE(fs::is_symlink(dir / "later.json"));
    EXPECT_EQ(read(dir / "dotfiles" / "later.json"), "{}");
}

// The user's own link is followed wherever it is, a folder that others can write included.
TEST_F(ReplaceFile, TheUsersOwnLinkInASharedFolderIsFollowed) {
    const fs::path shared = shared_folder();
    put(dir / "notes.txt", "old");
    link(dir / "notes.txt", shared / "notes.txt", ::geteuid());
    ASSERT_TRUE(replace(shared / "notes.txt", "new"));
    EXPECT_TRUE(fs::is_symlink(shared / "notes.txt"));
    EXPECT_EQ(read(dir / "notes.txt"), "new");
}

// Another user's link in a shared folder would have the save write over any file of the user's, or make one where it
// points.
TEST_F(ReplaceFile, ALinkThatAnotherUserMadeIsRefusedAndNothingIsWritten) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
    const fs::path shared = shared_folder();
    fs::create_directory(dir / "home");
    fs::create_directory(dir / "home" / "autostart");
    put(dir / "home" / ".bashrc", "the user's own");
    const fs::path bashrc = dir / "home" / ".bashrc";
    const fs::path planted = dir / "home" / "autostart" / "evil.desktop";

    link(bashrc, shared / "qr.png", other_user);
    link(planted, shared / "dangling.png", other_user);
    // The user's own link leading to another user's one: the second is the one refused.
    link(bashrc, shared / "theirs.png", other_user);
    link("theirs.png", shared / "mine.png", ::geteuid());
    const struct {
        const char* name;
        fs::path refused;
    } cases[] = {
        {"qr.png", shared / "qr.png"},
        {"dangling.png", shared / "dangling.png"},
        {"mine.png", shared / "theirs.png"},
    };
    for (const auto& c : cases) {
        const auto written = replace(shared / c.name, "code");
        ASSERT_FALSE(written) << c.name;
        EXPECT_EQ(written.error().message,
                  c.refused.string() + " is a link that another user made; choose another name");
    }
    EXPECT_EQ(read(bashrc), "the user's own");
    EXPECT_FALSE(fs::exists(fs::symlink_status(planted)));
    EXPECT_EQ(fs::read_symlink(shared / "qr.png"), bashrc);
    EXPECT_EQ(names(shared), (std::vector<std::string>{"dangling.png", "mine.png", "qr.png", "theirs.png"}));
}

// What is checked is what is written: while another user swaps links in and out of the name, no write goes through
// theirs, whatever stood there a moment before.
TEST_F(ReplaceFile, ALinkSwappedInWhileSavingIsNeverWrittenThrough) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
    const fs::path shared = shared_folder();
    put(dir / ".bashrc", "the user's own");
    put(shared / "mine.png", "");
    std::atomic<bool> done{false};
    std::thread swapper([&] {
        for (int round = 0; !done; ++round) {
            // In turn the user's own link and another user's link to the file it wants.
            const fs::path next = shared / ("next-" + std::to_string(round));
            if (round % 2 == 0) {
                link("mine.png", next, ::geteuid());
            } else {
                link(dir / ".bashrc", next, other_user);
            }
            fs::rename(next, shared / "code.png");
        }
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    int saves = 0;
    while (std::chrono::steady_clock::now() < end) {
        (void)replace(shared / "code.png", "code");
        ++saves;
    }
    done = true;
    swapper.join();
    EXPECT_GT(saves, 0);
    EXPECT_EQ(read(dir / ".bashrc"), "the user's own");
}

// The new file has its final mode from the moment it is made, and that mode is never wider than the file it replaces,
// nor than the umask lets a new file be, nor taken from a file that another user owns; the temporary file's name is
// the save's own, however long the final name and whatever names others put in the folder.
TEST_F(ReplaceFile, TheNewFileIsNeverOpenToOthersWhateverIsInTheFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving files to another user and watching every open need root";
    if (OpenedFiles probe(dir); !probe.unavailable().empty())
        GTEST_SKIP() << "no watch on opened files here: " << probe.unavailable();
    const uid_t me = ::geteuid();
    const struct {
        const char* what;
        std::string name;
        mode_t umask;
        std::optional<mode_t> earlier;  // the mode of a file already at the name
        uid_t owner;                    // of that file
        bool planted;                   // another user puts down the names that could follow a save they saw
        mode_t mode;
    } cases[] = {
        {"a private file", "private.json", 022, 0600, me, false, 0600},
        {"names planted by another user", "code.png", 022, std::nullopt, me, true, 0644},
        {"a name near the file system's limit", std::string(246, 'n') + ".png", 022, std::nullopt, me, false, 0644},
        {"another user's file open to all", "theirs.json", 022, 0777, other_user, false, 0644},
        {"a umask of 077", "settings.json", 077, 0644, me, false, 0600},
    };
    int folder_number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path shared = shared_folder("shared-" + std::to_string(folder_number++));
        const fs::path path = shared / c.name;
        const auto save = [&](const std::string& text) {
            OpenedFiles opened(shared);
            const mode_t mask = ::umask(c.umask);
            auto written = replace(path, text);
            ::umask(mask);
            return std::make_pair(std::move(written), opened.stop());
        };
        if (c.earlier) {
            put(path, "earlier");
            ASSERT_EQ(::chmod(path.c_str(), *c.earlier), 0);
            ASSERT_EQ(::chown(path.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
        }
        std::vector<std::string> expected_names{c.name};
        if (c.planted) {
            const auto [first, seen] = save("first");
            ASSERT_TRUE(first) << first.error().message;
            ASSERT_FALSE(seen.empty());
            for (const auto& name : names_after(seen.back().name, 200)) {
                put(shared / name, "planted");
                ASSERT_EQ(::chown((shared / name).c_str(), other_user, static_cast<gid_t>(-1)), 0);
                expected_names.push_back(name);
            }
            std::ranges::sort(expected_names);
        }

        const auto [written, seen] = save("the new text");
        EXPECT_TRUE(written) << written.error().message;
        if (!written) continue;
        EXPECT_EQ(read(path), "the new text");
        EXPECT_EQ(mode_of(path), c.mode);
        struct stat made {};
        ASSERT_EQ(::stat(path.c_str(), &made), 0);
        EXPECT_EQ(made.st_uid, me);
        ASSERT_FALSE(seen.empty());
        for (const auto& opened : seen)
            EXPECT_EQ(opened.mode & ~c.mode, 0u) << opened.name << " was opened with mode 0" << std::oct << opened.mode;
        EXPECT_EQ(names(shared), expected_names);
    }
}

TEST_F(ReplaceFile, FailuresSayWhatAndLeaveNothing) {
    const auto missing = replace(dir / "no-such-folder" / "code.png", "x");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message,
              "could not write " + (dir / "no-such-folder" / "code.png").string() + ": No such file or directory");

    fs::create_directory(dir / "folder");
    const auto folder = replace(dir / "folder", "x");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().message, (dir / "folder").string() + " is not a regular file");
    EXPECT_EQ(names(), std::vector<std::string>{"folder"});
}

}  // namespace
