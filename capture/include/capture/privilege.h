// Least privilege: what a capture program keeps once its capture is open.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace capture {

// ---- the account of -Z USER ----
// Looked up at start, so that an unknown user is refused before anything is
// opened. nullopt: no such user.
struct Account {
    std::string name;
    uid_t uid;
    gid_t gid;
};

std::optional<Account> find_account(const char* name);

// ---- giving privileges up ----
// Called once the capture handle is activated (and, without an account, the
// log or database opened), before any other thread starts: with an account,
// switch to its uid, gid and groups (initgroups); in every case end every
// capability (effective, permitted, inheritable, ambient, and the bounding set
// while CAP_SETPCAP allows it), and set no_new_privs so that no later exec
// gains any back (a root process would regain all of them at exec). Nothing
// needs them any more: reading the open capture needs no privilege. False
// after a message on standard error; the program must then end.
bool drop_privileges(const char* program, const std::optional<Account>& account);

}  // namespace capture
