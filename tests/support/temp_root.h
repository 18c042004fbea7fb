// A fresh recorder root in a temporary directory, removed at the end.
#pragma once
#include <set>
#include <string>
#include <string_view>
#include <vector>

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
    // Every entry under the root, sorted ("dir/", "file <size>", "link -> target"),
    // but what runs beside the code under test writes on its own schedule:
    // the core-service stand-in's folders and socket, the session store
    // that every request refreshes, and what the web server and its programs write on
    // their standard error. "Nothing changed" compares these.
    std::vector<std::string> listing() const;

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

// Every name below the host folder `dir`, as a host path, at any depth (a
// link is named, not followed); names that start with `skip` are left out,
// with what lies below them. An absent folder has none.
std::set<std::string> names_below(const std::string &dir, std::string_view skip = {});
