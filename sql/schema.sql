-- Tables of the packet recorder (pktsql writes Pack1) and of the owner lookup
-- (ipowner and ipownerdom read User1). Load into the database that the
-- programs name on their command line:
--   mariadb DATABASE < sql/schema.sql

-- One row per recorded packet. PS and PD hold the TCP ports, '' otherwise.
CREATE TABLE IF NOT EXISTS Pack1 (
  D1  DATE NOT NULL,
  N1  INT NOT NULL,
  IPS VARCHAR(15) NOT NULL,
  IPD VARCHAR(15) NOT NULL,
  N2  INT NOT NULL,
  S1  VARCHAR(8) NOT NULL,
  PS  VARCHAR(5) NOT NULL DEFAULT '',
  PD  VARCHAR(5) NOT NULL DEFAULT ''
) DEFAULT CHARSET = utf8mb4;

-- The user registered for an address. IP is compared byte for byte (a binary
-- string: no case folding, trailing blanks count), so a lookup matches only
-- the exact address text. NAME may be NULL, which counts as no name.
CREATE TABLE IF NOT EXISTS User1 (
  IP   VARBINARY(255) NOT NULL,
  NAME VARCHAR(255) NULL,
  KEY (IP)
) DEFAULT CHARSET = utf8mb4;
