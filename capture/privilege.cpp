// Least privilege: the switch to the -Z account and the end of every capability.
#include <cap-ng.h>
#include <pwd.h>
#include <sys/prctl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "capture/privilege.h"

namespace capture {

namespace {

// What capng_change_id's result code says failed.
const char* change_id_step(int code) {
    switch (code) {
        case -4:
            return "cannot change the group ID";
        case -5:
        case -10:
            return "cannot set the supplementary groups";
        case -6:
            return "cannot change the user ID";
        case -8:
            return "cannot clear the capability bounding set";
        default:
            return "cannot change the capabilities";
    }
}

}  // namespace

std::optional<Account> find_account(const char* name) {
    // getpwnam returns a record in static storage that a later lookup may overwrite, so the fields
    // are taken out at once. Its null stands for a failed lookup as well as for an unknown name.
    const passwd* pw = getpwnam(name);
    if (!pw) return std::nullopt;
    return Account{pw->pw_name, pw->pw_uid, pw->pw_gid};
}

bool drop_privileges(const char* program, const std::optional<Account>& account) {
    // Needed on both paths below: from here on no execve can gain rights through a set-user-ID bit
    // or file capabilities, and the setting cannot be undone.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        std::fprintf(stderr, "%s: cannot set no_new_privs: %s\n", program, std::strerror(errno));
        return false;
    }
    // Emptying the bounding set needs CAP_SETPCAP, which a service's bounding
    // set may not hold; the other sets can always be emptied.
    const bool known = capng_get_caps_process() == 0;
    // These questions must be asked before capng_clear(), which empties the library's copy of the
    // sets; afterwards each answer would be no.
    const bool bounds = known && capng_have_capability(CAPNG_EFFECTIVE, CAP_SETPCAP);
    const bool may_switch = known && capng_have_capability(CAPNG_EFFECTIVE, CAP_SETUID) &&
                            capng_have_capability(CAPNG_EFFECTIVE, CAP_SETGID);
    // This changes only libcap-ng's state in memory. The process keeps its capabilities until
    // capng_change_id() or capng_apply() hands that state to the kernel.
    capng_clear(CAPNG_SELECT_ALL);
    // Capabilities that could not be read count as missing, so -Z then ends here too, before any
    // ID has changed.
    if (account && !may_switch) {
        std::fprintf(stderr, "%s: cannot switch to user %s: that needs CAP_SETUID and CAP_SETGID (run as root)\n",
                     program, account->name.c_str());
        return false;
    }
    if (account) {
        const int flags = CAPNG_INIT_SUPP_GRP | CAPNG_CLEAR_AMBIENT | (bounds ? CAPNG_CLEAR_BOUNDING : 0);
        const int code = capng_change_id(static_cast<int>(account->uid), static_cast<int>(account->gid),
                                         static_cast<capng_flags_t>(flags));
        if (code == 0) return true;
        std::fprintf(stderr, "%s: cannot switch to user %s: %s (%s)\n", program, account->name.c_str(),
                     change_id_step(code), std::strerror(errno));
        return false;
    }
    // Without -Z the user and group IDs stay as they are; a process started as root remains user
    // 0, but without capabilities.
    const int sets = CAPNG_SELECT_CAPS | CAPNG_SELECT_AMBIENT | (bounds ? CAPNG_SELECT_BOUNDS : 0);
    if (capng_apply(static_cast<capng_select_t>(sets)) == 0) return true;
    std::fprintf(stderr, "%s: cannot drop the capabilities: %s\n", program, std::strerror(errno));
    return false;
}

}  // namespace capture
