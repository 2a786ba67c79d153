// Allocation failures in the readers: a line whose record or copies cannot
// be allocated yields no record and leaks nothing. This binary replaces the
// global operator new to fail on demand, so it is kept apart from the other
// input tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "input/command_file.h"
#include "input/win_ini.h"
#include "testutil.h"

namespace {

// Allocations still allowed before the next one fails; negative: never fail.
long allowed_allocations = -1;
// Set once an allocation has been refused.
bool allocation_refused = false;

void* allocate(std::size_t size) noexcept {
    if (allowed_allocations == 0) {
        allocation_refused = true;
        return nullptr;
    }
    if (allowed_allocations > 0) {
        --allowed_allocations;
    }
    return std::malloc(size == 0 ? 1 : size);
}

// Makes the allocation after the next `count` ones fail, until disarmed.
class FailAfter {
public:
    explicit FailAfter(long count) {
        allocation_refused = false;
        allowed_allocations = count;
    }
    ~FailAfter() { allowed_allocations = -1; }
    FailAfter(const FailAfter&) = delete;
    FailAfter& operator=(const FailAfter&) = delete;
    bool fired() const { return allocation_refused; }
};

}  // namespace

void* operator new(std::size_t size) {
    if (void* p = allocate(size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

const std::string kToken = "a-token-too-long-for-small-strings";

// Fails each allocation of parse_add_item in turn: the result is null or a
// whole record, never a partial one.
TEST(AllocFailureTest, ParseAddItem) {
    std::string line = "[AddItem(";
    for (int i = 0; i < 11; ++i) {
        line += kToken + ",";
    }
    bool completed = false;
    for (long n = 0; !completed && n < 100; ++n) {
        SCOPED_TRACE(n);
        std::string buffer = line;
        AddItemRecord* raw = nullptr;
        bool fired = false;
        {
            FailAfter fail(n);
            raw = parse_add_item(buffer.data());
            fired = fail.fired();
        }
        OwnedList<AddItemRecord> record(raw);
        if (fired) {
            EXPECT_EQ(record, nullptr);
        } else {
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->command_line, kToken);
            EXPECT_EQ(record->field_11, kToken);
            completed = true;
        }
    }
    EXPECT_TRUE(completed);
}

TEST(AllocFailureTest, ParseExt) {
    const std::string line = kToken + "=" + kToken + " " + kToken + "\n";
    bool completed = false;
    for (long n = 0; !completed && n < 100; ++n) {
        SCOPED_TRACE(n);
        std::string buffer = line;
        ExtensionRecord* raw = nullptr;
        bool fired = false;
        {
            FailAfter fail(n);
            raw = parse_ext(buffer.data());
            fired = fail.fired();
        }
        OwnedList<ExtensionRecord> record(raw);
        if (fired) {
            EXPECT_EQ(record, nullptr);
        } else {
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->pattern, kToken);
            completed = true;
        }
    }
    EXPECT_TRUE(completed);
}

// A failure while reading a whole file drops at most the line it hit; the
// records in the list are all whole and in file order.
TEST(AllocFailureTest, ReadersKeepOnlyWholeRecords) {
    testutil::TempHome home;
    std::string commands;
    std::string ini = "[Extensions]\n";
    for (int i = 0; i < 5; ++i) {
        commands += "[AddItem(" + kToken + std::to_string(i) + "," + kToken + ")]\n";
        ini += "e" + std::to_string(i) + "=" + kToken + "\n";
    }
    const std::string path = home.path("cmdfile");
    testutil::write_file(path, commands);
    testutil::write_file(home.path("zarn/windows/win.ini"), ini);
    for (long n = 0; n < 60; ++n) {
        SCOPED_TRACE(n);
        AddItemRecord* items = nullptr;
        ExtensionRecord* extensions = nullptr;
        {
            FailAfter fail(n);
            parse_command_file(path.c_str(), &items);
        }
        {
            FailAfter fail(n);
            parse_win_ini(&extensions);
        }
        OwnedList<AddItemRecord> owned_items(items);
        OwnedList<ExtensionRecord> owned_extensions(extensions);
        int last = -1;
        for (const AddItemRecord* r = items; r != nullptr; r = r->next) {
            ASSERT_EQ(r->item_name, kToken);
            const int index = std::stoi(std::string(r->command_line.view().substr(kToken.size())));
            EXPECT_GT(index, last);
            last = index;
        }
        for (const ExtensionRecord* r = extensions; r != nullptr; r = r->next) {
            EXPECT_EQ(r->program, kToken);
        }
    }
}

}  // namespace
