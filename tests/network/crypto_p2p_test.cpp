// The crypto and P2P client stand-ins on their own: block sizes, the
// round trip of encrypted data and the refusals the registration test
// relies on.
#include "crypto.h"
#include "p2p_client.h"
#include "temp_root.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

TEST(Crypto, EncryptedSizeIsWholeBlocks) {
    struct {
        int plain, encrypted;
    } cases[] = {{0, 0}, {1, 256}, {40, 256}, {214, 256}, {215, 512}, {568, 768}, {2048, 2560}};
    for (const auto &c : cases)
        EXPECT_EQ(rsa_cal_ensize(c.plain), c.encrypted) << c.plain;
}

TEST(Crypto, RoundTripAndRefusals) {
    std::string key = rsa_new_private_pem();
    std::string pub = rsa_public_pem(key);
    ASSERT_TRUE(rsa_public_pem_valid(pub));
    EXPECT_FALSE(rsa_public_pem_valid("-----BEGIN PUBLIC KEY-----\nbroken\n-----END PUBLIC KEY-----\n"));
    std::string plain(500, '\0');
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = char(i);
    unsigned char enc[1024], dec[1024];
    ASSERT_EQ(rsa_oaep_encrypt(pub, plain.data(), int(plain.size()), enc, sizeof enc), 768);
    ASSERT_EQ(rsa_oaep_decrypt(key, enc, 768, dec, sizeof dec), 500);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(dec), 500), plain);
    EXPECT_EQ(rsa_oaep_encrypt(pub, plain.data(), int(plain.size()), enc, 767), -1) << "no room";
    EXPECT_EQ(rsa_oaep_decrypt(key, enc, 700, dec, sizeof dec), -1) << "not whole blocks";
    EXPECT_EQ(rsa_oaep_decrypt(key, enc, 768, dec, 499), -1) << "no room";
    enc[10] ^= 1;
    EXPECT_EQ(rsa_oaep_decrypt(key, enc, 768, dec, sizeof dec), -1) << "a damaged block";
    EXPECT_EQ(rsa_oaep_decrypt(rsa_new_private_pem(), enc + 256, 256, dec, sizeof dec), -1) << "another key";
}

// The client against a peer on a socket pair that answers the key exchange
// and echoes one message encrypted with the client's key.
TEST(P2pClient, KeyExchangeSendAndReceive) {
    TempRoot root;
    ScopedRootEnv env(root.dir());
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    std::string server_key = rsa_new_private_pem();
    std::string got;
    std::thread peer([&] {
        uint32_t n = 0;
        if (read(sv[1], &n, 4) != 4 || n > 8192)
            return;
        std::string client(n, '\0');
        if (read(sv[1], client.data(), n) != ssize_t(n))
            return;
        std::string pub = rsa_public_pem(server_key);
        uint32_t len = uint32_t(pub.size());
        EXPECT_EQ(write(sv[1], &len, 4), 4);
        EXPECT_EQ(write(sv[1], pub.data(), len), ssize_t(len));
        unsigned char in[256], plain[256], out[256];
        size_t have = 0;
        while (have < sizeof in) {
            ssize_t r = read(sv[1], in + have, sizeof in - have);
            if (r <= 0)
                return;
            have += size_t(r);
        }
        int p = rsa_oaep_decrypt(server_key, in, 256, plain, sizeof plain);
        got.assign(reinterpret_cast<char *>(plain), p > 0 ? size_t(p) : 0);
        int e = rsa_oaep_encrypt(client, plain, p, out, sizeof out);
        EXPECT_EQ(write(sv[1], out, size_t(e)), e);
        close(sv[1]);
    });
    ASSERT_EQ(p2p_create_keyfile(), 0);
    EXPECT_TRUE(root.exists(P2P_KEY_FILE));
    ASSERT_EQ(p2p_cli_switch_keyfile(sv[0]), 0);
    unsigned char work[2048], out[2048];
    EXPECT_EQ(p2p_send(sv[0], "hello server", 12, work, sizeof work), 256);
    EXPECT_EQ(p2p_recv(sv[0], work, sizeof work, out, sizeof out), 12) << "a read up to the peer's close";
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 12), "hello server");
    peer.join();
    EXPECT_EQ(got, "hello server");
    EXPECT_EQ(p2p_recv(sv[0], work, sizeof work, out, sizeof out), -1) << "nothing more";
    close(sv[0]);
}

// The length the server announces for its key is checked before anything of
// the key is read: a refused one leaves every byte the server sent after it
// unread in the socket. The key texts are a real key padded with line ends.
TEST(P2pClient, ServerKeyLengthIsBoundedBeforeItIsRead) {
    TempRoot root;
    ScopedRootEnv env(root.dir());
    ASSERT_EQ(p2p_create_keyfile(), 0);
    const std::string pub = rsa_public_pem(rsa_new_private_pem());
    ASSERT_LT(pub.size(), size_t(P2P_MAX_KEY_TEXT));
    auto padded = [&](size_t n) { return pub + std::string(n - pub.size(), '\n'); };
    struct Case {
        uint32_t announced;
        std::string sent;
        int want;
    } cases[] = {
        {P2P_MAX_KEY_TEXT, padded(P2P_MAX_KEY_TEXT), 0},
        {P2P_MAX_KEY_TEXT + 1, padded(P2P_MAX_KEY_TEXT + 1), -1},
        {0xFFFFFFFFu, pub, -1},
        {0, "", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.announced);
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        std::thread peer([&] {
            uint32_t n = 0;
            if (read(sv[1], &n, 4) != 4 || n > 8192)
                return;
            std::string client(n, '\0');
            if (read(sv[1], client.data(), n) != ssize_t(n))
                return;
            std::string out(reinterpret_cast<const char *>(&c.announced), 4);
            out += c.sent;
            EXPECT_EQ(write(sv[1], out.data(), out.size()), ssize_t(out.size()));
            // The end of what comes: a client that reads on finds it at once.
            shutdown(sv[1], SHUT_WR);
        });
        EXPECT_EQ(p2p_cli_switch_keyfile(sv[0]), c.want);
        peer.join();
        int left = -1;
        ASSERT_EQ(ioctl(sv[0], FIONREAD, &left), 0);
        EXPECT_EQ(size_t(left), c.want == 0 ? 0 : c.sent.size()) << "bytes of the key left unread";
        close(sv[0]);
        close(sv[1]);
    }
}

TEST(P2pClient, SocketsAndAddresses) {
    int s = -1;
    ASSERT_EQ(socket_create(2, 1, 0, &s), 0);
    EXPECT_EQ(socket_connect(s, "not-an-address", 9999), -1);
    EXPECT_EQ(socket_connect(s, "127.0.0.1", 0), -1);
    EXPECT_EQ(socket_destroy(s), 0);
    EXPECT_EQ(socket_create(2, 1, 0, nullptr), -1);
}

} // namespace
