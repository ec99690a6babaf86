#include "support.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace rulvo_test::updates {
namespace fs = std::filesystem;

// State shared by the test thread, the acceptor thread and every connection thread; `mutex` guards
// `connections`, `stopped`, `handler` and `requests`.
struct TlsServer::Impl {
    SSL_CTX* ctx = nullptr;
    int listener = -1;
    int port = 0;
    std::thread acceptor;
    std::vector<std::thread> connections;
    // Mutable so the const `requests()` can lock it.
    mutable std::mutex mutex;
    std::condition_variable stopped_cv;
    // Set only by the destructor; once true, the acceptor closes new connections and every trickle
    // or stall wait ends.
    bool stopped = false;
    Handler handler;
    // Each request whose head was read, in arrival order; a connection whose TLS handshake fails
    // adds nothing.
    std::vector<Request> requests;

    // Handles one connection from handshake to close. A handshake the client aborts, for example
    // because it does not trust the certificate, returns before anything is recorded, so
    // `requests()` stays empty for such a client.
    void serve(int fd) {
        SSL* ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) <= 0) {
            SSL_free(ssl);
            close(fd);
            return;
        }
        std::string head;
        char buffer[4096];
        // Reads until the blank line that ends the head; any body bytes are ignored, and if the
        // peer closes early the partial head is parsed as it is.
        while (head.find("\r\n\r\n") == std::string::npos) {
            const int n = SSL_read(ssl, buffer, sizeof buffer);
            if (n <= 0) break;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        Request request;
        std::istringstream lines(head);
        std::string line;
        // The request line, as in "GET /rulvo/latest.json HTTP/1.1": the method is skipped and the
        // second word becomes the path, query string included.
        std::getline(lines, line);
        {
            std::istringstream first(line);
            std::string method;
            first >> method >> request.path;
        }
        // getline strips only the "\n", so the blank line that ends the headers arrives as "\r".
        while (std::getline(lines, line) && line != "\r") {
            const auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string name = line.substr(0, colon);
            // Names are lower-cased so tests can look up "accept" or "user-agent" whatever casing
            // the client sent.
            for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::string value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
            while (!value.empty() && (value.back() == '\r')) value.pop_back();
            request.headers[name] = value;
        }
        // The handler is copied under the lock and called outside it, so a slow handler never
        // blocks `requests()` or `set_handler`, and a handler swapped mid-request only affects
        // later requests.
        Handler current;
        {
            std::scoped_lock lock(mutex);
            requests.push_back(request);
            current = handler;
        }
        const Response response = current(request);
        // The reason phrase goes out as given, so a test can pair any status with any phrase.
        std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
        // Without Content-Length the response still says "Connection: close", so the client learns
        // where the body ends only from the close.
        if (response.announce_length) out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
        out += "Connection: close\r\n\r\n";
        SSL_write(ssl, out.data(), static_cast<int>(out.size()));
        // The body is cut at the smaller of `close_after` and `stall_after`; with a 300000-byte
        // body and `close_after` of 100000, only 100000 bytes are sent before the close, short of
        // the announced length.
        std::size_t limit = response.body.size();
        if (response.close_after) limit = std::min(limit, *response.close_after);
        if (response.stall_after) limit = std::min(limit, *response.stall_after);
        for (std::size_t sent = 0; sent < limit;) {
            // With the default chunk of 65536, a 300000-byte body goes out as four full writes and
            // one of 37856 bytes.
            std::size_t n = std::min(response.chunk, limit - sent);
            // In trickle mode each byte waits first; wait_for returns true once `stopped` is set,
            // so the destructor never waits for a whole trickled body.
            if (response.trickle) {
                n = 1;
                std::unique_lock lock(mutex);
                if (stopped_cv.wait_for(lock, *response.trickle, [&] { return stopped; })) break;
            }
            // A failed write, such as after the client hung up, ends the sending; SIGPIPE is
            // ignored, so the write returns an error instead of ending the process.
            if (SSL_write(ssl, response.body.data() + sent, static_cast<int>(n)) <= 0) break;
            sent += n;
        }
        // After a stall the connection stays open and silent until the server stops, so only the
        // client's own stall timer can end the transfer.
        if (response.stall_after) {
            std::unique_lock lock(mutex);
            stopped_cv.wait(lock, [&] { return stopped; });
        }
        SSL_shutdown(ssl);
        SSL_free(ssl);
        close(fd);
    }
};

namespace {

// Setup steps throw with the step's name, so a broken fixture stops the test with a readable
// reason.
void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(what);
}

}  // namespace

