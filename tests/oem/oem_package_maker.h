// OEM packages as their makers build them: a zip archive, encrypted with
// AES-256-CBC (the key text zero-padded to 32 bytes, a random IV in front,
// PKCS#7 padding) and written as Base64 text.
#pragma once
#include <string>
#include <vector>

struct ZipItem {
    enum Kind { File, Folder, Link, Fifo } kind = File;
    std::string name;
    std::string data;  // a file's bytes, a link's target
    bool stored = false; // kept uncompressed
    unsigned mode = 0;   // permission bits; 0: 0644 for files, 0755 for folders
};

// The archive of the items, in order, made with libzip; "" on a failure.
std::string make_zip(const std::vector<ZipItem> &items);
// The package text of an archive; every call draws a new IV.
std::string seal_package(const std::string &archive, const std::string &key);

// Every path below dir (relative, folders with a final '/', links with
// " -> target"), sorted, with each regular file's size.
std::vector<std::string> tree_listing(const std::string &dir);
