// Connection: settings from the option files, connect, select, text statements.
#include <fcntl.h>
#include <sys/prctl.h>

#include <cstdio>

#include "db.h"

namespace db {

Connection::Connection(const char* program) : mysql_(mysql_init(nullptr)) {
    if (mysql_) mysql_options(mysql_.get(), MYSQL_READ_DEFAULT_GROUP, program);
}

namespace {

// The session's socket is not handed to programs started later.
bool close_on_exec(MYSQL* m) {
    const my_socket fd = mysql_get_socket(m);
    if (fd == MARIADB_INVALID_SOCKET) return true;
    const int flags = fcntl(fd, F_GETFD);
    return flags >= 0 && fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0;
}

}  // namespace

void Connection::set_timeouts(unsigned connect_seconds, unsigned read_write_seconds) {
    if (!mysql_) return;
    if (connect_seconds) mysql_options(mysql_.get(), MYSQL_OPT_CONNECT_TIMEOUT, &connect_seconds);
    if (read_write_seconds) {
        mysql_options(mysql_.get(), MYSQL_OPT_READ_TIMEOUT, &read_write_seconds);
        mysql_options(mysql_.get(), MYSQL_OPT_WRITE_TIMEOUT, &read_write_seconds);
    }
}

bool Connection::connect() {
    // The settings, password included, are read here: from now on no core
    // file and no other process of the same user may read this one's memory.
    prctl(PR_SET_DUMPABLE, 0);
    // Null host, account and password: the option files and MYSQL_PWD decide.
    return mysql_ && mysql_real_connect(mysql_.get(), nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0) &&
           close_on_exec(mysql_.get());
}

std::optional<Connection::Settings> Connection::settings() const {
    const MYSQL* m = mysql_.get();
    if (!m || !m->host) return std::nullopt;
    const auto text = [](const char* t) { return std::string(t ? t : ""); };
    // The options hold what was configured; the account and password are
    // the ones used (the password may have come from MYSQL_PWD).
    const auto& o = m->options;
    return Settings{text(o.host), text(m->user), text(m->passwd), text(o.unix_socket), o.port, o.protocol};
}

bool Connection::connect(const Settings& s) {
    prctl(PR_SET_DUMPABLE, 0);
    if (!mysql_) return false;
    if (s.protocol) mysql_options(mysql_.get(), MYSQL_OPT_PROTOCOL, &s.protocol);
    // An empty text is none: the option files and MYSQL_PWD decide it.
    const auto text = [](const std::string& t) { return t.empty() ? nullptr : t.c_str(); };
    return mysql_real_connect(mysql_.get(), text(s.host), text(s.user), text(s.password), nullptr, s.port,
                              text(s.socket), 0) &&
           close_on_exec(mysql_.get());
}

bool Connection::select(const char* database) {
    return mysql_ && mysql_select_db(mysql_.get(), database) == 0;
}

bool Connection::query(std::string_view statement) {
    if (!mysql_ || mysql_real_query(mysql_.get(), statement.data(), statement.size()) != 0) return false;
    if (MYSQL_RES* result = mysql_store_result(mysql_.get())) {
        mysql_free_result(result);
        return true;
    }
    return mysql_field_count(mysql_.get()) == 0;
}

const char* Connection::error() const {
    return mysql_ ? mysql_error(mysql_.get()) : "out of memory";
}

bool start(Connection& connection, const char* program, const char* database) {
    if (!connection.connect()) {
        std::fputs("Cannot connect...\n", stdout);
        std::fprintf(stderr, "%s: %s\n", program, connection.error());
        return false;
    }
    std::fputs("Yes!Connect!\n", stdout);
    if (!connection.select(database)) {
        std::printf("Cannot select...\n%s\n", connection.error());
        std::fprintf(stderr, "%s: %s\n", program, connection.error());
        return false;
    }
    std::fputs("YES! Select!\n", stdout);
    return true;
}

}  // namespace db