TlsServer::TlsServer(const fs::path& folder, Handler handler) : m_impl(std::make_unique<Impl>()) {
    m_impl->handler = std::move(handler);
    // A client that hangs up mid-answer must not end the test process.
    signal(SIGPIPE, SIG_IGN);
    EVP_PKEY* key = EVP_EC_gen("P-256");
    check(key != nullptr, "key");
    X509* cert = X509_new();
    // Serial 1, valid from an hour before now until a day after, so the certificate is valid as
    // soon as it is made.
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    // Issuer equals subject and the certificate is signed with its own key: self-signed.
    X509_set_issuer_name(cert, name);
    X509V3_CTX v3;
    X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
    for (auto [nid, value] :
         {std::pair{NID_subject_alt_name, "IP:127.0.0.1"}, {NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
    check(X509_sign(cert, key, EVP_sha256()) > 0, "sign");
    m_ca_file = folder / "server-ca.pem";
    FILE* out = fopen(m_ca_file.c_str(), "w");
    check(out != nullptr, "ca file");
    PEM_write_X509(out, cert);
    fclose(out);

    m_impl->ctx = SSL_CTX_new(TLS_server_method());
    // The context takes its own references, so the local certificate and key can be freed right
    // after.
    SSL_CTX_use_certificate(m_impl->ctx, cert);
    SSL_CTX_use_PrivateKey(m_impl->ctx, key);
    X509_free(cert);
    EVP_PKEY_free(key);

    // Bound to loopback on port 0, so the kernel picks a free port; getsockname reads it back for
    // `url()`.
    m_impl->listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    check(bind(m_impl->listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0, "bind");
    check(listen(m_impl->listener, 16) == 0, "listen");
    socklen_t len = sizeof addr;
    getsockname(m_impl->listener, reinterpret_cast<sockaddr*>(&addr), &len);
    m_impl->port = ntohs(addr.sin_port);
    // The thread keeps a raw Impl pointer; the destructor joins it before `m_impl` is freed.
    m_impl->acceptor = std::thread([impl = m_impl.get()] {
        for (;;) {
            // Once the destructor shuts down and closes the listener, accept fails and the loop
            // ends.
            const int fd = accept4(impl->listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            // Checking `stopped` under the lock the destructor sets it with means no connection
            // thread can be added after the destructor starts joining them.
            std::scoped_lock lock(impl->mutex);
            if (impl->stopped) {
                close(fd);
                return;
            }
            impl->connections.emplace_back([impl, fd] { impl->serve(fd); });
        }
    });
}

// Order matters: mark stopped and notify first, so trickling or stalled threads finish (their
// waits test the flag, so even a wait begun after the notify returns at once); then end accept,
// join the acceptor so `connections` stops growing, join every connection, and free the context
// they used last.
TlsServer::~TlsServer() {
    {
        std::scoped_lock lock(m_impl->mutex);
        m_impl->stopped = true;
    }
    m_impl->stopped_cv.notify_all();
    shutdown(m_impl->listener, SHUT_RDWR);
    close(m_impl->listener);
    m_impl->acceptor.join();
    for (auto& t : m_impl->connections) t.join();
    SSL_CTX_free(m_impl->ctx);
}

std::string TlsServer::url(std::string_view path) const {
    return "https://127.0.0.1:" + std::to_string(m_impl->port) + std::string(path);
}

// Returns a copy, so the caller can inspect it while connections keep appending.
std::vector<Request> TlsServer::requests() const {
    std::scoped_lock lock(m_impl->mutex);
    return m_impl->requests;
}

void TlsServer::set_handler(Handler handler) {
    std::scoped_lock lock(m_impl->mutex);
    m_impl->handler = std::move(handler);
}

// Each call makes a fresh Ed25519 key pair with a random 8-byte key id; sodium_init returns 1 when
// libsodium is already set up, so repeat calls pass the check.
KeyPair make_key() {
    check(sodium_init() >= 0, "sodium");
    KeyPair key;
    crypto_sign_keypair(key.public_key.data(), key.secret_key.data());
    randombytes_buf(key.key_id.data(), key.key_id.size());
    return key;
}

// Standard alphabet with padding; the encoded length counts the terminating NUL, so 3 bytes need a
// 5-byte buffer that ends as 4 characters.
std::string base64(std::string_view bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

// "Ed", the 8-byte id and the 32-byte key make 42 bytes, base64 as the second line of a minisign
// public-key file; the whole file is then encoded once more.
std::string public_key_base64(const KeyPair& key) {
    std::string raw = "Ed";
    raw.append(reinterpret_cast<const char*>(key.key_id.data()), key.key_id.size());
    raw.append(reinterpret_cast<const char*>(key.public_key.data()), key.public_key.size());
    return base64("untrusted comment: minisign public key\n" + base64(raw) + "\n");
}

// Prehashed signatures sign the 64-byte BLAKE2b digest of the bytes and are tagged "ED"; legacy
// ones sign the bytes themselves and are tagged "Ed". A second, global signature covers the first
// signature followed by the trusted comment, so editing the comment line of the file breaks
// verification.
std::string sign_file(const KeyPair& key, std::string_view bytes, std::string_view trusted_comment, bool prehashed) {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    std::string_view message = bytes;
    if (prehashed) {
        crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                           bytes.size(), nullptr, 0);
        message = std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size());
    }
    std::array<unsigned char, 64> signature{};
    crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), key.secret_key.data());
    std::string raw = prehashed ? "ED" : "Ed";
    raw.append(reinterpret_cast<const char*>(key.key_id.data()), key.key_id.size());
    raw.append(reinterpret_cast<const char*>(signature.data()), signature.size());
    std::string global_message(reinterpret_cast<const char*>(signature.data()), signature.size());
    global_message += trusted_comment;
    std::array<unsigned char, 64> global{};
    crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const unsigned char*>(global_message.data()),
                         global_message.size(), key.secret_key.data());
    // Four lines: untrusted comment, base64 of tag, key id and signature, the trusted comment,
    // then base64 of the global signature.
    return "untrusted comment: signature from a test key\n" + base64(raw) +
           "\ntrusted comment: " + std::string(trusted_comment) + "\n" +
           base64(std::string_view(reinterpret_cast<const char*>(global.data()), global.size())) + "\n";
}

std::string sign_base64(const KeyPair& key, std::string_view bytes, std::string_view trusted_comment, bool prehashed) {
    return base64(sign_file(key, bytes, trusted_comment, prehashed));
}

// Writes the entries in the given order with no checks at all, so tests can build archives with
// absolute paths, "..", outward links, hard links and FIFOs.
std::string make_tar_gz(const std::vector<Entry>& entries) {
    std::string out;
    archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    archive_write_open(
        a, &out, nullptr,
        [](archive*, void* user, const void* data, size_t n) -> la_ssize_t {
            static_cast<std::string*>(user)->append(static_cast<const char*>(data), n);
            return static_cast<la_ssize_t>(n);
        },
        nullptr);
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.c_str());
        archive_entry_set_perm(entry, static_cast<mode_t>(e.mode));
        switch (e.kind) {
        case Entry::file:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
            break;
        case Entry::dir: archive_entry_set_filetype(entry, AE_IFDIR); break;
        case Entry::symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.content.c_str());
            break;
        // A hard link is written as a regular-file entry with a link target and no data.
        case Entry::hardlink:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, e.content.c_str());
            break;
        case Entry::fifo: archive_entry_set_filetype(entry, AE_IFIFO); break;
        }
        // Only regular files get data; folders, links and FIFOs carry none.
        archive_write_header(a, entry);
        if (e.kind == Entry::file) archive_write_data(a, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

// A missing or unreadable file reads as an empty string.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The iterator does not follow symlinks, so a link to a folder is recorded as a link and not
// descended. Modes are printed in decimal: 0755 shows as "493", 0644 as "420". The link test comes
// first because is_directory follows links.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const auto rel = e.path().lexically_relative(root).string();
        const auto mode = std::to_string(static_cast<int>(e.symlink_status().permissions()));
        if (e.is_symlink()) {
            out[rel] = "link -> " + fs::read_symlink(e.path()).string();
        } else if (e.is_directory()) {
            out[rel] = "folder " + mode;
        } else {
            out[rel] = "file " + mode + " " + read_file(e.path());
        }
    }
    return out;
}

void write_file(const fs::path& path, std::string_view content, int mode) {
    fs::create_directories(path.parent_path());
    // The temporary stream is closed at the end of this statement, so the content is written
    // before the mode is set, even for a mode without write permission.
    std::ofstream(path, std::ios::binary) << content;
    fs::permissions(path, static_cast<fs::perms>(mode));
}

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "rulvo-updates-XXXXXX").string();
    // mkdtemp replaces the six X's in place with a unique name and creates the folder.
    check(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    path = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Errors are swallowed so the destructor never throws.
    fs::remove_all(path, ec);
}

}  // namespace rulvo_test::updates
