#pragma once
// Test helpers for updates: a loopback HTTPS server with a certificate made here, minisign keys and signatures made
// with libsodium, and gzip tar archives made with libarchive (hostile ones included).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace rulvo_test::updates {

struct Request {
    std::string path;
    std::map<std::string, std::string> headers;  // lower-case names
};

struct Response {
    int status = 200;
    std::string reason = "OK";
    std::string body;
    bool announce_length = true;
    std::optional<std::size_t> close_after;  // send only this much of the body, then close
    std::optional<std::size_t> stall_after;  // send only this much of the body, then hang until the server stops
    std::size_t chunk = 65536;               // bytes per write
    // Send the body one byte at a time, this long apart, until it is sent or the server stops.
    std::optional<std::chrono::milliseconds> trickle;
};

class TlsServer {
public:
    using Handler = std::function<Response(const Request&)>;
    // Makes a key and a self-signed certificate for 127.0.0.1 and writes the certificate to `ca_file()`.
    TlsServer(const std::filesystem::path& folder, Handler handler);
    ~TlsServer();
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    [[nodiscard]] std::string url(std::string_view path) const;
    [[nodiscard]] const std::filesystem::path& ca_file() const { return m_ca_file; }
    [[nodiscard]] std::vector<Request> requests() const;
    void set_handler(Handler handler);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::filesystem::path m_ca_file;
};

struct KeyPair {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> public_key{};
    std::array<std::uint8_t, 64> secret_key{};
};

[[nodiscard]] KeyPair make_key();
[[nodiscard]] std::string base64(std::string_view bytes);
// The public-key file, as base64 the way the configuration carries it.
[[nodiscard]] std::string public_key_base64(const KeyPair& key);
// A signature file over `bytes`, base64 as the manifest carries it.
[[nodiscard]] std::string sign_base64(const KeyPair& key, std::string_view bytes, std::string_view trusted_comment,
                                      bool prehashed = true);
// The signature file itself.
[[nodiscard]] std::string sign_file(const KeyPair& key, std::string_view bytes, std::string_view trusted_comment,
                                    bool prehashed = true);

struct Entry {
    enum Kind { file, dir, symlink, hardlink, fifo } kind = file;
    std::string path;
    std::string content;  // file content, or a link's target
    int mode = 0644;
};
[[nodiscard]] std::string make_tar_gz(const std::vector<Entry>& entries);

[[nodiscard]] std::string read_file(const std::filesystem::path& path);
// Every entry under `root` by its relative path: a file's mode and bytes, a link's target, a folder's mode.
[[nodiscard]] std::map<std::string, std::string> snapshot(const std::filesystem::path& root);
void write_file(const std::filesystem::path& path, std::string_view content, int mode = 0644);

// A fresh temporary folder, removed with the object.
struct TempDir {
    TempDir();
    ~TempDir();
    std::filesystem::path path;
};

}  // namespace rulvo_test::updates
