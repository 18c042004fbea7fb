// A fresh recorder root in a temporary directory, removed at the end.
#pragma once
#include <string>
#include <string_view>

class TempRoot {
public:
    TempRoot();
    ~TempRoot();
    TempRoot(const TempRoot &) = delete;
    TempRoot &operator=(const TempRoot &) = delete;

    const std::string &dir() const { return dir_; }
    // Host path of a recorder path ("/mnt/nand/x" -> "<root>/mnt/nand/x").
    std::string path(std::string_view abs) const;
    void write(std::string_view abs, std::string_view data) const;
    std::string read(std::string_view abs) const;
    bool exists(std::string_view abs) const;
    // Makes a host program (e.g. "/bin/true") available as <root>/bin/<name>.
    void link_program(const std::string &host_program, const std::string &name) const;
    // Writes an executable script <root>/bin/<name> (tests' fakes only).
    void fake_program(const std::string &name, std::string_view script) const;

private:
    std::string dir_;
};

// Sets NVR_ROOT for this process for the lifetime of the object.
class ScopedRootEnv {
public:
    explicit ScopedRootEnv(const std::string &dir);
    ~ScopedRootEnv();

private:
    std::string old_;
    bool had_ = false;
};
