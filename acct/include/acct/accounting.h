// Accounting: the direction of a packet seen from the local network, the
// keys it is counted under, and the counters of one interval.
//
// A packet is counted once, under one key of its interval: local address,
// remote address, direction, protocol, service port. --aggregate keeps a
// subset of the keys (the others empty or 0); --max-keys bounds the keys of an
// interval, the packets beyond going to one overflow key per direction.
#pragma once

#include <cstdint>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "acct/ip_packet.h"

namespace accounting {

// ---- local network ----
// An IPv4 or IPv6 prefix in CIDR form ("10.0.0.0/8", "fc00::/7").
struct Prefix {
    Address network;
    int length;  // 0 .. 32 or 0 .. 128
    // nullopt for anything but ADDRESS/LENGTH with no host bit set.
    static std::optional<Prefix> parse(const char* text);
};

// The default local network: the private IPv4 ranges and IPv6's unique
// local and link-local ranges.
inline constexpr const char* kDefaultLan[] = {"10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "fc00::/7", "fe80::/10"};

// Every packet asks twice, so each prefix is kept as its network and mask
// in two 64-bit words: a test is two masked comparisons.
class LocalNetwork {
public:
    LocalNetwork();  // kDefaultLan
    explicit LocalNetwork(const std::vector<Prefix>& prefixes);
    bool contains(const Address& address) const;

private:
    struct Masked {
        std::uint8_t family;
        std::uint64_t network[2], mask[2];  // the address's bytes as they lie in memory
    };
    std::vector<Masked> prefixes_;
};

// ---- direction ----
// in: destination local, source not; out: source local, destination not;
// lan: both local; transit: neither.
enum class Direction : std::uint8_t { none, in, out, lan, transit };
const char* direction_name(Direction direction);  // "in", ..., "" for none

Direction direction_of(const LocalNetwork& lan, const IpPacket& packet);

// ---- keys ----
struct Key {
    Address local, remote;
    Direction direction = Direction::none;
    std::uint8_t protocol = 0;
    std::uint16_t port = 0;
    // Every lookup compares keys: as their bytes (no padding between the
    // fields), which the compiler does in a few wide loads, not field by
    // field and byte by byte.
    bool operator==(const Key& other) const { return std::memcmp(this, &other, sizeof *this) == 0; }
};
static_assert(std::has_unique_object_representations_v<Key>);

// The keys --aggregate names, as bits.
enum KeyPart : unsigned { kLocal = 1, kRemote = 2, kDirection = 4, kProtocol = 8, kPort = 16, kAllKeys = 31 };
// "local,direction" and the like (local, remote, direction, proto, port);
// nullopt for an unknown or empty name.
std::optional<unsigned> parse_aggregate(const char* text);

// The key of a packet with its direction: the local address is the
// destination for in, lan and transit, the source for out; the service port
// is the lower of a TCP or UDP packet's ports (0 otherwise). Parts not in
// keep are left empty or 0.
Key key_of(const IpPacket& packet, Direction direction, unsigned keep);

// ---- counters of one interval ----
struct Counts {
    std::uint64_t packets = 0;
    std::uint64_t bytes = 0;
};

struct KeyHash {
    std::size_t operator()(const Key& key) const;
};

// The counts of an interval's keys. Every packet looks its key up here, so
// the table is laid out for that: the entries side by side in the order they
// came, and an open-addressed array of small slots (a few bits of the key's
// hash and the entry's index) that is kept at most half full. A lookup reads
// a slot or two, side by side, and one entry; no node is allocated per key.
// Pointers to entries hold until the next key is added.
class KeyMap {
public:
    using value_type = std::pair<const Key, Counts>;
    using const_iterator = std::vector<value_type>::const_iterator;

    KeyMap() { rehash(kFewestSlots); }
    // The entry of key, added with zero counts when missing.
    Counts& operator[](const Key& key);
    // The entry of key; null when missing.
    Counts* find(const Key& key);
    const Counts* find(const Key& key) const;
    const Counts& at(const Key& key) const;  // std::out_of_range when missing
    std::size_t count(const Key& key) const { return find(key) ? 1 : 0; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

    // Lookups in bulk, with the key's hash computed once: the memory that
    // the lookup of a hash reads first is asked for ahead (its slot, then
    // the entry that slot names), so that the lookups of several keys wait
    // for memory at the same time instead of one after the other.
    static std::uint64_t hash(const Key& key) { return KeyHash{}(key); }
    void prefetch_slot(std::uint64_t hash) const { __builtin_prefetch(&slots_[hash & mask_]); }
    void prefetch_entry(std::uint64_t hash) const {
        if (const std::uint64_t slot = slots_[hash & mask_]) {
            const value_type* entry = &entries_[(slot & kIndexMask) - 1];
            __builtin_prefetch(entry);
            // A prefetch is no effect to GCC: at -O2 it drops a loop of them
            // (and a call to this), unless something it must keep is there.
            asm volatile("" : : "r"(entry));
        }
    }
    Counts* find(const Key& key, std::uint64_t hash);
    Counts& counts_of(const Key& key, std::uint64_t hash);  // operator[]
    // No key left; the room stays, for the next interval's keys.
    void clear();

private:
    static constexpr std::size_t kFewestSlots = 16;
    // A slot: 0 when empty, else the entry's index + 1 in the low kIndexBits
    // and the top bits of the key's hash above them.
    static constexpr int kIndexBits = 40;
    static constexpr std::uint64_t kIndexMask = (std::uint64_t{1} << kIndexBits) - 1;
    static std::uint64_t tag_of(std::uint64_t hash) { return hash >> kIndexBits << kIndexBits; }
    // The slot that holds key, or the empty one where it would go.
    std::size_t slot_of(const Key& key, std::uint64_t hash) const;
    void rehash(std::size_t slots);  // a power of two

    std::vector<value_type> entries_;
    std::vector<std::uint64_t> slots_;
    std::size_t mask_ = 0;  // slots_.size() - 1
};

// The keys in the order of Traffic1's primary key (local, remote and
// direction as the bytes of their texts, then protocol and port), which is
// also TrafficDay1's within a day and gateway: an interval's rows written in
// this order go to the end of the table's index, whose pages they then fill,
// instead of splitting pages all over.
std::vector<const std::pair<const Key, Counts>*> in_table_order(const KeyMap& keys);

// At most max_keys keys; a packet of a new key beyond them goes to the
// overflow key of its direction (every other part empty or 0), which does
// not count towards max_keys.
//
// Packets are counted a few at a time: add() queues up to kQueued of them and
// then counts them together (KeyMap's bulk lookups); keys() and
// overflow_packets() first count what is queued, so no reader sees the queue.
class IntervalCounters {
public:
    static constexpr std::size_t kQueued = 16;
    explicit IntervalCounters(std::size_t max_keys) : max_keys_(max_keys) {}
    void add(const Key& key, std::uint32_t bytes) {
        queued_[queued_size_++] = {key, bytes};
        if (queued_size_ == kQueued) count_queued();
    }
    const KeyMap& keys() {
        count_queued();
        return keys_;
    }
    std::uint64_t overflow_packets() {  // since the last clear
        count_queued();
        return overflow_;
    }
    bool empty() const { return keys_.empty() && queued_size_ == 0; }
    void clear();

private:
    struct Queued {
        Key key;
        std::uint32_t bytes;
    };
    void count_queued();

    std::size_t max_keys_;
    std::size_t regular_ = 0;  // keys other than the overflow keys
    std::uint64_t overflow_ = 0;
    KeyMap keys_;
    Queued queued_[kQueued];
    std::size_t queued_size_ = 0;
};

// ---- intervals and rows ----
// The start of the interval that holds second: a multiple of interval
// seconds since the epoch.
std::time_t interval_start(std::time_t second, std::time_t interval);

// The statement that adds keys' counts to table Traffic1, one row each:
// INSERT ... VALUES (...),(...) ON DUPLICATE KEY UPDATE
// PACKETS=PACKETS+VALUES(PACKETS), BYTES=BYTES+VALUES(BYTES); or to table
// TrafficDay1, the day of start in place of the instant and no remote
// address (the keys then are day sums: day_keys()). Several rows to a
// statement spare the server most of its work per row. gateway must be a
// valid gateway name (valid_gateway): it is the one value the statement
// quotes that does not come from the packets.
enum class Table { traffic, day };
class InsertStatement {
public:
    static constexpr std::size_t kMostRows = 25;  // a batch of 1,000 statements stays near 3 MB
    InsertStatement(std::string gateway, std::time_t start, Table table = Table::traffic);
    void add(const Key& key, const Counts& counts);
    std::size_t rows() const { return rows_; }
    bool full() const { return rows_ == kMostRows; }
    // The whole statement; the builder is empty again afterwards.
    std::string take();

private:
    std::string gateway_;
    Table table_;
    char start_[32];
    std::string text_;
    std::size_t rows_ = 0;
};

// The counts of keys summed per local address, direction, protocol and
// port: the rows an interval adds to TrafficDay1.
KeyMap day_keys(const KeyMap& keys);

// The statement of one key.
std::string insert_statement(const std::string& gateway, std::time_t start, const Key& key, const Counts& counts);

// A name of letters, digits, '.', '-' and '_', 1 to 64 characters, as host
// names are: it needs no escaping in a statement.
bool valid_gateway(const std::string& name);

// The definition of table Traffic1, which pktacct creates when missing.
extern const char* const kCreateTraffic1;

}  // namespace accounting
