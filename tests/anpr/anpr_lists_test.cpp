// The plate lists end to end: the routes' replies and the rows of anpr.db.
#include "module_test.h"

#include "anpr_records.h"

#include <sys/stat.h>
#include <vector>

namespace {

// The helpers read and write anpr.db through the store calls directly, so each test checks the
// stored rows as well as the routes' replies.
class PlateLists : public ModuleTest {
protected:
    // Every entry as "type:plate;" in plate order.
    std::string listed() {
        // Rows come back in plate order, so the seed lists A1, B2 then C3; room for 20000 rows
        // covers the 1502 that the largest test stores, and a negative count fails the test.
        return in_store([] {
            std::vector<anpr_list> all(20000);
            int n = read_anpr_lists(VODAVED_ANPR_DB, all.data(), int(all.size()));
            EXPECT_GE(n, 0);
            std::string out;
            for (int i = 0; i < n; i++)
                out += std::string(all[size_t(i)].type) + ":" + all[size_t(i)].plate + ";";
            return out;
        });
    }
    int count() {
        return in_store([] {
            std::vector<anpr_list> all(20000);
            // Returns the row count, or the store's negative result as it stands.
            return read_anpr_lists(VODAVED_ANPR_DB, all.data(), int(all.size()));
        });
    }
    // Each pair is stored as type then plate, and every write must return 0, so seeding a plate
    // that is already listed fails the test.
    void seed(std::initializer_list<std::pair<const char *, const char *>> rows) {
        in_store([&] {
            for (auto &[type, plate] : rows) {
                anpr_list e{};
                set_text(e.type, type);
                set_text(e.plate, plate);
                EXPECT_EQ(write_anpr_list(VODAVED_ANPR_DB, &e), 0);
            }
        });
    }
};

// The listing of the three-row seed used by the first two tests.
const char *const kSeedList = "black:A1;white:B2;visitor:C3;";

// /6184 answers every refusal here with the JSON error; /6183 uses it only for an empty or
// unparsable body and the text error otherwise; /6185 uses it only for an empty body. A cnt of 0
// or 10001, a missing cnt or plate, and an empty plate array with a positive cnt are all refused.
TEST_F(PlateLists, BadBodiesAndCountsAreRefusedWithEachRoutesErrorForm) {
    struct Case {
        const char *path, *body;
        const std::string &want;
    } cases[] = {
        {"/6183", "", kJsonError},
        {"/6183", "not json", kJsonError},
        {"/6183", R"({"cnt":0,"plate":["A1"]})", kTextError},
        {"/6183", R"({"cnt":10001,"plate":["A1"]})", kTextError},
        {"/6183", R"({"plate":["A1"]})", kTextError},
        {"/6183", R"({"cnt":2,"plate":[]})", kTextError},
        {"/6183", R"({"cnt":2})", kTextError},
        {"/6184", "", kJsonError},
        {"/6184", "[", kJsonError},
        {"/6184", R"({"cnt":0,"plate":[["black","A1"]]})", kJsonError},
        {"/6184", R"({"cnt":10001,"plate":[["black","A1"]]})", kJsonError},
        {"/6184", R"({"cnt":1,"plate":[]})", kJsonError},
        {"/6185", "", kJsonError},
        {"/6185", "not json", kTextError},
        {"/6185", R"({"cnt":0,"plate":[["A1","white","A1"]]})", kTextError},
        {"/6185", R"({"cnt":10001,"plate":[["A1","white","A1"]]})", kTextError},
    };
    // After each refused request the listing still equals kSeedList, so a refusal stores nothing.
    seed({{"black", "A1"}, {"white", "B2"}, {"visitor", "C3"}});
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.body);
        EXPECT_EQ(post(c.path, c.body).out, c.want);
        EXPECT_EQ(listed(), kSeedList);
    }
    // No message reaches the core for any refused request.
    EXPECT_TRUE(core.journal().empty());
}

// Each case pairs a valid first element with a bad second one within cnt: a non-string, "%00", an
// empty text, a short pair or triple, or a bare string. The listing stays unchanged, so the whole
// request is checked before any row changes.
TEST_F(PlateLists, MalformedElementsChangeNothing) {
    struct Case {
        const char *path, *body;
        const std::string &want;
    } cases[] = {
        {"/6183", R"({"cnt":2,"plate":["A1",7]})", kTextError},
        {"/6183", R"({"cnt":2,"plate":["A1","%00"]})", kTextError},
        {"/6183", R"({"cnt":2,"plate":["A1",""]})", kTextError},
        {"/6184", R"({"cnt":2,"plate":[["white","D4"],["black"]]})", kJsonError},
        {"/6184", R"({"cnt":2,"plate":[["white","D4"],"E5"]})", kJsonError},
        {"/6184", R"({"cnt":2,"plate":[["white","D4"],["black",5]]})", kJsonError},
        {"/6184", R"({"cnt":2,"plate":[["white","D4"],["black",""]]})", kJsonError},
        {"/6185", R"({"cnt":2,"plate":[["A1","white","A2"],["B2","black"]]})", kTextError},
        {"/6185", R"({"cnt":2,"plate":[["A1","white","A2"],["B2","black",3]]})", kTextError},
        {"/6185", R"({"cnt":2,"plate":[["A1","white","A2"],["B2","black","%00"]]})", kTextError},
        {"/6185", R"({"cnt":2,"plate":[["A1","white","A2"],["","black","Q"]]})", kTextError},
    };
    seed({{"black", "A1"}, {"white", "B2"}, {"visitor", "C3"}});
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.body);
        EXPECT_EQ(post(c.path, c.body).out, c.want);
        EXPECT_EQ(listed(), kSeedList);
    }
}

