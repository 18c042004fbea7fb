// The message format on the core-service socket, both ways: a 24-byte
// little-endian header, then `size` bytes of data.
#pragma once
#include <cstddef>
#include <cstdint>

#define KX_WIRE_MAGIC 0x4b53584bu   // "KXSK" on the wire
#define KX_WIRE_HEADER_SIZE 24
#define KX_WIRE_MAX_DATA (16u << 20) // larger messages drop the connection
#define KX_FLAG_REPLY 1u

// The fields in the order they go on the wire. The bytes are always written and read through
// kx_header_encode and kx_header_decode, so the host's byte order and padding never reach the
// socket.
struct ipc_msg_header {
    uint32_t magic;
    uint32_t sender;
    uint32_t sequence;
    int32_t code;
    uint32_t flags;
    uint32_t size;
};
static_assert(sizeof(ipc_msg_header) == KX_WIRE_HEADER_SIZE);
static_assert(offsetof(ipc_msg_header, code) == 12);
static_assert(offsetof(ipc_msg_header, size) == 20);

// Writes the least significant byte first: 0x01020304 becomes 04 03 02 01.
inline void kx_put_le32(unsigned char *p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

inline uint32_t kx_get_le32(const unsigned char *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void kx_header_encode(const ipc_msg_header &h, unsigned char out[KX_WIRE_HEADER_SIZE]) {
    kx_put_le32(out + 0, h.magic);
    kx_put_le32(out + 4, h.sender);
    kx_put_le32(out + 8, h.sequence);
    // The signed code is sent as its bit pattern: -1 goes out as FF FF FF FF, and kx_header_decode
    // turns it back into -1.
    kx_put_le32(out + 12, static_cast<uint32_t>(h.code));
    kx_put_le32(out + 16, h.flags);
    kx_put_le32(out + 20, h.size);
}

// Checks no field. Magic and size are left to the caller, which must test size before reading that
// much data.
inline ipc_msg_header kx_header_decode(const unsigned char in[KX_WIRE_HEADER_SIZE]) {
    ipc_msg_header h;
    h.magic = kx_get_le32(in + 0);
    h.sender = kx_get_le32(in + 4);
    h.sequence = kx_get_le32(in + 8);
    h.code = static_cast<int32_t>(kx_get_le32(in + 12));
    h.flags = kx_get_le32(in + 16);
    h.size = kx_get_le32(in + 20);
    return h;
}
