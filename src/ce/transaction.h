// The write transaction on a Classing Engine database.
#pragma once

#include <string>

#include "ce/ce.h"

/// Returns what a failed Classing Engine call with result `code` means for
/// the user, and what to do, in words, ending with the code itself, such as
/// "HOME /x does not exist; set HOME to the user's home folder (code 6)".
/// Reads HOME and looks at the file system to tell a missing home folder.
std::string explain_ce_failure(int code);

/// Opens a write transaction on `db_name` and makes sure that the namespaces
/// "Files" and then "Types" exist (created, else found), storing their
/// handles in `*files_ns` and `*types_ns`. Returns 1 with the transaction
/// open; 0 otherwise, with nothing left open: a null or empty name calls
/// nothing; a failed ce_begin calls nothing more; a failed ce_start_write is
/// followed by ce_end; a namespace neither created nor found (its handle is
/// then null) by ce_abort_write and ce_end.
int open_ce_database(const char* db_name, CE_NAMESPACE* files_ns, CE_NAMESPACE* types_ns);

/// Commits the open transaction and ends the session. Returns 1 when both
/// succeeded; 0 for a null or empty name (nothing is called), for a failed
/// commit (nothing more is called; the transaction stays open), or for a
/// failed ce_end after the commit (the changes are committed all the same).
int close_ce_database(const char* db_name);

/// Sets attribute `name` of `*entry`, whether or not the entry has it:
/// ce_add_attribute, and on exactly CE_ERR_ATTRIBUTE_EXISTS ce_modify_attribute
/// with the same arguments. Returns 0 on success, else the Classing Engine's
/// code (of the modify when one was made). `length` is the value's length
/// without its NUL.
int add_attribute(CE_NAMESPACE ns, CE_ENTRY* entry, const char* name, const char* type,
                  const char* value, int length);
