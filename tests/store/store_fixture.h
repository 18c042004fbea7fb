#pragma once
#include "store_records.h"
#include "temp_root.h"
#include "vodaved.h"

#include <gtest/gtest.h>

// A fresh recorder root per test; the store's connections follow it.
class StoreTest : public ::testing::Test {
protected:
    TempRoot root;
    ScopedRootEnv env{root.dir()};
    void TearDown() override { vdb_close_all(); }
};

// A channel table of our own, declared the way a module declares one.
struct test_row {
    int32_t id;
    int32_t a;
    int32_t cols[8];
    char text[24];
};
inline constexpr store::column test_row_columns[] = {{"id", offsetof(test_row, id)}, {"a", offsetof(test_row, a)}};
NVR_STORE_DEFINE_ROW(test_row, test_row, "test_row", id, 64, test_row_columns)
