// Lays out the webcgi program's code: what typical requests run, found by
// running them under callgrind, is named in a linker script that places it
// together at the start of the program's text. A request's process pays a
// page fault for each piece of code it touches first, and the kernel maps
// the neighbours of a read fault with it (64 KiB): code run together costs
// a few faults, the same code scattered over 5 MiB of text one per window.
//   hot_text [-w webcgi] [-m link map] [-o script]
// The program must come from objects built with -ffunction-sections and be
// linked with a map (the static release build writes build/webcgi/webcgi.map).
// The script names input sections: one per function of the project and of
// libstdc++, one per member of the C, SQLite and OpenSSL archives. Names it
// holds that a later build lacks match nothing and are ignored by the
// linker; code it lacks goes to the ordinary text.
#include "bench_cgi.h"
#include "coresvc_fixture.h"
#include "process.h"
#include "temp_root.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

// The requests the layout is made from: the refused one, a route with a
// session that reads nothing more, and the representative routes of
// bench/cgi_overhead (store reads and writes, notices, a waited request).
struct Request {
    const char *route, *body; // no body: a GET
    bool session;
};
const Request kRequests[] = {
    {"/dw.cgi", nullptr, false},
    {"/dw.cgi", nullptr, true},
    {"/5000", R"({"channelId": 1, "action": 3, "panSpeed": 4})", true},
    {"/6060", nullptr, true},
    {"/7040", "0", true},
    {"/8000", nullptr, true},
    {"/6184", R"({"cnt":1,"plate":[["black","AB123"]]})", true},
};

// Code every request runs that callgrind does not see: the C library's
// set-up of the vDSO (valgrind gives the program none) and the start-up code
// of crtbegin (its functions have no names callgrind reports). Members of
// archives, or objects of their own.
const char *const kUnseen[] = {"libc.a(dl-object.o)", "libc.a(dl-setup_hash.o)", "libc.a(dl-lookup.o)",
                               "crtbeginT.o", "crtbegin.o"};

// Sections larger than this are left where they are: one of them alone
// spans more windows than the layout saves.
constexpr unsigned long kLargestSection = 64 * 1024;

struct Section {
    unsigned long address = 0, size = 0;
    std::string name, file;
};

// The functions callgrind saw run or called (mangled names).
void read_functions(const std::string &path, std::set<std::string> &out) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const size_t skip = line.rfind("fn=", 0) == 0 ? 3 : line.rfind("cfn=", 0) == 0 ? 4 : 0;
        if (!skip)
            continue;
        std::string name = line.substr(skip);
        if (!name.empty() && name[0] == '(') { // "(id) name", or "(id)" for one named before
            size_t close = name.find(')');
            name = close == std::string::npos ? "" : name.substr(close + 1);
        }
        name.erase(0, name.find_first_not_of(' '));
        if (!name.empty())
            out.insert(name);
    }
}

// Input sections of the output sections of code, from a GNU ld map.
std::vector<Section> read_map(const std::string &path) {
    std::ifstream in(path);
    std::vector<Section> out;
    std::string line, pending;
    bool in_text = false;
    auto parse = [&](const std::string &name, std::istringstream &rest) {
        std::string addr, size, file;
        if (!(rest >> addr >> size) || addr.rfind("0x", 0) != 0 || size.rfind("0x", 0) != 0)
            return;
        std::getline(rest, file);
        file.erase(0, file.find_first_not_of(' '));
        if (file.empty())
            return;
        out.push_back({std::stoul(addr, nullptr, 16), std::stoul(size, nullptr, 16), name, file});
    };
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '.') { // an output section
            const std::string name = line.substr(0, line.find(' '));
            in_text = name == ".text" || name == ".text.hot_path"; // the ordinary text, or this layout's
            pending.clear();
            continue;
        }
        if (!in_text)
            continue;
        if (!pending.empty()) { // a long section name had its own line
            std::istringstream rest(line);
            parse(pending, rest);
            pending.clear();
            continue;
        }
        if (line.size() < 2 || line[0] != ' ' || line[1] != '.')
            continue;
        std::istringstream rest(line);
        std::string name;
        rest >> name;
        if (name.rfind(".text", 0) != 0)
            continue;
        if (rest.peek() == EOF || line.find("0x") == std::string::npos)
            pending = name;
        else
            parse(name, rest);
    }
    std::sort(out.begin(), out.end(), [](const Section &a, const Section &b) { return a.address < b.address; });
    return out;
}

