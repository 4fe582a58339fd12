// Names and accounts quoted for statements built as text, and the grants of
// the programs' accounts.
#include <vector>

#include "dbadmin.h"

namespace dbadmin {

std::string quote_name(std::string_view name) {
    std::string out = "`";
    for (char c : name) {
        if (c == '`') out += '`';
        out += c;
    }
    return out + "`";
}

std::string quote_account(db::Connection& c, std::string_view account) {
    const std::size_t at = account.rfind('@');
    const std::string_view user = account.substr(0, at);
    const std::string_view host = at == std::string_view::npos ? std::string_view("%") : account.substr(at + 1);
    const auto literal = [&](std::string_view text) {
        std::vector<char> buffer(text.size() * 2 + 1);
        const unsigned long n = mysql_real_escape_string(c.handle(), buffer.data(), text.data(), text.size());
        // Built piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "'" + string.
        std::string quoted(1, '\'');
        quoted.append(buffer.data(), n).push_back('\'');
        return quoted;
    };
    return literal(user) + "@" + literal(host);
}

std::vector<std::string> grants(const std::string& database, const std::string& account) {
    // pktsql writes Pack1 and its commit marks; pktacct also creates Traffic1
    // when missing (CREATE TABLE IF NOT EXISTS at every start) and adds to
    // its rows, and creates TrafficDay1 when missing, fills it from Traffic1
    // (SELECT ... LOCK IN SHARE MODE) and adds to it; pktreport reads the
    // packets, the counters, their day sums and the owners, with their history.
    static const struct {
        const char* table;
        const char* privileges;
    } kNeeds[] = {
        {"Pack1", "SELECT, INSERT"},
        {"Traffic1", "SELECT, INSERT, UPDATE, CREATE"},
        {"TrafficDay1", "SELECT, INSERT, UPDATE, CREATE"},
        {"PktsqlCommit", "SELECT, INSERT, UPDATE, DELETE"},
        {"User1", "SELECT"},
        {"OwnerHistory", "SELECT"},
    };
    std::vector<std::string> out;
    for (const auto& need : kNeeds)
        out.push_back(std::string("GRANT ") + need.privileges + " ON " + quote_name(database) + "." +
                      quote_name(need.table) + " TO " + account);
    return out;
}

}  // namespace dbadmin
