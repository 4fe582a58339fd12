// Local network, directions, keys, interval counters and Traffic1 rows.
#include "acct/accounting.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <utility>

namespace accounting {

// ---- local network ----

std::optional<Prefix> Prefix::parse(const char* text) {
    const char* slash = std::strchr(text, '/');
    if (!slash) return std::nullopt;
    const std::string address(text, slash);
    Prefix p{};
    // The address is tried as IPv4 first, then as IPv6. An IPv4 address fills 4 bytes only and the
    // other 12 stay 0 from p{}, which the equality test below and the 16-byte comparison in
    // LocalNetwork::contains rely on.
    if (inet_pton(AF_INET, address.c_str(), p.network.bytes) == 1)
        p.network.family = 4;
    else if (inet_pton(AF_INET6, address.c_str(), p.network.bytes) == 1)
        p.network.family = 6;
    else
        return std::nullopt;
    const int most = p.network.family == 4 ? 32 : 128;
    const char* digits = slash + 1;
    const char* end = digits + std::strlen(digits);
    // One to three decimal digits and nothing else, so a sign, a space or "/" alone is refused
    // here. The number is then at most 999, which is why the result of from_chars needs no check.
    if (digits == end || end - digits > 3 ||
        std::strspn(digits, "0123456789") != static_cast<std::size_t>(end - digits))
        return std::nullopt;
    std::from_chars(digits, end, p.length);
    if (p.length > most) return std::nullopt;
    // No host bit set: the network equals itself with the host bits cleared.
    Prefix cleared = p;
    for (int bit = p.length; bit < most; ++bit)
        cleared.network.bytes[bit / 8] &= static_cast<std::uint8_t>(~(0x80 >> (bit % 8)));
    if (!(cleared.network == p.network)) return std::nullopt;
    return p;
}

namespace {

std::vector<Prefix> default_lan() {
    std::vector<Prefix> prefixes;
    // The result is dereferenced unchecked: an entry of kDefaultLan that does not parse, for
    // instance one with a host bit set, would be undefined behaviour.
    for (const char* text : kDefaultLan) prefixes.push_back(*Prefix::parse(text));
    return prefixes;
}

}  // namespace

LocalNetwork::LocalNetwork() : LocalNetwork(default_lan()) {}

LocalNetwork::LocalNetwork(const std::vector<Prefix>& prefixes) {
    for (const Prefix& p : prefixes) {
        std::uint8_t mask[16] = {};
        // A length of 12 gives the mask bytes 0xff, 0xf0 and then zeros. Length 0 leaves the mask
        // empty, so the prefix matches every address of its family.
        for (int bit = 0; bit < p.length; ++bit) mask[bit / 8] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
        Masked m{p.network.family, {}, {}};
        // Network, mask and address are all copied into words in the same byte order, so
        // contains() can compare them without swapping bytes on any machine.
        std::memcpy(m.network, p.network.bytes, 16);
        std::memcpy(m.mask, mask, 16);
        prefixes_.push_back(m);
    }
}

bool LocalNetwork::contains(const Address& address) const {
    std::uint64_t a[2];
    std::memcpy(a, address.bytes, 16);
    // XOR leaves a 1 where address and network differ, and the mask drops the host bits: 0 means
    // inside. The family is compared too, since an IPv6 address may begin with the same bytes as
    // an IPv4 network. With no prefixes nothing is local.
    for (const Masked& p : prefixes_)
        if (p.family == address.family &&
            (((a[0] ^ p.network[0]) & p.mask[0]) | ((a[1] ^ p.network[1]) & p.mask[1])) == 0)
            return true;
    return false;
}

// ---- direction ----

const char* direction_name(Direction direction) {
    // The longest name, "transit", just fills the DIR column of 7 characters; a longer one needs a
    // wider column. in_table_order also sorts by these texts.
    switch (direction) {
        case Direction::in:
            return "in";
        case Direction::out:
            return "out";
        case Direction::lan:
            return "lan";
        case Direction::transit:
            return "transit";
        case Direction::none:
            break;
    }
    return "";
}

Direction direction_of(const LocalNetwork& lan, const IpPacket& packet) {
    const bool source = lan.contains(packet.source), destination = lan.contains(packet.destination);
    if (source && destination) return Direction::lan;
    if (destination) return Direction::in;
    if (source) return Direction::out;
    return Direction::transit;
}

// ---- keys ----

std::optional<unsigned> parse_aggregate(const char* text) {
    static constexpr struct {
        std::string_view name;
        KeyPart part;
    } kNames[] = {
        {"local", kLocal}, {"remote", kRemote}, {"direction", kDirection}, {"proto", kProtocol}, {"port", kPort}};
    unsigned parts = 0;
    std::string_view rest = text;
    // An empty text, a doubled comma or a trailing one yields an empty name, which matches no
    // entry and ends in nullopt. A repeated name only sets its bit again, and a returned set is
    // never 0.
    for (;;) {
        const std::size_t comma = rest.find(',');
        const std::string_view name = rest.substr(0, comma);
        unsigned part = 0;
        for (const auto& n : kNames)
            if (n.name == name) part = n.part;
        if (part == 0) return std::nullopt;
        parts |= part;
        if (comma == std::string_view::npos) return parts;
        rest.remove_prefix(comma + 1);
    }
}

Key key_of(const IpPacket& packet, Direction direction, unsigned keep) {
    Key key;
    // For lan and transit the roles follow the single packet: A to B has B as local, and the reply
    // has A, so the two ways of a conversation are counted under different keys.
    const bool outgoing = direction == Direction::out;
    if (keep & kLocal) key.local = outgoing ? packet.source : packet.destination;
    if (keep & kRemote) key.remote = outgoing ? packet.destination : packet.source;
    if (keep & kDirection) key.direction = direction;
    if (keep & kProtocol) key.protocol = packet.protocol;
    // Taking the lower port brings both ways of a connection to one port: 51514 to 443 and 443 to
    // 51514 both give 443.
    if ((keep & kPort) && packet.has_ports)
        key.port = packet.source_port < packet.destination_port ? packet.source_port : packet.destination_port;
    return key;
}

// ---- counters of one interval ----

std::size_t KeyHash::operator()(const Key& key) const {
    // Both addresses as four 64-bit words (unused bytes are 0) and the rest
    // as a fifth, each folded in and mixed as murmur3's finalizer mixes:
    // every input bit reaches the low bits that choose the bucket.
    std::uint64_t words[5] = {};
    std::memcpy(&words[0], key.local.bytes, 16);
    std::memcpy(&words[2], key.remote.bytes, 16);
    // Each field has its own bits: the families at 0 and 8, direction at 16, protocol at 24, port
    // from 32 to 47. They are widened to 64 bits before the shift, so none is cut off or overlaps.
    words[4] = std::uint64_t{key.local.family} | std::uint64_t{key.remote.family} << 8 |
               std::uint64_t{static_cast<std::uint8_t>(key.direction)} << 16 | std::uint64_t{key.protocol} << 24 |
               std::uint64_t{key.port} << 32;
    std::uint64_t h = 0x9e3779b97f4a7c15ull;
    // Each word is multiplied in before the next one is added, so the order counts: swapping local
    // and remote gives another hash input, not the same sum.
    for (const std::uint64_t w : words) {
        h = (h ^ w) * 0xff51afd7ed558ccdull;
        h ^= h >> 33;
    }
    h *= 0xc4ceb9fe1a85ec53ull;
    return static_cast<std::size_t>(h ^ h >> 33);
}

// Linear probing: start at the hash's low bits and step on, wrapping from the last slot to 0. The
// loop ends only because a slot is always empty, which the growth in counts_of ensures. The tag
// rejects nearly all other keys without reading their entry; equal tags still need the full
// comparison. Keys are never removed singly, so an empty slot proves the key missing.
std::size_t KeyMap::slot_of(const Key& key, std::uint64_t hash) const {
    const std::uint64_t tag = tag_of(hash);
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
        const std::uint64_t slot = slots_[i];
        if (slot == 0 || (tag_of(slot) == tag && entries_[(slot & kIndexMask) - 1].first == key)) return i;
    }
}

