/*
 * Provides the P2P client's TCP sockets, its key file and RSA-encrypted messages.
 * p2p_cli_switch_keyfile reads the private key from P2P_KEY_FILE, trades public keys with the
 * server in length-prefixed frames and stores both PEM texts in one process-wide ExchangeKeys.
 * p2p_send and p2p_recv use those stored keys, so each returns -1 until an exchange has succeeded.
 */
#include "p2p_client.h"

#include "crypto.h"
#include "fsutil.h"
#include "nvr_path.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {
// The keys of this process's exchange, built on first use.
struct ExchangeKeys {
    std::string private_pem, server_public_pem;
};
ExchangeKeys &keys() {
    // A function-local static, built on the first call.
    static ExchangeKeys k;
    return k;
}

bool write_all(int fd, const void *data, size_t n) {
    const auto *p = static_cast<const char *>(data);
    while (n > 0) {
        // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE.
        ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

// Reads up to n bytes, fewer only when the peer closes; -1 on an error.
ssize_t read_upto(int fd, void *data, size_t n) {
    auto *p = static_cast<char *>(data);
    size_t got = 0;
    while (got < n) {
        ssize_t r = ::recv(fd, p + got, n - got, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) // a time-out after some data ends the read with what came
            return got > 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? ssize_t(got) : -1;
        if (r == 0)
            break;
        got += size_t(r);
    }
    return ssize_t(got);
}

bool send_text(int fd, const std::string &text) {
    uint32_t n = uint32_t(text.size());
    // The length goes out low byte first: 300 bytes is sent as 2c 01 00 00.
    unsigned char len[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    return write_all(fd, len, 4) && write_all(fd, text.data(), text.size());
}

bool recv_text(int fd, std::string &text) {
    unsigned char len[4];
    if (read_upto(fd, len, 4) != 4)
        return false;
    uint32_t n = len[0] | uint32_t(len[1]) << 8 | uint32_t(len[2]) << 16 | uint32_t(len[3]) << 24;
    // An empty text, or one longer than P2P_MAX_KEY_TEXT, is refused before the buffer is sized
    // from it.
    if (n == 0 || n > P2P_MAX_KEY_TEXT)
        return false;
    text.assign(n, '\0');
    return read_upto(fd, text.data(), n) == ssize_t(n);
}
} // namespace

int socket_create(int domain, int type, int protocol, int *sock) {
    if (!sock)
        return -1;
    *sock = ::socket(domain, type | SOCK_CLOEXEC, protocol);
    if (*sock < 0)
        return -1;
    // 10000 ms becomes 10 s and 0 µs, which bounds each blocking send and receive on the socket.
    timeval tv{P2P_IO_TIMEOUT_MS / 1000, (P2P_IO_TIMEOUT_MS % 1000) * 1000};
    ::setsockopt(*sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(*sock, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    return 0;
}

int socket_connect(int sock, const char *address, int port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    // An address that is not a dotted IPv4 text, a port outside 1..65535 or a negative socket
    // gives -1 before connect is tried.
    if (sock < 0 || !address || port <= 0 || port > 65535 || inet_pton(AF_INET, address, &sa.sin_addr) != 1)
        return -1;
    return ::connect(sock, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0 ? 0 : -1;
}

int socket_destroy(int sock) { return sock >= 0 ? ::close(sock) : -1; }

int p2p_create_keyfile() {
    std::string pem = rsa_new_private_pem();
    if (pem.empty())
        return -1;
    std::string path = nvr_path(P2P_KEY_FILE);
    // Makes the key file's folder, everything before the last '/', with mode 0700 before the file
    // is written.
    nvr_mkdirs(path.substr(0, path.rfind('/')), 0700);
    return nvr_write_file_atomic(path, pem, 0600);
}

int p2p_cli_switch_keyfile(int sock) {
    ExchangeKeys &k = keys();
    // Both keys are cleared first, so a failed exchange leaves send and receive refusing work
    // rather than using an older key.
    k.private_pem.clear();
    k.server_public_pem.clear();
    std::string pem;
    if (!nvr_read_file(nvr_path(P2P_KEY_FILE), pem))
        return -1;
    std::string pub = rsa_public_pem(pem);
    std::string server;
    if (pub.empty() || !send_text(sock, pub) || !recv_text(sock, server) || !rsa_public_pem_valid(server))
        return -1;
    k.private_pem = pem;
    k.server_public_pem = server;
    return 0;
}

int p2p_send(int sock, const void *data, int length, void *work, int room) {
    const std::string &server = keys().server_public_pem;
    if (server.empty() || !work)
        return -1;
    // The result is the ciphertext's length in work, and those bytes are sent, not the plain data.
    int n = rsa_oaep_encrypt(server, data, length, static_cast<unsigned char *>(work), room);
    if (n < 0 || !write_all(sock, work, size_t(n)))
        return -1;
    return n;
}

int p2p_recv(int sock, void *work, int length, void *out, int room) {
    const std::string &pem = keys().private_pem;
    if (pem.empty() || !work || !out || length <= 0)
        return -1;
    // Whatever arrives, up to length bytes, is handed to decryption as one block.
    ssize_t got = read_upto(sock, work, size_t(length));
    if (got <= 0)
        return -1;
    return rsa_oaep_decrypt(pem, work, int(got), static_cast<unsigned char *>(out), room);
}
