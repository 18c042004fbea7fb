// A source check of how webcgi reads the keys of a body (a channel, id,
// index, group or count): every read of a member named like a key goes
// through the key reader, and every route whose handler reaches the key
// reader is in the key-type table (key_routes.h), so the table test walks it.
// Every number of a body, members and list elements alike, is read through
// the framework's readers: no json-c number getter and no C conversion of a
// JSON text outside the files that hold those readers.
// The sources are read as tokens, not compiled: a handler's reach is every
// function it names, resolved in its own file first, then by name anywhere.
#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

namespace key_reads {

struct SourceFile {
    std::string path; // as reported, relative to the scanned folder
    std::string text;
};

// A member name that names a record or a count of elements.
bool is_key_name(const std::string &member);

struct Finding {
    std::string where; // "file:line"
    std::string what;
};

struct Report {
    // Value-reader reads of key members, not excepted.
    std::vector<Finding> value_reads;
    // Numbers read past the framework's readers: json-c's number getters and
    // C conversions of a JSON text.
    std::vector<Finding> number_reads;
    // Routes whose handler reaches the key reader and that the table lacks,
    // with the members read on the way and the functions from the handler
    // to the first key read.
    struct Untabled {
        std::set<std::string> members;
        std::string way;
    };
    std::map<std::string, Untabled> untabled_routes;
    // Reviewed routes that no longer reach the key reader or are in the
    // table now: their exception is to go.
    std::vector<std::string> stale_route_exceptions;
    // The members each route reads with the key reader (literal names).
    std::map<std::string, std::set<std::string>> route_members;
};

// The files that hold the framework's readers, as the scan names them: the
// only ones that may call json-c's number getters.
extern const char *const kReaderFiles[2];

// Scans the sources (".cpp", ".h" and the ROUTE lists of ".def" files)
// against the paths of the key-type table.
Report scan(const std::vector<SourceFile> &files, const std::set<std::string> &table_routes);

// The paths of the rows of key_routes.h.
std::set<std::string> table_paths(const std::string &header_text);

// Every source file under `dir`.
std::vector<SourceFile> read_tree(const std::string &dir);

} // namespace key_reads
