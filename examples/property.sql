-- The example data: Quill & Partners Lettings, a dozen properties, their
-- owners, and two years of expenses (2024 and 2025). Run it on a database
-- made from docs/schema.sql:
--   sqlite3 property.mdb < docs/schema.sql && sqlite3 property.mdb < examples/property.sql
-- The rows are made by formulas, so every build gives the same file.

begin;

insert into options values (-1, -1, 'Quill & Partners Lettings', '14 Harbour Street',
                            'Kingsbridge', 'TQ7 1AB');

insert into owner (code, name, email) values
  ('O01', 'Margaret Hale', 'margaret.hale@example.com'),
  ('O02', 'Dev Patel', 'dev.patel@example.org'),
  ('O03', 'Siobhán O''Neill', 'siobhan.oneill@example.net'),
  ('O04', 'Tomasz Nowak', 'tomasz.nowak@example.com'),
  ('O05', 'Ruth Adeyemi', 'ruth.adeyemi@example.com'),
  ('O06', 'The Fairweather Trust', 'trustees@fairweather.example'),
  ('O07', 'Jean-Luc Moreau', 'jl.moreau@example.fr'),
  ('O08', 'Harriet Lowe', 'harriet.lowe@example.co.uk');

insert into property (code, address1, address2, address3, postcode, ownercode) values
  ('P001', '3 Fore Street', 'Kingsbridge', 'Devon', 'TQ7 1NY', 'O01'),
  ('P002', 'Flat 2, 18 Church Street', 'Kingsbridge', 'Devon', 'TQ7 1BT', 'O02'),
  ('P003', 'Rose Cottage, Mill Lane', 'West Alvington', 'Devon', 'TQ7 3QR', 'O03'),
  ('P004', '27 Duncombe Street', 'Kingsbridge', 'Devon', 'TQ7 1LR', 'O04'),
  ('P005', 'The Old Forge', 'Loddiswell', 'Devon', 'TQ7 4QJ', 'O05'),
  ('P006', 'Flat 1, Quay House', 'The Quay', 'Kingsbridge', 'TQ7 1HH', 'O06'),
  ('P007', 'Flat 4, Quay House', 'The Quay', 'Kingsbridge', 'TQ7 1HH', 'O06'),
  ('P008', '9 Ebrington Street', 'Kingsbridge', 'Devon', 'TQ7 1DE', 'O07'),
  ('P009', 'Hillside, Belle Hill', 'Kingsbridge', 'Devon', 'TQ7 1NW', 'O08'),
  ('P010', '5 Wallingford Road', 'Kingsbridge', 'Devon', 'TQ7 1NF', 'O01'),
  ('P011', 'Orchard View, Courtlands', 'Churchstow', 'Devon', 'TQ7 3QE', 'O02'),
  ('P012', '12 Embankment Road', 'Kingsbridge', 'Devon', 'TQ7 1JZ', 'O04');

-- Group codes: type 2 are the expense groups the report lists; rent and
-- deposits are of other types and never appear on it.
insert into glcodes (gl_code, description, type) values
  ('REPAIR', 'Repairs and maintenance', 2),
  ('INSUR', 'Insurance', 2),
  ('UTIL', 'Utilities', 2),
  ('GARDEN', 'Gardening', 2),
  ('CLEAN', 'Cleaning', 2),
  ('MGMT', 'Management fees', 2),
  ('SAFETY', 'Safety certificates', 2),
  ('RENT', 'Rent received', 1),
  ('DEPOSIT', 'Deposits held', 3);

