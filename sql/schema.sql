-- Tables of the packet recorder (pktsql writes Pack1) and of the owner lookup
-- (ipowner and ipownerdom read User1). Load into the database that the
-- programs name on their command line:
--   mariadb DATABASE < sql/schema.sql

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
  PD  VARCHAR(5) NOT NULL DEFAULT ''
) ENGINE = InnoDB DEFAULT CHARSET = utf8mb4;

-- The user registered for an address. IP is compared byte for byte (a binary
-- string: no case folding, trailing blanks count), so a lookup matches only
-- the exact address text. NAME may be NULL, which counts as no name.
CREATE TABLE IF NOT EXISTS User1 (
  IP   VARBINARY(255) NOT NULL,
  NAME VARCHAR(255) NULL,
  KEY (IP)
) DEFAULT CHARSET = utf8mb4;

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
