-- The property database: the tables the expense report reads, in SQLite.
--
-- The file keeps the conventions of the host's Jet databases, so that the
-- same statements give the same answers on either:
--   * text columns compare without letter case (COLLATE NOCASE), as Jet
--     compares text: 'p001' finds 'P001';
--   * yes/no columns (declared YESNO) hold -1 for yes and 0 for no;
--   * dates (declared DATETIME) hold the OLE date, days since 30 December
--     1899 as a REAL with the time of day as the fraction. From an ISO date:
--       julianday('2024-03-01') - 2415018.5          -- 45352.0
--       julianday('2024-03-01 12:00') - 2415018.5    -- 45352.5
--   * money (declared CURRENCY) holds the amount as a number; it is read back
--     exact to four decimals.
-- The declared type names (YESNO, DATETIME, CURRENCY) tell the engine how to
-- type the values it reads; only SQLite's built-in collation is used, so the
-- plain sqlite3 command reads and writes the file as well.

create table owner (
  code  TEXT COLLATE NOCASE PRIMARY KEY,
  name  TEXT COLLATE NOCASE,
  email TEXT COLLATE NOCASE
);

create table property (
  code      TEXT COLLATE NOCASE PRIMARY KEY,
  address1  TEXT COLLATE NOCASE,
  address2  TEXT COLLATE NOCASE,
  address3  TEXT COLLATE NOCASE,
  postcode  TEXT COLLATE NOCASE,
  ownercode TEXT COLLATE NOCASE
);

create table glcodes (
  gl_code     TEXT COLLATE NOCASE PRIMARY KEY,
  description TEXT COLLATE NOCASE,
  type        INTEGER
);

create table expenses (
  "property code"  TEXT COLLATE NOCASE,
  date             DATETIME,
  amount           CURRENCY,
  "expense group"  TEXT COLLATE NOCASE,
  "your reference" TEXT COLLATE NOCASE,
  payee            TEXT COLLATE NOCASE,
  description      TEXT COLLATE NOCASE,
  taxable_yn       YESNO
);

-- One property's expenses in date order: the expense statement's lookup.
create index expenses_property_date on expenses ("property code", date);

create table options (
  PrintName    YESNO,
  PrintAddress YESNO,
  CompanyName  TEXT COLLATE NOCASE,
  Address1     TEXT COLLATE NOCASE,
  Address2     TEXT COLLATE NOCASE,
  Address3     TEXT COLLATE NOCASE
);