TEST_F(PlateLists, DeleteTakesTheListedTextsUpToCnt) {
    seed({{"black", "A1"}, {"white", "B 2"}, {"visitor", "C3"}, {"black", "D4"}});
    // cnt 5 exceeds the two elements yet is accepted, unlike an empty array with a positive cnt;
    // "B%202" is decoded to "B 2" before the match, so A1 and "B 2" go.
    EXPECT_EQ(post("/6183", R"({"cnt":5,"plate":["A1","B%202"]})").out, kText + "OK");
    EXPECT_EQ(listed(), "visitor:C3;black:D4;");
    EXPECT_EQ(post("/6183", R"({"cnt":1,"plate":["C3","D4"]})").out, kText + "OK");
    EXPECT_EQ(listed(), "black:D4;") << "only the first cnt elements are read";
    // A plate that is not listed still answers OK and changes nothing.
    EXPECT_EQ(post("/6183", R"({"cnt":1,"plate":["unlisted"]})").out, kText + "OK");
    EXPECT_EQ(listed(), "black:D4;");
}

TEST_F(PlateLists, AddStoresDecodedPlatesAndReplacesListedOnes) {
    seed({{"black", "A B"}});
    set_param("anpr_probe", "1");
    // files() records the size and modification time of kxdb.db and its -wal file, so the end of
    // the test can show that neither changed.
    const std::string kxdb = root.dir() + "/mnt/nand/app/kxdb.db";
    auto files = [&] {
        std::string out;
        for (const std::string &f : {kxdb, kxdb + "-wal"}) {
            struct stat st{};
            if (stat(f.c_str(), &st) == 0)
                out += f + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                       std::to_string(st.st_mtim.tv_nsec) + "\n";
        }
        return out;
    };
    const std::string before = files();
    // kxdb.db must exist here, or the closing comparison would pass on two empty strings.
    ASSERT_NE(before, "");
    // With cnt 3 and two pairs the reply counts the 2 pairs read. "%41%20B" decodes to "A B", so
    // the seeded black entry is replaced by a white one, and the incomplete escape "Z%2" is stored
    // as written.
    EXPECT_EQ(post("/6184", R"({"cnt":3,"plate":[["white","%41%20B"],["visitor","Z%2"]]})").out,
              kJson + "{ \"count\": 2 }");
    EXPECT_EQ(listed(), "white:A B;visitor:Z%2;");
    // The 19-character type keeps only its first 15 characters, "0123456789abcde", and cnt 1
    // leaves the ["black","P2"] pair unread.
    EXPECT_EQ(post("/6184", R"({"cnt":1,"plate":[["0123456789abcdefXYZ","P1"],["black","P2"]]})").out,
              kJson + "{ \"count\": 1 }");
    EXPECT_EQ(listed(), "white:A B;0123456789abcde:P1;visitor:Z%2;") << "type cut to 15, read only to cnt";
    // A plate is cut to 63 characters before it is decoded.
    const std::string long_plate = std::string(61, 'p') + "%41%42";
    std::string long_body = R"({"cnt":1,"plate":[["black",")";
    long_body += long_plate;
    long_body += R"("]]})";
    EXPECT_EQ(post("/6184", long_body).out,
              kJson + "{ \"count\": 1 }");
    EXPECT_NE(listed().find("black:" + std::string(61, 'p') + "%4;"), std::string::npos) << listed();
    EXPECT_EQ(files(), before) << "the plate lists leave kxdb.db alone";
    EXPECT_TRUE(core.journal().empty());
}

// cnt 10000 is accepted, while 10001 is refused in the first test.
TEST_F(PlateLists, TenThousandIsTheLargestCount) {
    EXPECT_EQ(post("/6184", R"({"cnt":10000,"plate":[["white","A1"],["black","B2"]]})").out,
              kJson + "{ \"count\": 2 }");
    EXPECT_EQ(listed(), "white:A1;black:B2;");
    // As many plates as one request body can carry.
    std::string body = R"({"cnt":10000,"plate":[)";
    // Builds 1500 pairs, P0 to P1499, under cnt 10000; the reply counts all 1500.
    for (int i = 0; i < 1500; i++) {
        if (i)
            body += ',';
        body += "[\"black\",\"P";
        body += std::to_string(i);
        body += "\"]";
    }
    body += "]}";
    EXPECT_EQ(post("/6184", body).out, kJson + "{ \"count\": 1500 }");
    // 1500 new plates plus A1 and B2 from the first request give 1502 rows.
    EXPECT_EQ(count(), 1502);
}

TEST_F(PlateLists, UpdateRenamesAndRetypes) {
    seed({{"black", "A1"}, {"white", "B2"}, {"visitor", "C3"}});
    // New equals old: the entry takes the new type.
    EXPECT_EQ(post("/6185", R"({"cnt":1,"plate":[["A1","white","A1"]]})").out, kText + "OK");
    EXPECT_EQ(listed(), "white:A1;white:B2;visitor:C3;");
    // New names another listed plate: that entry takes the type, the old one goes.
    EXPECT_EQ(post("/6185", R"({"cnt":1,"plate":[["A1","black","C3"]]})").out, kText + "OK");
    EXPECT_EQ(listed(), "white:B2;black:C3;");
    // A fresh plate, decoded; the second element is beyond cnt.
    EXPECT_EQ(post("/6185", R"({"cnt":1,"plate":[["B%32","visitor","N%20W"],["C3","x","Y"]]})").out,
              kText + "OK");
    EXPECT_EQ(listed(), "black:C3;visitor:N W;");
    // Two changes in one request run in order.
    EXPECT_EQ(post("/6185", R"({"cnt":2,"plate":[["N W","white","M1"],["M1","black","M2"]]})").out, kText + "OK");
    EXPECT_EQ(listed(), "black:C3;black:M2;");
}

} // namespace