create temp table payees (id integer primary key, name text, grp text);
insert into payees (id, name, grp) values
  (0, 'Ace Plumbing Ltd', 'REPAIR'), (1, 'South Hams Electrical', 'REPAIR'),
  (2, 'Harbour Insurance Brokers', 'INSUR'), (3, 'South West Water', 'UTIL'),
  (4, 'Green Thumb Gardens', 'GARDEN'), (5, 'Sparkle Cleaning Co.', 'CLEAN'),
  (6, 'Quill & Partners Lettings', 'MGMT'), (7, 'GasSafe Inspections', 'SAFETY'),
  (8, 'Kingsbridge Locksmiths', 'REPAIR'), (9, 'Devon Roofing & Guttering', 'REPAIR'),
  (10, 'EDF Energy', 'UTIL'), (11, 'Tenant rent', 'RENT');

-- For each payee a long note (a third of the rows: it wraps over several
-- lines) and a short one.
create temp table notes (id integer primary key, long text, short text);
insert into notes (id, long, short) values
  (0, 'Replaced the leaking kitchen mixer tap and the isolation valve under the sink; ' ||
      'the old valve had seized and was cut out. Tested for leaks after an hour.',
      'Dripping bath tap re-washered.'),
  (1, 'Fault-finding on the upstairs lighting circuit after the RCD kept tripping: a ' ||
      'water-damaged junction box in the loft was replaced and the circuit tested.',
      'Replaced the kitchen extractor fan.'),
  (2, 'Landlord buildings and contents insurance renewal for the year, including ' ||
      'accidental damage cover and loss of rent for up to six months.',
      'Insurance premium, monthly instalment.'),
  (3, 'Water and sewerage charges for the void period between tenancies, from the ' ||
      'meter reading at check-out to the reading at the new tenant''s check-in.',
      'Water rates, void period.'),
  (4, 'Hedge trimmed, lawn cut and edged, leaves cleared from the drive, and the ' ||
      'overgrown laurel by the gate cut back so that the footpath is clear again.',
      'Lawn cut and edged.'),
  (5, 'End of tenancy clean: oven, carpets shampooed, windows inside and out, and the ' ||
      'garden shed emptied. Photographs taken for the check-out report.',
      'Communal stairs cleaned.'),
  (6, 'Management fee for the quarter, including two inspections, the tenancy ' ||
      'renewal paperwork and the deposit protection certificate.',
      'Monthly management fee.'),
  (7, 'Annual gas safety inspection of the boiler, the hob and the flue. All ' ||
      'appliances passed; the certificate was e-mailed to the tenant and a copy is ' ||
      'on file. The next inspection is due in twelve months.',
      'Smoke alarms tested.'),
  (8, 'Emergency call-out on a Sunday evening: the front door lock had failed and the ' ||
      'tenant could not secure the property. Lock barrel replaced with a British ' ||
      'Standard five-lever mortice lock and three keys cut.',
      'Spare keys cut.'),
  (9, 'Cleared the blocked gutter on the north side and replaced two cracked slates ' ||
      'found during the inspection. Scaffold tower hire included.',
      'Downpipe bracket refixed.'),
  (10, 'Electricity for the void period, including the standing charge, until the ' ||
       'account was transferred to the new tenant.',
       'Electricity, void period.'),
  (11, 'Rent for the month.', 'Rent.');

with recursive n(i) as (select 1 union all select i + 1 from n where i < 520)
insert into expenses ("property code", date, amount, "expense group", "your reference",
                      payee, description, taxable_yn)
select
  -- P012 has expenses in 2024 only; the others over both years.
  case when i % 13 = 0 then 'P012' else printf('P%03d', 1 + (i * 7) % 11) end,
  julianday('2024-01-01') - 2415018.5 +
    case when i % 13 = 0 then (i * 29) % 366 else (i * 53) % 731 end,
  round(18 + ((i * 7919) % 52000) / 100.0, 2),
  p.grp,
  case when p.grp = 'MGMT' then printf('QP-%04d', 2400 + i) else printf('INV-%05d', 10000 + i * 17) end,
  p.name,
  case i % 3 when 0 then t.long when 1 then t.short else '' end,
  case when i % 5 = 0 then 0 else -1 end
from n join payees p on p.id = (i * 5) % 12 join notes t on t.id = p.id;

drop table payees;
drop table notes;

commit;