// Only the slots are rebuilt; entries keep their places. The hashes are computed again because a
// slot holds just their top bits, not the low ones that choose the position. Slots and mask must
// both be set before slot_of runs.
void KeyMap::rehash(std::size_t slots) {
    slots_.assign(slots, 0);
    mask_ = slots - 1;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const std::uint64_t hash = KeyHash{}(entries_[i].first);
        slots_[slot_of(entries_[i].first, hash)] = tag_of(hash) | (i + 1);
    }
}

Counts* KeyMap::find(const Key& key, std::uint64_t hash) {
    const std::uint64_t slot = slots_[slot_of(key, hash)];
    return slot == 0 ? nullptr : &entries_[(slot & kIndexMask) - 1].second;
}

Counts& KeyMap::operator[](const Key& key) {
    return counts_of(key, hash(key));
}

Counts& KeyMap::counts_of(const Key& key, std::uint64_t hash) {
    std::size_t i = slot_of(key, hash);
    if (slots_[i] != 0) return entries_[(slots_[i] & kIndexMask) - 1].second;
    // Checked only for a new key, so a lookup of a known one never grows the table. 16 slots take
    // 8 entries; the ninth makes 18 > 16 and doubles them to 32. The position found before is void
    // after that and is looked up again.
    if (2 * (entries_.size() + 1) > slots_.size()) {
        rehash(2 * slots_.size());
        i = slot_of(key, hash);
    }
    // The entry is appended before its slot is written: the new size is then its index + 1, the
    // form a slot stores, and no slot ever names an entry that does not exist.
    entries_.emplace_back(key, Counts{});
    slots_[i] = tag_of(hash) | entries_.size();
    return entries_.back().second;
}

