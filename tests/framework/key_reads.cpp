/*
 * Checks C++ source text, read as tokens rather than compiled, for how handlers read the members
 * of a JSON body. Each ".cpp" and ".h" file is tokenized and cut into Nodes, one per function body
 * or per brace initializer a name can be found for, each recording the names it calls and mentions
 * and its json_key_or reads. The same token stream is searched for json_int_or reads of key-named
 * members and for number getters or conversions outside the reader files. Routes come from ROUTE
 * rows of ".def" files; scan walks breadth first from each handler through the resolved names and
 * sorts the routes that reach a key read against the table paths and the reviewed route
 * exceptions, filling one Report.
 */
#include "key_reads.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace key_reads {

namespace {

// Member names that select a record or count elements: channels, ids and
// indexes of every kind, groups, counts, and the slots of the storage pages.
const std::regex kKeyName(
    "^(chn|chan|channel|ch|cnt|count|num|idx|index|group|groupid|line|region|event|preset|port|portId|"
    "diskport|raidport|sata_port|sata_cnt|rowsize)$"
    "|^(chn|chan)[A-Z_]"
    "|^channel[A-Z_]"
    "|([iI]d|ID)$"
    "|([a-z]_|[a-z])(Cnt|cnt|Count|count|Num|num|Index|index|Idx|idx|Chn|Channel|Group)$"
    "|_(cnt|count|num|index|idx|group|port)$");

// Reviewed value-reader reads of members named like keys: (file, member,
// why the member selects nothing). A page of search results, a stored
// reference the camera or core service resolves later, or a setting that
// only shares a key's name.
struct Exception {
    // Only file and member are compared, file exactly against the path relative to the scanned
    // folder; why is never read by the code.
    const char *file, *member, *why;
};
// An entry suppresses both a direct json_int_or read of that member in that file and a table row
// holding it.
const Exception kExceptions[] = {
    {"admin/general_settings.cpp", "deviceId", "the recorder's own device number, a setting stored as given"},
    {"admin/system_maintenance.cpp", "deviceId", "the recorder's own device number, checked 1..255 before"},
    {"admin/system_logs.cpp", "chanNo", "a field of the log entry the page shows, sent back for its detail text"},
    {"admin/system_logs.cpp", "searchNoChn", "a flag of the log search: entries that name no channel"},
    {"ptz/ptz_tour.cpp", "preset", "a tour point's preset, stored in the tour for the camera to call"},
    {"camera/camera_daynight.cpp", "templateId", "a plan's scene template, sent to the camera as given"},
    {"camera/camera_discovery.cpp", "port", "a camera's network port"},
    {"events/camdet_fisheye.cpp", "port", "the fisheye server's network port"},
    {"network/network_mail.cpp", "port", "the SNMP agent's network port"},
    {"network/network_p2p.cpp", "region", "the P2P service's server region, a setting"},
    {"events/anpr_camera.cpp", "cr_count", "a plate wildcard's number of characters, a setting"},
    {"events/anpr_camera.cpp", "maxPlateCharNum", "the longest plate text, a setting"},
    {"events/pcnt_line.cpp", "lineNum", "how many counting lines the camera shows, a setting"},
    {"admin/system_logs.cpp", "curPageNum", "a page of the log search's results, no stored record"},
    {"playback/playback_search.cpp", "page", "a page of a search's results, no stored record"},
    {"camera/camera_channel_change.cpp", "minorid", "the camera's minor channel, a field of its record stored as given"},
    {"camera/camera_discovery.cpp", "modifynum", "a number the page sends with each address change, passed on"},
    {"ptz/ptz_control.cpp", "chnId", "a row of the basic-settings table for the reply; the set loop skips it"},
};

// Reviewed routes whose handler reaches the key reader by name only: the
// path picks another branch at run time.
struct RouteException {
    const char *path, *why;
};
const char *const kScheduleReader = "the shared event-schedule runner; this path reads a bare channel number";
// An entry keeps a route out of untabled_routes; once the route stops reaching the key reader or
// appears in the table, scan lists it as stale instead.
const RouteException kRouteExceptions[] = {
    {"/3003", "its session list has no count member: the list's length counts"},
    {"/6011", kScheduleReader}, {"/6015", kScheduleReader}, {"/6120", kScheduleReader}, {"/6124", kScheduleReader},
    {"/6128", kScheduleReader}, {"/6129", kScheduleReader}, {"/6153", kScheduleReader}, {"/6158", kScheduleReader},
    {"/6166", kScheduleReader}, {"/6168", kScheduleReader}, {"/6169", kScheduleReader},
};

// A linear search on the exact path, leading slash included; nullptr when no row matches.
const RouteException *route_exception(const std::string &path) {
    for (const RouteException &e : kRouteExceptions)
        if (path == e.path)
            return &e;
    return nullptr;
}

// True only when file and member match within the same row.
bool excepted(const std::string &file, const std::string &member) {
    for (const Exception &e : kExceptions)
        if (file == e.file && member == e.member)
            return true;
    return false;
}

// Character literals are stored as number tokens, so only string literals are text.
enum class Kind { ident, text, number, punct };
struct Token {
    Kind kind;
    std::string text; // a text literal without its quotes
    // The line the token starts on, counted from 1.
    int line;
};

// The cast to unsigned char keeps bytes from 0x80 up from reaching the ctype functions as negative
// values.
bool ident_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Tokens of C++ source without comments and preprocessor lines (the
// functions a macro defines read no body).
std::vector<Token> tokens(const std::string &s) {
    std::vector<Token> out;
    int line = 1;
    // Stays true until the first non-space character of a line, so "#" counts as a directive only
    // as the first token of its line.
    bool line_start = true;
    for (size_t i = 0; i < s.size();) {
        const char c = s[i];
        if (c == '\n') {
            ++line, ++i, line_start = true;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        // A backslash right before a newline continues the directive: that newline is consumed
        // here and counted, while the final newline is left to the branch above, which counts it
        // and sets line_start.
        if (c == '#' && line_start) {
            while (i < s.size() && s[i] != '\n') {
                if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\n')
                    ++line, ++i;
                ++i;
            }
            continue;
        }
        line_start = false;
        // The newline is left in place so the newline branch counts it and resets line_start.
        if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
            while (i < s.size() && s[i] != '\n')
                ++i;
            continue;
        }
        if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            // Newlines inside the comment are counted; for an unterminated comment the loop stops
            // short and i += 2 carries i past the end, ending the scan.
            i += 2;
            while (i + 1 < s.size() && !(s[i] == '*' && s[i + 1] == '/'))
                line += s[i++] == '\n';
            i += 2;
            continue;
        }
        // The delimiter is the text between R" and the first "(": for R"re(x)re" the end marker is
        // )re" and the body x.
        if (c == 'R' && i + 1 < s.size() && s[i + 1] == '"') {
            const size_t open = s.find('(', i);
            const std::string end = ")" + s.substr(i + 2, open - i - 2) + "\"";
            const size_t close = s.find(end, open);
            const std::string body = s.substr(open + 1, close - open - 1);
            out.push_back({Kind::text, body, line});
            line += int(std::count(body.begin(), body.end(), '\n'));
            i = close + end.size();
            continue;
        }
        // A backslash copies itself and the next byte, so an escaped quote does not end the
        // literal; escapes are kept unprocessed in the body.
        if (c == '"' || c == '\'') {
            std::string body;
            size_t j = i + 1;
            for (; j < s.size() && s[j] != c; ++j) {
                if (s[j] == '\\')
                    body += s[j++];
                body += s[j];
            }
            out.push_back({c == '"' ? Kind::text : Kind::number, body, line});
            i = j + 1;
            continue;
        }
        if (ident_start(c)) {
            size_t j = i;
            while (j < s.size() && ident_char(s[j]))
                ++j;
            out.push_back({Kind::ident, s.substr(i, j - i), line});
            i = j;
            continue;
        }
        // Digit separators, dots and suffix letters stay in one token, so 1'000u and 0x1F are each
        // a single number.
        if (std::isdigit(static_cast<unsigned char>(c))) {
            size_t j = i;
            while (j < s.size() && (ident_char(s[j]) || s[j] == '.' || s[j] == '\''))
                ++j;
            out.push_back({Kind::number, s.substr(i, j - i), line});
            i = j;
            continue;
        }
        // "::" and "->" are kept as one token so read_body can tell member access by "->"; every
        // other punctuation mark, ">>" included, becomes single-character tokens.
        if (c == ':' && i + 1 < s.size() && s[i + 1] == ':') {
            out.push_back({Kind::punct, "::", line});
            i += 2;
            continue;
        }
        if (c == '-' && i + 1 < s.size() && s[i + 1] == '>') {
            out.push_back({Kind::punct, "->", line});
            i += 2;
            continue;
        }
        out.push_back({Kind::punct, std::string(1, c), line});
        ++i;
    }
    return out;
}

// Only punctuation tokens match, so a string literal "(" never counts as a bracket.
bool is(const Token &t, const char *p) { return t.kind == Kind::punct && t.text == p; }

// Keywords followed by a parenthesis and a brace, so that "if (x) {" is not taken as a function
// named if.
const std::set<std::string> kNotFunctions = {"if", "for", "while", "switch", "catch", "sizeof", "return",
                                             "alignof", "decltype", "static_assert", "noexcept", "defined"};

// A function, or a variable at file scope whose initializer names functions.
struct Node {
    // Several nodes may share a name (overloads, or the same name in other files); scan indexes
    // them in a multimap.
    std::string name, file;
    std::set<std::string> calls; // names followed by "("
    // Types, variables and functions passed without a call; resolve follows these only within the
    // same file.
    std::set<std::string> names; // every other name
    bool reads_key = false;
    std::set<std::string> key_members; // literal members of its key reads
};

// The index of the token closing the bracket opened at `i`.
size_t closing(const std::vector<Token> &t, size_t i) {
    // Any opener other than "(" or "{" is treated as "[".
    const std::string open = t[i].text, close = open == "(" ? ")" : open == "{" ? "}" : "]";
    // Only brackets of the same kind change the depth; the others are ignored.
    int depth = 0;
    for (size_t j = i; j < t.size(); ++j) {
        if (t[j].kind != Kind::punct)
            continue;
        if (t[j].text == open)
            ++depth;
        else if (t[j].text == close && --depth == 0)
            return j;
    }
    // An unbalanced bracket yields the last token, so the caller's range runs to the end of the
    // file.
    return t.size() - 1;
}

// The name of the function whose body opens at `i`, or "".
std::string function_at(const std::vector<Token> &t, size_t i) {
    // Trailing specifiers are skipped, so "int f() const noexcept {" still finds the ")" before
    // them.
    size_t j = i;
    while (j > 0 && t[j - 1].kind == Kind::ident &&
           (t[j - 1].text == "const" || t[j - 1].text == "noexcept" || t[j - 1].text == "override" ||
            t[j - 1].text == "final" || t[j - 1].text == "mutable"))
        --j;
    if (j == 0 || !is(t[j - 1], ")"))
        return "";
    // Walks back to the "(" matching that ")"; reaching the first token without one gives "".
    int depth = 0;
    size_t k = j - 1;
    for (;; --k) {
        if (is(t[k], ")"))
            ++depth;
        else if (is(t[k], "(") && --depth == 0)
            break;
        if (k == 0)
            return "";
    }
    // Example: "run(a, b) {" gives run, while "while (x) {" gives "" and "[&](int a) {" gives ""
    // because a "]" precedes the "(".
    if (k == 0 || t[k - 1].kind != Kind::ident || kNotFunctions.count(t[k - 1].text))
        return "";
    return t[k - 1].text;
}

// The variable a file-scope initializer opening at `i` belongs to, or "".
std::string variable_at(const std::vector<Token> &t, size_t i) {
    // An "=" and any "[...]" groups before the brace are skipped: "kExceptions[] = {" gives
    // kExceptions, and "namespace key_reads {" gives key_reads.
    size_t j = i;
    if (j > 0 && is(t[j - 1], "="))
        --j;
    while (j > 0 && is(t[j - 1], "]")) {
        while (j > 0 && !is(t[j - 1], "["))
            --j;
        --j;
    }
    return j > 0 && t[j - 1].kind == Kind::ident ? t[j - 1].text : "";
}

// The member a reader's call at t[k] names: its argument after the first
// top-level comma when that is a text alone, nullptr when it is an
// expression (a table's key).
const Token *member_of(const std::vector<Token> &t, size_t k) {
    // The argument list runs from the "(" at k + 1 to its closing token.
    const size_t end = closing(t, k + 1);
    int depth = 0;
    for (size_t a = k + 2; a < end; ++a) {
        if (is(t[a], "(") || is(t[a], "{") || is(t[a], "["))
            ++depth;
        else if (is(t[a], ")") || is(t[a], "}") || is(t[a], "]"))
            --depth;
        else if (depth == 0 && is(t[a], ","))
            return t[a + 1].kind == Kind::text && is(t[a + 2], ",") ? &t[a + 1] : nullptr;
    }
    return nullptr;
}

void read_body(const std::vector<Token> &t, size_t from, size_t to, Node &n) {
    for (size_t k = from; k < to; ++k) {
        // Names after "." or "->" are members, not free names, so obj.run( is no call of run;
        // names after "::" are kept, so ns::f( counts as a call of f.
        if (t[k].kind != Kind::ident || (k > 0 && (is(t[k - 1], ".") || is(t[k - 1], "->"))))
            continue;
        const bool call = k + 1 < to && is(t[k + 1], "(");
        (call ? n.calls : n.names).insert(t[k].text);
        // reads_key is set even when the member is an expression; only literal members reach
        // key_members.
        if (call && t[k].text == "json_key_or") {
            n.reads_key = true;
            if (const Token *m = member_of(t, k))
                n.key_members.insert(m->text);
        }
    }
}

// Brace tokens are visited in order; a function body is consumed whole, while a scope's brace is
// stepped into.
void scan_nodes(const SourceFile &f, const std::vector<Token> &t, std::vector<Node> &nodes) {
    for (size_t i = 0; i < t.size(); ++i) {
        if (!is(t[i], "{"))
            continue;
        std::string name = function_at(t, i);
        if (name.empty())
            name = variable_at(t, i);
        const size_t end = closing(t, i);
        // The body is not skipped, so the loop goes on inside the scope and finds the functions
        // nested there.
        if (name.empty() || name == "namespace" || name == "struct" || name == "class" || name == "enum" ||
            name == "union" || name == "extern") {
            continue; // a scope: its functions are found inside
        }
        // struct X { ... }: a scope too.
        if (i >= 2 && t[i - 2].kind == Kind::ident &&
            (t[i - 2].text == "struct" || t[i - 2].text == "class" || t[i - 2].text == "union" ||
             t[i - 2].text == "enum" || t[i - 2].text == "namespace"))
            continue;
        Node n{name, f.path, {}, {}, false, {}};
        read_body(t, i + 1, end, n);
        nodes.push_back(std::move(n));
        // Jumping past the body keeps inner braces, blocks and lambdas, part of this node rather
        // than new nodes.
        i = end;
    }
}

// The value reader's reads: the member text, or "" when the member is an
// expression (a table's key).
void scan_value_reads(const SourceFile &f, const std::vector<Token> &t, Report &r) {
    for (size_t k = 0; k + 1 < t.size(); ++k) {
        if (t[k].kind != Kind::ident || t[k].text != "json_int_or" || !is(t[k + 1], "("))
            continue;
        const Token *m = member_of(t, k);
        // A member given as an expression yields nullptr and is left to the table pass below.
        if (m && is_key_name(m->text) && !excepted(f.path, m->text))
            r.value_reads.push_back(
                {f.path + ":" + std::to_string(t[k].line), "json_int_or reads the key \"" + m->text + "\""});
    }
    // A table of members that a value-reader loop reads: every row's
    // member text ({"name", ...} or X_INT("name", ...)) is checked too.
    bool table_read = false;
    // The file counts as reading a table when any json_int_or call's second argument starts with a
    // token other than a text literal.
    for (size_t k = 0; k + 3 < t.size(); ++k)
        if (t[k].kind == Kind::ident && t[k].text == "json_int_or" && is(t[k + 1], "(")) {
            const size_t end = closing(t, k + 1);
            for (size_t a = k + 2; a < end; ++a)
                if (is(t[a], ",")) {
                    table_read = table_read || t[a + 1].kind != Kind::text;
                    break;
                }
        }
    if (!table_read)
        return;
    // Once that holds, every key-named literal that starts a brace row, or the argument list of a
    // name containing INT, is flagged anywhere in the file: {"chn", ...} and X_INT("count", ...)
    // alike.
    for (size_t k = 1; k + 1 < t.size(); ++k) {
        const bool row = is(t[k - 1], "{") || (is(t[k - 1], "(") && k >= 2 && t[k - 2].kind == Kind::ident &&
                                               t[k - 2].text.find("INT") != std::string::npos);
        if (row && t[k].kind == Kind::text && is(t[k + 1], ",") && is_key_name(t[k].text) && !excepted(f.path, t[k].text))
            r.value_reads.push_back({f.path + ":" + std::to_string(t[k].line),
                                     "a table of json_int_or reads holds the key \"" + t[k].text + "\""});
    }
}

// json-c's getters that turn any value into a number (0 for a text, 1 for
// true), and the C conversions that read one out of a text.
const std::set<std::string> kNumberGetters = {"json_object_get_int", "json_object_get_int64",
                                              "json_object_get_uint64", "json_object_get_double",
                                              "json_object_get_boolean"};
const std::set<std::string> kTextConversions = {"atoi", "atol", "atoll", "atof", "strtol", "strtoll", "strtoul",
                                                "strtoull", "strtod", "strtof", "stoi", "stol", "stoll", "stod"};
const std::set<std::string> kTextGetters = {"json_object_get_string", "json_text_or_empty"};
// A call naming one of these in its arguments is reported as reading a list element.
const std::set<std::string> kElementGetters = {"json_array_at", "json_object_array_get_idx"};

// Searches the half-open range [from, to) for an identifier in the set.
bool names_any(const std::vector<Token> &t, size_t from, size_t to, const std::set<std::string> &names) {
    for (size_t a = from; a < to; ++a)
        if (t[a].kind == Kind::ident && names.count(t[a].text))
            return true;
    return false;
}

void scan_number_reads(const SourceFile &f, const std::vector<Token> &t, Report &r) {
    // Reader files are skipped whole; the comparison uses the path relative to the scanned folder.
    for (const char *reader : kReaderFiles)
        if (f.path == reader)
            return;
    for (size_t k = 0; k + 1 < t.size(); ++k) {
        if (t[k].kind != Kind::ident || !is(t[k + 1], "(") || (k > 0 && (is(t[k - 1], ".") || is(t[k - 1], "->"))))
            continue;
        const size_t end = closing(t, k + 1);
        const bool element = names_any(t, k + 2, end, kElementGetters);
        const std::string where = f.path + ":" + std::to_string(t[k].line);
        // A number getter is reported whatever its arguments; a text conversion only when its
        // arguments name a text getter, so atoi(json_object_get_string(v)) is reported and
        // atoi(buf) is not.
        if (kNumberGetters.count(t[k].text))
            r.number_reads.push_back({where, t[k].text + " reads a " + (element ? "list element" : "number") +
                                                 " past the framework's readers"});
        else if (kTextConversions.count(t[k].text) && names_any(t, k + 2, end, kTextGetters))
            r.number_reads.push_back({where, t[k].text + " reads a number out of a JSON " +
                                                 (element ? "list element's " : "") + "text"});
    }
}

} // namespace

