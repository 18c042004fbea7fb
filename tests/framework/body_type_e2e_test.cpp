// Every route of the program, given a body that is valid JSON of a type the
// route does not read (an array, a number, a text, true, null), does what it
// does with no body at all: it writes no settings-store row and sends the
// core service nothing that it would not send without a body. A handler that
// took such a body for an empty object would write or send its defaults.
#include "program_routes.h"
#include "store_effect.h"

#include <set>
#include <string>

namespace {

// Routes whose body is a bare decimal number: "5" is their own type.
const std::set<std::string> kNumberRoutes = {
    "/3002", "/4002", "/4014", "/4015", "/4016", "/4017", "/4024", "/6000", "/6014", "/6040", "/6044", "/6046",
    "/6061", "/6090", "/6092", "/6102", "/6103", "/6105", "/6109", "/6153", "/6174", "/6176", "/7040",
};

// The e-mail link login passes its body on as text: any text is its type.
const std::set<std::string> kTextRoutes = {"/1018"};

const char *const kWrongBodies[] = {"[]", "[{\"chnid\":1}]", "5", "\"x\"", "true", "null"};

// The routes in kParts interleaved parts, each a test of its own with its own
// root, so that ctest runs them side by side.
constexpr int kParts = 6;
class WrongBody : public StoreEffect, public ::testing::WithParamInterface<int> {};

TEST_P(WrongBody, ChangesWhatNoBodyChanges) {
    int index = 0;
    for (const char *path : kProgramRoutes) {
        if (index++ % kParts != GetParam() || kTextRoutes.count(path))
            continue;
        SCOPED_TRACE(path);
        // The first request may create the rows that the next ones only rewrite.
        effect_of(path, "");
        const Effect none = effect_of(path, "");
        for (const char *body : kWrongBodies) {
            if (std::string(body) == "5" && kNumberRoutes.count(path))
                continue;
            SCOPED_TRACE(body);
            const Effect e = effect_of(path, body);
            EXPECT_EQ(e.writes, none.writes);
            EXPECT_EQ(e.requests, none.requests);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Routes, WrongBody, ::testing::Range(0, kParts));

} // namespace