Counts* KeyMap::find(const Key& key) {
    return find(key, hash(key));
}

const Counts* KeyMap::find(const Key& key) const {
    // Casting const away is sound here because the other find only reads; the pointer it returns
    // becomes const again.
    return const_cast<KeyMap&>(*this).find(key);
}

const Counts& KeyMap::at(const Key& key) const {
    if (const Counts* counts = find(key)) return *counts;
    throw std::out_of_range("KeyMap::at: no such key");
}

// The slots must be emptied along with the entries, or they would name entries that are gone.
// Their number stays, so mask_ remains right.
void KeyMap::clear() {
    entries_.clear();
    std::fill(slots_.begin(), slots_.end(), 0);
}

void IntervalCounters::count_queued() {
    // Three passes over the queued packets, so that their slots, then their
    // entries, are fetched from memory together.
    std::uint64_t hashes[kQueued];
    for (std::size_t i = 0; i < queued_size_; ++i) {
        hashes[i] = KeyMap::hash(queued_[i].key);
        keys_.prefetch_slot(hashes[i]);
    }
    // Only a hint: it looks at the first slot of the probe, and the pass below may add keys and
    // move entries. That pass therefore looks each key up afresh.
    for (std::size_t i = 0; i < queued_size_; ++i) keys_.prefetch_entry(hashes[i]);
    for (std::size_t i = 0; i < queued_size_; ++i) {
        const Key& key = queued_[i].key;
        // Looked up before the limit is tested, so a key already present goes on being counted
        // when max_keys_ is reached. A key queued twice is found the second time, as packets are
        // counted in order.
        Counts* counts = keys_.find(key, hashes[i]);
        if (!counts) {
            if (regular_ < max_keys_) {
                ++regular_;
                counts = &keys_.counts_of(key, hashes[i]);
            } else {
                ++overflow_;
                Key overflow;
                // When the direction is not kept it is none for every packet, and all overflow
                // shares one key. These keys are added past the limit, so the map can hold more
                // than max_keys_ entries.
                overflow.direction = key.direction;
                counts = &keys_[overflow];
            }
        }
        // counts is used before the next packet is handled, since adding a key may move the
        // entries.
        ++counts->packets;
        counts->bytes += queued_[i].bytes;
    }
    queued_size_ = 0;
}

