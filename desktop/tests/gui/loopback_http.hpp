#pragma once
// A small HTTP server on 127.0.0.1 that stands for "some other web site": it serves fixed pages by path,
// records every request and keeps the body of each POST.
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace rulvo_probe {

class LoopbackHttp {
public:
    // Listens on a free port and serves `pages` (path -> HTML) until destroyed; other paths answer 404.
    explicit LoopbackHttp(std::map<std::string, std::string> pages);
    ~LoopbackHttp();
    LoopbackHttp(const LoopbackHttp&) = delete;
    LoopbackHttp& operator=(const LoopbackHttp&) = delete;

    [[nodiscard]] bool listening() const { return m_socket >= 0; }
    [[nodiscard]] std::string base_url() const;  // "http://127.0.0.1:<port>"

    [[nodiscard]] std::vector<std::string> requested_paths() const;
    // Waits for the body of a POST to `path`.
    [[nodiscard]] std::optional<std::string> await_post(const std::string& path, std::chrono::milliseconds limit);

private:
    void serve();
    void answer(int connection);

    std::map<std::string, std::string> m_pages;
    int m_socket = -1;
    int m_wake[2] = {-1, -1};  // written to end the serving thread
    unsigned short m_port = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_posted;
    std::vector<std::string> m_paths;
    std::map<std::string, std::string> m_posts;
    std::thread m_thread;
};

}  // namespace rulvo_probe
