// Owner files: addresses, names, owner lines and dnsmasq leases.
#include <algorithm>
#include <unordered_map>

#include "owner_table.h"

namespace owner_table {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
}

// Splits off the first word (up to a blank or tab) of text, which has no
// leading blanks; text keeps the rest, trimmed.
std::string_view first_word(std::string_view& text) {
    const std::size_t end = std::min(text.find_first_of(" \t"), text.size());
    const std::string_view word = text.substr(0, end);
    text = trim(text.substr(end));
    return word;
}

std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    for (text = trim(text); !text.empty();) out.push_back(first_word(text));
    return out;
}

// Length of the UTF-8 sequence that starts text, or 0 when it is not one
// (overlong forms, surrogates and code points past U+10FFFF included).
std::size_t utf8_sequence(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return length;
}

// "bad address \"10.0.0.256\"", the text shown with its unprintable bytes escaped.
std::string quoted(std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char c : text.substr(0, 64)) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b >= 0x7F || c == '"' || c == '\\') {
            out += "\\x";
            out += hex[b >> 4];
            out += hex[b & 15];
        } else {
            out += c;
        }
    }
    return out + (text.size() > 64 ? "\"..." : "\"");
}

// The address as a number, or nullopt when text is not an address.
std::optional<std::uint32_t> address_value(std::string_view text) {
    std::uint32_t address = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (text.empty() || text.front() != '.') return std::nullopt;
            text.remove_prefix(1);
        }
        std::size_t digits = 0;
        std::uint32_t value = 0;
        while (digits < text.size() && digits < 4 && is_digit(text[digits]))
            value = value * 10 + (text[digits++] - '0');
        if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && text.front() == '0')) return std::nullopt;
        text.remove_prefix(digits);
        address = address << 8 | value;
    }
    if (!text.empty()) return std::nullopt;
    return address;
}

std::string address_fault(std::string_view address) {
    return "bad address " + quoted(address) + " (four numbers 0-255 joined by dots, no leading zeros)";
}

// One line read as an owner line or a lease: an owner, nothing (a lease that is
// skipped), or a fault.
struct LineResult {
    std::optional<Owner> owner;
    std::string fault;
};

LineResult owner_line(std::string_view line) {
    const std::string_view address = first_word(line);
    if (!valid_address(address)) return {{}, address_fault(address)};
    if (line.empty()) return {{}, "no name after the address"};
    if (const char* fault = name_fault(line)) return {{}, fault};
    return {Owner{std::string(address), std::string(line)}, ""};
}

bool duid_line(std::string_view line) {
    return line.starts_with("duid") && (line.size() == 4 || is_blank(line[4]));
}

// dnsmasq's first line: its "duid" line or a lease, five words of which the
// first is a number.
bool looks_like_lease(std::string_view line) {
    const std::vector<std::string_view> w = words(line);
    return duid_line(line) || (w.size() == 5 && all_digits(w[0]));
}

bool mac_text(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789abcdefABCDEF:-") == std::string_view::npos;
}

LineResult lease_line(std::string_view line) {
    const std::vector<std::string_view> w = words(line);
    if (w.size() != 5) return {{}, "not a lease (EXPIRY MAC ADDRESS HOSTNAME CLIENT-ID)"};
    const std::string_view expiry = w[0], mac = w[1], address = w[2], host = w[3];
    if (!all_digits(expiry)) return {{}, "not a lease: bad expiry time " + quoted(expiry)};
    if (address.find(':') != std::string_view::npos) return {};  // IPv6: not for this table
    if (!mac_text(mac)) return {{}, "not a lease: bad hardware address " + quoted(mac)};
    if (!valid_address(address)) return {{}, address_fault(address)};
    if (host == "*") return {};  // the client sent no host name
    if (const char* fault = name_fault(host)) return {{}, fault};
    return {Owner{std::string(address), std::string(host)}, ""};
}

}  // namespace

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

bool valid_address(std::string_view text) {
    return address_value(text).has_value();
}

const char* name_fault(std::string_view name) {
    if (name.empty()) return "empty name";
    std::size_t characters = 0;
    while (!name.empty()) {
        const auto b = static_cast<unsigned char>(name.front());
        if ((b < 0x20 && b != '\t') || b == 0x7F) return "control character in the name";
        const std::size_t length = utf8_sequence(name);
        if (length == 0) return "the name is not UTF-8 text";
        name.remove_prefix(length);
        if (++characters > kNameLimit) return "name longer than 255 characters";
    }
    return nullptr;
}

OwnerFile read_owner_file(std::string_view text, Kind kind) {
    OwnerFile file;
    std::unordered_map<std::uint32_t, std::size_t> seen;  // address: its index in file.owners
    std::size_t number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trim(line);
        if (line.empty() || line.front() == '#') continue;

        if (kind == Kind::detect) kind = looks_like_lease(line) ? Kind::leases : Kind::owners;
        if (kind == Kind::leases && duid_line(line)) continue;

        LineResult r = kind == Kind::leases ? lease_line(line) : owner_line(line);
        if (!r.fault.empty()) {
            file.faults.push_back(std::to_string(number) + ": " + r.fault);
        } else if (!r.owner) {
            ++file.skipped;
        } else if (auto [at, fresh] = seen.try_emplace(*address_value(r.owner->address), file.owners.size()); fresh) {
            file.owners.push_back(std::move(*r.owner));
        } else {
            file.owners[at->second].name = std::move(r.owner->name);
        }
    }
    file.kind = kind == Kind::leases ? Kind::leases : Kind::owners;
    return file;
}

}  // namespace owner_table