std::vector<const std::pair<const Key, Counts>*> in_table_order(const KeyMap& keys) {
    struct Sortable {
        std::string_view local, remote;
        const std::pair<const Key, Counts>* entry;
    };
    // The addresses' texts, in one allocation for all the keys.
    struct Texts {
        char local[kAddressTextSize], remote[kAddressTextSize];
    };
    // Sized once and never resized: the string views below point into it. The pointers returned
    // refer to the map's own entries instead, so they end with the map or its next new key.
    std::vector<Texts> texts(keys.size());
    std::vector<Sortable> all;
    all.reserve(keys.size());
    Texts* t = texts.data();
    for (const auto& entry : keys) {
        address_text(entry.first.local, t->local);
        address_text(entry.first.remote, t->remote);
        all.push_back({t->local, t->remote, &entry});
        ++t;
    }
    std::sort(all.begin(), all.end(), [](const Sortable& a, const Sortable& b) {
        const Key &x = a.entry->first, &y = b.entry->first;
        return std::forward_as_tuple(a.local, a.remote, std::string_view(direction_name(x.direction)), x.protocol,
                                     x.port) < std::forward_as_tuple(b.local, b.remote,
                                                                     std::string_view(direction_name(y.direction)),
                                                                     y.protocol, y.port);
    });
    std::vector<const std::pair<const Key, Counts>*> order;
    order.reserve(all.size());
    for (const Sortable& s : all) order.push_back(s.entry);
    return order;
}

// Packets still queued are dropped uncounted, so keys() must be read before this, not after.
void IntervalCounters::clear() {
    queued_size_ = 0;
    keys_.clear();
    regular_ = 0;
    overflow_ = 0;
}

// ---- intervals and rows ----

std::time_t interval_start(std::time_t second, std::time_t interval) {
    // The remainder takes the sign of second. With an interval of 60, 125 gives 120; -5 leaves -5,
    // corrected to 55, and so gives -60 rather than 0. interval must be positive.
    const std::time_t rest = second % interval;
    return second - (rest < 0 ? rest + interval : rest);
}

