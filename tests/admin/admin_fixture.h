// End-to-end runs of the real webcgi against accounts seeded in the store.
#pragma once
#include "coresvc_fixture.h"
#include "user_accounts.h"
#include "webcgi_fixture.h"

#include <string>

extern const std::string kText, kJson, k401, k403;

// MD5 of "secret" and of "other".
extern const char kSecretMd5[], kOtherMd5[];

class AdminTest : public WebcgiTest {
protected:
    Coresvc core{root};
    void TearDown() override;
    // Stores an enabled account in slot `id` with the remote right flags of
    // `rights` (bit n = flag n), all local flags, channel texts "1111".
    void seed(int id, const std::string &name, const char *md5, int type, uint32_t rights = 0x3ff);
    user slot(int id);
    int sessions_of(const std::string &name);
    ProcessResult post(const std::string &path, const std::string &body, const std::string &cookie = "");
    // A real login through "/1000"; the cookie text, or "" when refused.
    std::string login(const std::string &name, const char *md5);
};

// Another connection writing the session store, as a request would, for
// as long as the object lives: longer than a request waits for it.
struct sqlite3;
class SessionStoreHeld {
public:
    explicit SessionStoreHeld(const TempRoot &root);
    ~SessionStoreHeld(); // rolls its transaction back
    SessionStoreHeld(const SessionStoreHeld &) = delete;
    SessionStoreHeld &operator=(const SessionStoreHeld &) = delete;
    bool ok() const { return ok_; }

private:
    sqlite3 *db_ = nullptr;
    bool ok_ = false;
};

// The value of "sessionId" in a login reply, or "".
std::string session_id_of(const std::string &reply);