// Code symbols of the program (local ones too): name -> addresses.
std::multimap<std::string, unsigned long> read_symbols(const std::string &program) {
    std::multimap<std::string, unsigned long> out;
    ProcessResult nm = run_process("/usr/bin/nm", {program}, {{"PATH", "/usr/bin:/bin"}}, "", 120000);
    if (nm.exit_code != 0) {
        fprintf(stderr, "nm %s: %s\n", program.c_str(), nm.err.c_str());
        exit(1);
    }
    std::istringstream in(nm.out);
    std::string line;
    while (std::getline(in, line)) { // "address type name"; undefined ones have no address
        std::istringstream fields(line);
        std::string addr, type, name;
        if (fields >> addr >> type >> name && type.size() == 1 && strchr("tTwWiI", type[0]))
            out.emplace(name, std::stoul(addr, nullptr, 16));
    }
    return out;
}

// The archive of an archive member ("/x/libc.a(fileops.o)": "/x/libc.a"),
// empty for an object of its own.
std::string archive_of(const std::string &file) {
    const size_t open = file.rfind('(');
    if (open == std::string::npos || open < 2 || file.back() != ')' || file.compare(open - 2, 2, ".a") != 0)
        return "";
    return file.substr(0, open);
}

// The sections whose name more than one member of their archive has
// ("<archive> <section>"): the C library's ".text" of each member, its
// variants' ".text.avx".
std::set<std::string> shared_names(const std::vector<Section> &sections) {
    std::map<std::string, std::set<std::string>> members;
    for (const Section &s : sections)
        if (const std::string archive = archive_of(s.file); !archive.empty())
            members[archive + " " + s.name].insert(s.file);
    std::set<std::string> out;
    for (const auto &[key, files] : members)
        if (files.size() > 1)
            out.insert(key);
    return out;
}

// The linker script's pattern for a section: a section of an archive by its
// archive, and by its member too where other members have sections of that
// name; a function section of the project's own objects by its name alone.
// A member of the project's archives is named after the source it was
// compiled from, or after the one source the library compiles as: the
// pattern of its function section holds in either build.
std::string pattern(const Section &s, const std::set<std::string> &shared) {
    std::string out = "*";
    if (const std::string archive = archive_of(s.file); !archive.empty()) {
        out.append(archive, archive.rfind('/') + 1).append(":");
        if (shared.count(archive + " " + s.name))
            out.append(s.file, archive.size() + 1, s.file.size() - archive.size() - 2);
    } else if (s.name == ".text") { // an object of its own without function sections (crt1.o)
        out.append(s.file, s.file.rfind('/') + 1);
    }
    return out.append("(").append(s.name).append(")");
}

// The functions each request of kRequests runs, in their order; exits
// when one does not run.
std::vector<std::set<std::string>> profile(const std::string &webcgi) {
    TempRoot root;
    bench_make_store(root);
    Coresvc core(root);
    const std::string cookie = bench_session(root);
    std::vector<std::set<std::string>> runs;
    for (const Request &r : kRequests) {
        const std::string out = root.dir() + "/callgrind." + std::to_string(runs.size());
        EnvMap env = {{"NVR_ROOT", root.dir()},     {"PATH", "/usr/bin:/bin"},       {"GATEWAY_INTERFACE", "CGI/1.1"},
                      {"PATH_INFO", r.route},       {"REMOTE_ADDR", "127.0.0.1"},    {"SERVER_ADDR", "127.0.0.1"},
                      {"HTTP_HOST", "127.0.0.1"},   {"REQUEST_METHOD", r.body ? "POST" : "GET"}};
        if (r.body) {
            env["CONTENT_TYPE"] = "application/json";
            env["CONTENT_LENGTH"] = std::to_string(strlen(r.body));
        }
        if (r.session)
            env["HTTP_COOKIE"] = cookie;
        ProcessResult run = run_process("/usr/bin/valgrind",
                                        {"--tool=callgrind", "--demangle=no", "--callgrind-out-file=" + out, webcgi},
                                        env, r.body ? r.body : "", 120000);
        if (run.exit_code != 0 || access(out.c_str(), R_OK) != 0) {
            fprintf(stderr, "%s under callgrind: %s\n", r.route, run.err.c_str());
            exit(1);
        }
        read_functions(out, runs.emplace_back());
    }
    return runs;
}

// True when `file` is the object `name` ("crtbegin.o") or the archive
// member `name` ("libc.a(dl-object.o)"), wherever it lies.
bool names_object(const std::string &file, std::string_view name) {
    return file.size() > name.size() && file.compare(file.size() - name.size(), name.size(), name) == 0 &&
           file[file.size() - name.size() - 1] == '/';
}