namespace {

void append_number(std::string& to, std::uint64_t n) {
    // The largest 64-bit number has 20 digits, so the conversion cannot run out of room. to_chars
    // writes no NUL; the end pointer bounds the append.
    char digits[24];
    to.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

// Nothing is escaped, so text must hold no quote or backslash. Address texts and direction names
// hold none; valid_gateway is what keeps them out of the gateway.
void append_quoted(std::string& to, const char* text) {
    to += '\'';
    to += text;
    to += '\'';
}

}  // namespace

// The column lists here and in kDayInsertHead must keep the order in which InsertStatement::add
// writes its values.
constexpr const char* kInsertHead =
    "INSERT INTO Traffic1 (GATEWAY,T1,LOCAL,REMOTE,DIR,PROTO,PORT,PACKETS,BYTES) VALUES ";
constexpr const char* kDayInsertHead = "INSERT INTO TrafficDay1 (GATEWAY,DAY,LOCAL,DIR,PROTO,PORT,PACKETS,BYTES) VALUES ";
constexpr const char* kInsertTail =
    " ON DUPLICATE KEY UPDATE PACKETS=PACKETS+VALUES(PACKETS),BYTES=BYTES+VALUES(BYTES)";

// The time is formatted once, in UTC, for all rows. A start of 90000 gives '1970-01-02 01:00:00'
// for Traffic1 and '1970-01-02' for the day table.
InsertStatement::InsertStatement(std::string gateway, std::time_t start, Table table)
    : gateway_(std::move(gateway)), table_(table) {
    std::tm utc{};
    gmtime_r(&start, &utc);
    std::strftime(start_, sizeof start_, table == Table::day ? "%Y-%m-%d" : "%Y-%m-%d %H:%M:%S", &utc);
}

void InsertStatement::add(const Key& key, const Counts& counts) {
    char local[kAddressTextSize], remote[kAddressTextSize];
    address_text(key.local, local);
    address_text(key.remote, remote);
    std::string& s = text_;
    // No rows means a new statement: the head replaces whatever take() left in text_, and room is
    // reserved again because the old buffer went with the returned string. add() itself does not
    // stop at kMostRows; callers watch full().
    if (rows_ == 0) {
        s.reserve(kMostRows * 120 + 200);
        s = table_ == Table::day ? kDayInsertHead : kInsertHead;
    } else {
        s += ',';
    }
    s += '(';
    append_quoted(s, gateway_.c_str());
    s += ',';
    append_quoted(s, start_);
    s += ',';
    append_quoted(s, local);
    s += ',';
    if (table_ == Table::traffic) {
        append_quoted(s, remote);
        s += ',';
    }
    append_quoted(s, direction_name(key.direction));
    s += ',';
    append_number(s, key.protocol);
    s += ',';
    append_number(s, key.port);
    s += ',';
    append_number(s, counts.packets);
    s += ',';
    append_number(s, counts.bytes);
    s += ')';
    ++rows_;
}

// At least one add() must come first, or the text is the tail alone. text_ is a member, so it
// needs std::move to be handed out without a copy.
std::string InsertStatement::take() {
    text_ += kInsertTail;
    rows_ = 0;
    return std::move(text_);
}

KeyMap day_keys(const KeyMap& keys) {
    KeyMap days;
    for (const auto& [key, counts] : keys) {
        Key day = key;
        day.remote = Address{};
        // Keys that differ only in remote meet here: 3 packets to one host and 4 to another become
        // one entry of 7. sum is used at once, as the next new key may move it.
        Counts& sum = days[day];
        sum.packets += counts.packets;
        sum.bytes += counts.bytes;
    }
    return days;
}

std::string insert_statement(const std::string& gateway, std::time_t start, const Key& key, const Counts& counts) {
    InsertStatement statement(gateway, start);
    statement.add(key, counts);
    return statement.take();
}

bool valid_gateway(const std::string& name) {
    // 64 is also the width of the GATEWAY column.
    if (name.empty() || name.size() > 64) return false;
    for (const char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')) return false;
    return true;
}

// The primary key is what makes the inserts add up: a row with the same seven values hits ON
// DUPLICATE KEY UPDATE and its counts are added. Parts left out are therefore stored as '' or 0,
// not NULL, which a primary key does not allow. 45 characters hold the longest address text.
const char* const kCreateTraffic1 =
    "CREATE TABLE IF NOT EXISTS Traffic1 (\n"
    "  GATEWAY VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin NOT NULL,\n"
    "  T1      DATETIME NOT NULL,\n"
    "  LOCAL   VARCHAR(45) CHARACTER SET ascii COLLATE ascii_bin NOT NULL DEFAULT '',\n"
    "  REMOTE  VARCHAR(45) CHARACTER SET ascii COLLATE ascii_bin NOT NULL DEFAULT '',\n"
    "  DIR     VARCHAR(7) CHARACTER SET ascii COLLATE ascii_bin NOT NULL,\n"
    "  PROTO   TINYINT UNSIGNED NOT NULL DEFAULT 0,\n"
    "  PORT    SMALLINT UNSIGNED NOT NULL DEFAULT 0,\n"
    "  PACKETS BIGINT UNSIGNED NOT NULL,\n"
    "  BYTES   BIGINT UNSIGNED NOT NULL,\n"
    "  PRIMARY KEY (GATEWAY, T1, LOCAL, REMOTE, DIR, PROTO, PORT)\n"
    ") ENGINE = InnoDB PAGE_COMPRESSED = 1";

}  // namespace accounting
