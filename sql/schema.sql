-- Tables of the packet recorders (pktsql writes Pack1, pktacct Traffic1) and
-- of the owner lookup (ipowner and ipownerdom read User1). Load into the
-- database that the programs name on their command line:
--   mariadb DATABASE < sql/schema.sql
-- Every table has a primary key, so that it replicates in a Galera cluster
-- (which refuses tables without one under wsrep_mode=REQUIRED_PRIMARY_KEY).

-- One row per recorded packet. PS and PD hold the TCP ports, '' otherwise.
-- pktsql writes its rows in batches, each one transaction: the table must be
-- transactional (InnoDB).
CREATE TABLE IF NOT EXISTS Pack1 (
  D1  DATE NOT NULL,
  N1  INT NOT NULL,
  IPS VARCHAR(15) NOT NULL,
  IPD VARCHAR(15) NOT NULL,
  N2  INT NOT NULL,
  S1  VARCHAR(8) NOT NULL,
  PS  VARCHAR(5) NOT NULL DEFAULT '',
  PD  VARCHAR(5) NOT NULL DEFAULT '',
  -- A surrogate key that pktsql's statements never name; D1 is part of it so
  -- that the table can be partitioned by day.
  ID  BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  PRIMARY KEY (ID, D1)
) ENGINE = InnoDB DEFAULT CHARSET = utf8mb4;

-- The user registered for an address. IP is compared byte for byte (a binary
-- string: no case folding, trailing blanks count), so a lookup matches only
-- the exact address text. NAME may be NULL, which counts as no name.
CREATE TABLE IF NOT EXISTS User1 (
  IP   VARBINARY(255) NOT NULL,
  NAME VARCHAR(255) NULL,
  -- Rows of one address are read through KEY (IP) in the order of ID, which
  -- is the order they were inserted in: the lookups take the first.
  ID   BIGINT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
  KEY (IP)
) ENGINE = InnoDB DEFAULT CHARSET = utf8mb4;

-- pktacct's counters: packets and bytes (the IP packet's length) per
-- interval and key, for one gateway (GATEWAY, the recorder's --name) of
-- many. T1 is the interval's start in UTC. LOCAL and REMOTE are address
-- texts (IPv6 in RFC 5952 form), '' where --aggregate leaves a key out; DIR
-- is in, out, lan or transit; PORT the lower of a TCP or UDP packet's two
-- ports, 0 otherwise. A batch adds to the rows already there (INSERT ... ON
-- DUPLICATE KEY UPDATE), so the key is the primary key; T1 is part of it so
-- that the table can be partitioned by day. Its pages are compressed as they
-- are written to disk (the unused rest of each page is given back to the file
-- system): the counters' texts repeat, so a page takes a third of its size.
CREATE TABLE IF NOT EXISTS Traffic1 (
  GATEWAY VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin NOT NULL,
  T1      DATETIME NOT NULL,
  LOCAL   VARCHAR(45) CHARACTER SET ascii COLLATE ascii_bin NOT NULL DEFAULT '',
  REMOTE  VARCHAR(45) CHARACTER SET ascii COLLATE ascii_bin NOT NULL DEFAULT '',
  DIR     VARCHAR(7) CHARACTER SET ascii COLLATE ascii_bin NOT NULL,
  PROTO   TINYINT UNSIGNED NOT NULL DEFAULT 0,
  PORT    SMALLINT UNSIGNED NOT NULL DEFAULT 0,
  PACKETS BIGINT UNSIGNED NOT NULL,
  BYTES   BIGINT UNSIGNED NOT NULL,
  PRIMARY KEY (GATEWAY, T1, LOCAL, REMOTE, DIR, PROTO, PORT)
) ENGINE = InnoDB PAGE_COMPRESSED = 1;

-- Traffic1's sums per UTC day without the remote address: DAY is DATE(T1),
-- the other keys and the counters as in Traffic1. pktacct writes its rows
-- through the same writer right after Traffic1's (adding, as there), each
-- statement exactly once, so both tables hold the same traffic; pktreport reads it where it gives the same answer
-- (UTC days, no remote address, no hour). Created and filled from Traffic1 by
-- pktacct or pktdb init when missing; DAY is part of the key so that the table
-- can be partitioned by day. Its pages are compressed on disk, as Traffic1's.
CREATE TABLE IF NOT EXISTS TrafficDay1 (
  GATEWAY VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin NOT NULL,
  DAY     DATE NOT NULL,
  LOCAL   VARCHAR(45) CHARACTER SET ascii COLLATE ascii_bin NOT NULL DEFAULT '',
  DIR     VARCHAR(7) CHARACTER SET ascii COLLATE ascii_bin NOT NULL,
  PROTO   TINYINT UNSIGNED NOT NULL DEFAULT 0,
  PORT    SMALLINT UNSIGNED NOT NULL DEFAULT 0,
  PACKETS BIGINT UNSIGNED NOT NULL,
  BYTES   BIGINT UNSIGNED NOT NULL,
  PRIMARY KEY (DAY, GATEWAY, LOCAL, DIR, PROTO, PORT)
) ENGINE = InnoDB PAGE_COMPRESSED = 1;

-- pktowners' history of User1: every name an address had, from SINCE until
-- UNTIL (UTC; NULL: it has it still), and where it came from (SOURCE: owners,
-- add, leases, or table for a name that was in User1 before the history
-- began). The first name of an address counts since ever (SINCE
-- 1000-01-01 00:00:00). pktreport charges traffic to the name of its time;
-- pktowners creates the table when it is missing.
CREATE TABLE IF NOT EXISTS OwnerHistory (
  IP     VARBINARY(255) NOT NULL,
  NAME   VARCHAR(255) NULL,
  SINCE  DATETIME NOT NULL,
  UNTIL  DATETIME NULL,
  SOURCE VARCHAR(8) CHARACTER SET ascii NOT NULL,
  PRIMARY KEY (IP, SINCE)
) ENGINE = InnoDB DEFAULT CHARSET = utf8mb4;

-- pktsql's own: for every running pktsql (WRITER, a random name per run) the
-- number of the last batch of Pack1 rows it committed, written in the same
-- transaction as the rows. After a lost connection it tells whether the batch
-- whose answer was lost had been committed, so that no batch is written
-- twice. pktsql creates the table when it is missing and deletes its row when
-- it ends cleanly.
CREATE TABLE IF NOT EXISTS PktsqlCommit (
  WRITER CHAR(32) NOT NULL PRIMARY KEY,
  BATCH  BIGINT UNSIGNED NOT NULL
) ENGINE = InnoDB;