struct Layout {
    std::vector<std::string> patterns; // in the order they are placed
    std::set<size_t> taken;            // indexes into the sections
    unsigned long bytes = 0, unplaced = 0;
    size_t functions = 0;
};

Layout lay_out(const std::vector<std::set<std::string>> &runs, const std::vector<Section> &sections,
               const std::multimap<std::string, unsigned long> &symbols) {
    Layout l;
    const std::set<std::string> shared = shared_names(sections);
    auto take = [&](size_t i, std::set<std::string> &added) {
        if (sections[i].size > 0 && sections[i].size <= kLargestSection && l.taken.insert(i).second) {
            added.insert(pattern(sections[i], shared));
            l.bytes += sections[i].size;
        }
    };
    // The sections of the first request come first, then those the next one
    // adds, and so on: the refused request's code is the densest.
    std::set<std::string> functions;
    for (const auto &run : runs) {
        std::set<std::string> added;
        for (const std::string &f : run) {
            if (!functions.insert(f).second)
                continue;
            auto [from, to] = symbols.equal_range(f);
            for (auto it = from; it != to; ++it) {
                auto s = std::upper_bound(sections.begin(), sections.end(), it->second,
                                          [](unsigned long a, const Section &x) { return a < x.address; });
                if (s == sections.begin() || it->second >= (s - 1)->address + (s - 1)->size)
                    ++l.unplaced;
                else
                    take(size_t(s - 1 - sections.begin()), added);
            }
        }
        l.patterns.insert(l.patterns.end(), added.begin(), added.end());
    }
    l.functions = functions.size();
    // The C library picks a string function's variant by the processor's
    // features, and valgrind's processor is not the one a request runs on:
    // each variant of a function seen run goes with it. Variants are
    // members "<function>-<variant>.o" with code in a section of their own
    // (".text.avx", ".text.evex"...); the dispatcher "<function>.o" is run
    // at start-up and seen already.
    std::set<std::string> families, added;
    for (size_t i : l.taken) {
        const Section &sec = sections[i];
        const size_t open = sec.file.rfind("libc.a("), dash = sec.file.find('-', open);
        if (open != std::string::npos && dash != std::string::npos && sec.name != ".text")
            families.insert(sec.file.substr(0, dash + 1));
    }
    for (size_t i = 0; i < sections.size(); ++i) {
        const std::string &file = sections[i].file;
        bool wanted = std::any_of(families.begin(), families.end(),
                                  [&](const std::string &f) { return file.rfind(f, 0) == 0; });
        for (const char *u : kUnseen)
            wanted = wanted || names_object(file, u);
        if (wanted)
            take(i, added);
    }
    l.patterns.insert(l.patterns.end(), added.begin(), added.end());
    return l;
}

} // namespace

int main(int argc, char **argv) {
    std::string webcgi = built_program("webcgi/webcgi"), map = built_program("webcgi/webcgi.map"),
                script = "webcgi/hot_text.ld";
    for (int opt; (opt = getopt(argc, argv, "w:m:o:")) != -1;) {
        if (opt == 'w')
            webcgi = optarg;
        else if (opt == 'm')
            map = optarg;
        else if (opt == 'o')
            script = optarg;
        else
            return 2;
    }
    if (access("/usr/bin/valgrind", X_OK) != 0) {
        fprintf(stderr, "/usr/bin/valgrind is missing\n");
        return 1;
    }
    const auto runs = profile(webcgi);
    const std::vector<Section> sections = read_map(map);
    if (sections.empty()) {
        fprintf(stderr, "%s: no input sections of code\n", map.c_str());
        return 1;
    }
    const Layout l = lay_out(runs, sections, read_symbols(webcgi));
    std::ofstream o(script);
    o << "/* The code typical requests run, placed together at the start of the program's\n"
         "   text; made by bench/hot_text (see its README). */\n"
         "SECTIONS\n{\n  .text.hot_path :\n  {\n";
    for (const std::string &p : l.patterns)
        o << "    " << p << "\n";
    o << "  }\n}\nINSERT BEFORE .text;\n";
    o.close();
    if (!o) {
        fprintf(stderr, "cannot write %s\n", script.c_str());
        return 1;
    }
    printf("%zu functions run, %zu sections (%lu bytes) in %s; %lu outside the code's sections\n", l.functions,
           l.patterns.size(), l.bytes, script.c_str(), l.unplaced);
    return 0;
}