// Prefixed with "framework/", the form relative paths take when the scanned folder holds that
// directory.
const char *const kReaderFiles[2] = {"framework/json_ptr.h", "framework/web_utils_json.cpp"};

// A search rather than a full match, the alternatives carry their own anchors: "templateId"
// matches by its ending Id, "maxPlateCharNum" by a lowercase letter before Num.
bool is_key_name(const std::string &member) { return std::regex_search(member, kKeyName); }

Report scan(const std::vector<SourceFile> &files, const std::set<std::string> &table_routes) {
    Report r;
    std::vector<Node> nodes;
    std::vector<std::pair<std::string, std::string>> routes; // path, handler
    // Captures the quoted path and a word-character handler name from rows like ROUTE("/x",
    // handler).
    const std::regex route_row(R"re(ROUTE\("([^"]+)",\s*(\w+)\))re");
    for (const SourceFile &f : files) {
        // ".def" files contribute only their route rows and are not tokenized.
        if (f.path.size() > 4 && f.path.compare(f.path.size() - 4, 4, ".def") == 0) {
            for (std::sregex_iterator m(f.text.begin(), f.text.end(), route_row), e; m != e; ++m)
                routes.emplace_back((*m)[1], (*m)[2]);
            continue;
        }
        const std::vector<Token> t = tokens(f.text);
        scan_nodes(f, t, nodes);
        scan_value_reads(f, t, r);
        scan_number_reads(f, t, r);
    }
    // Maps each name to every node index defined under it.
    std::multimap<std::string, size_t> by_name;
    for (size_t i = 0; i < nodes.size(); ++i)
        by_name.emplace(nodes[i].name, i);
    // A name resolves to its definitions in the naming file, else (for a
    // call) to every definition of that name.
    const auto resolve = [&](const Node &from, const std::string &name, bool call, std::vector<size_t> &out) {
        // A mentioned name with no definition in the naming file resolves to nothing, so a
        // function named without a call from another file is not followed.
        auto [lo, hi] = by_name.equal_range(name);
        bool local = false;
        for (auto it = lo; it != hi; ++it)
            if (nodes[it->second].file == from.file) {
                out.push_back(it->second);
                local = true;
            }
        if (!local && call)
            for (auto it = lo; it != hi; ++it)
                out.push_back(it->second);
    };
    for (const auto &[path, handler] : routes) {
        // Breadth first, each node with the node it was reached from, so a
        // finding names the way from the handler to the key read.
        std::map<size_t, size_t> from;
        std::vector<size_t> todo, next;
        // Every definition of the handler's name in any file is a starting point.
        for (auto [lo, hi] = by_name.equal_range(handler); lo != hi; ++lo)
            if (from.emplace(lo->second, lo->second).second)
                todo.push_back(lo->second);
        std::string way;
        std::set<std::string> members;
        for (size_t at = 0; at < todo.size(); ++at) {
            const size_t i = todo[at];
            const Node &n = nodes[i];
            // Breadth-first order makes the first key-reading node one with the fewest steps;
            // walking back prepends names, giving e.g. "handler > helper > reader".
            if (n.reads_key && way.empty())
                for (size_t k = i;; k = from[k]) {
                    way = nodes[k].name + (way.empty() ? "" : " > ") + way;
                    if (from[k] == k)
                        break;
                }
            // Members are gathered from every reached node, not only those on the way.
            members.insert(n.key_members.begin(), n.key_members.end());
            next.clear();
            for (const std::string &c : n.calls)
                resolve(n, c, true, next);
            for (const std::string &c : n.names)
                resolve(n, c, false, next);
            // emplace fails for a node already seen, so each node is queued once and call cycles
            // end.
            for (size_t j : next)
                if (from.emplace(j, i).second)
                    todo.push_back(j);
        }
        const RouteException *excepted_route = route_exception(path);
        // A reviewed route is stale when it reaches no key read or the table now holds it.
        if (excepted_route && (way.empty() || table_routes.count(path)))
            r.stale_route_exceptions.push_back(path);
        // Routes that reach no key read get no route_members entry.
        if (way.empty())
            continue;
        r.route_members[path] = members;
        if (!table_routes.count(path) && !excepted_route)
            r.untabled_routes[path] = {members, way};
    }
    return r;
}

// Matches an opening brace, a quoted path beginning with "/", a comma and another opening quote.
std::set<std::string> table_paths(const std::string &header_text) {
    std::set<std::string> out;
    const std::regex row(R"re(\{"(/[^"]+)",\s*")re");
    for (std::sregex_iterator m(header_text.begin(), header_text.end(), row), e; m != e; ++m)
        out.insert((*m)[1]);
    return out;
}

// Walks dir recursively, keeping regular ".cpp", ".h" and ".def" files with their paths relative
// to dir.
std::vector<SourceFile> read_tree(const std::string &dir) {
    std::vector<SourceFile> out;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(dir)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".def"))
            continue;
        std::ifstream in(entry.path());
        std::ostringstream text;
        text << in.rdbuf();
        out.push_back({std::filesystem::relative(entry.path(), dir).string(), text.str()});
    }
    // Sorting by path makes the report's order independent of the directory iteration order.
    std::sort(out.begin(), out.end(), [](const SourceFile &a, const SourceFile &b) { return a.path < b.path; });
    return out;
}

} // namespace key_reads
