// zarnce: the records read from the command file and win.ini, and the
// process-wide state that the signal handler reads at any moment.
#pragma once

#include <atomic>
#include <memory>
#include <string>

/// One program item: one AddItem line of the command file. Eleven text
/// fields, each a byte-for-byte copy of one token of its line or the empty
/// text, and the link to the next record (null at the tail).
struct AddItemRecord {
    std::string command_line;    // 1: Windows command line of the item
    std::string item_name;       // 2: base of its type and icon file names
    std::string icon_xpm_path;   // 3: temporary XPM image of the icon
    std::string mask_xpm_path;   // 4: temporary XPM image of the icon mask
    std::string scratch_path_1;  // 5: further temporary file
    std::string scratch_path_2;  // 6: further temporary file
    std::string field_7;         // 7-11: carried, never interpreted
    std::string field_8;
    std::string field_9;
    std::string field_10;
    std::string field_11;
    AddItemRecord* next = nullptr;
};

/// One entry of the "[Extensions]" section of win.ini.
struct ExtensionRecord {
    std::string extension;  // first token, lower-cased; never empty
    std::string program;    // second token as written, or empty
    std::string pattern;    // third token as written, or empty; unused
    ExtensionRecord* next = nullptr;
};

// Lists are singly linked and appended at the tail. A record is linked only
// once every field is set, with one pointer store, so that the signal handler
// sees either the list without it or with it whole. The tool's own lists are
// never released: the handler may walk them until the process ends, including
// while static objects are destroyed after main returns. Callers whose lists
// must not outlive them (tests, tools) hold them in an OwnedList.

/// A cursor for appending to the list headed by `*head`, in O(1) per record.
template <class Record>
struct ListAppender {
    /// Starts at the list's last record (found once; null for an empty list).
    explicit ListAppender(Record** head) : head_(head), tail_(*head) {
        while (tail_ != nullptr && tail_->next != nullptr) tail_ = tail_->next;
    }

    /// Links `record`, whose fields are all set and whose `next` is null, at
    /// the tail with one pointer store, after a fence that keeps the
    /// compiler from moving any write of the record past that store.
    void append(Record* record) noexcept {
        std::atomic_signal_fence(std::memory_order_release);
        if (tail_ == nullptr) {
            *head_ = record;
        } else {
            tail_->next = record;
        }
        tail_ = record;
    }

private:
    Record** head_;
    Record* tail_;
};

/// Releases every record of a list, iteratively (a list may hold millions).
template <class Record>
struct ListDeleter {
    void operator()(Record* head) const noexcept {
        while (head != nullptr) {
            Record* next = head->next;
            delete head;
            head = next;
        }
    }
};

/// Owns a whole list through its head; for callers other than the tool's run.
template <class Record>
using OwnedList = std::unique_ptr<Record, ListDeleter<Record>>;

/// Capacity of the two global name buffers, terminating NUL included.
inline constexpr int kNameBufferSize = 1024;

/// The tool's name (argument 0), NUL-terminated; used only in the usage line.
extern char command_name[kNameBufferSize];

/// The command file path (argument 1), NUL-terminated; empty until set. Its
/// first byte being NUL means no command file is known, and none is deleted.
extern char command_file_name[kNameBufferSize];

/// The records of the command file, in file order; null while empty.
extern AddItemRecord* command_list;

/// The records of win.ini's "[Extensions]" section, in file order.
extern ExtensionRecord* win_ini_list;
