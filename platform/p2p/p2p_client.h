// The platform's P2P client, as the registration test uses it.
//
// Key exchange (p2p_cli_switch_keyfile): the client sends its public key,
// then the server its own, each as a 32-bit little-endian length (at most
// P2P_MAX_KEY_TEXT) followed by the PEM text. Messages after it travel as
// RSA-OAEP blocks of 256 bytes (rsa_cal_ensize): the client encrypts with
// the server's key, the server with the client's.
#pragma once
#include <cstdint>

#define P2P_KEY_FILE "/var/run/webcgi/p2p_client_key.pem"
#define P2P_MAX_KEY_TEXT 8192
#define P2P_IO_TIMEOUT_MS 10000

// socket_create(2 = IPv4, 1 = stream, 0, &socket): 0, or -1 (socket -1).
int socket_create(int domain, int type, int protocol, int *socket);
// Connects to a dotted IPv4 address: 0 or -1.
int socket_connect(int socket, const char *address, int port);
int socket_destroy(int socket);

// Creates this client's RSA-2048 key pair in P2P_KEY_FILE (mode 0600). 0 or -1.
int p2p_create_keyfile();
// Exchanges public keys on a connected socket: 0, or -1 (no key file, a
// write or read failed, the server's key is not an RSA-2048 public key).
int p2p_cli_switch_keyfile(int socket);
// Encrypts length bytes into work (room bytes) and sends them: the bytes
// sent, or -1.
int p2p_send(int socket, const void *data, int length, void *work, int room);
// Reads up to length bytes (fewer when the peer closes) into work, and
// decrypts them into out (room bytes): the plain size, or -1.
int p2p_recv(int socket, void *work, int length, void *out, int room);
