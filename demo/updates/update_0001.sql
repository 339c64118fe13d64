/* 1.0.0.1: the client table and its first clients */
CREATE TABLE T_CLIENT (
  ID INTEGER NOT NULL PRIMARY KEY,
  NAME VARCHAR(40),
  CITY VARCHAR(40))
//
INSERT INTO T_CLIENT (ID, NAME, CITY)
  SELECT g, 'Client ' || g, 'München' FROM generate_series(1, 100) g
//
INSERT INTO T_CLIENT (ID, NAME, CITY)
  SELECT g, 'Client ' || g, 'München' FROM generate_series(101, 200) g
//
INSERT INTO T_CLIENT (ID, NAME, CITY)
  SELECT g, 'Client ' || g, 'München' FROM generate_series(201, 300) g
//
INSERT INTO T_CLIENT (ID, NAME, CITY)
  SELECT g, 'Client ' || g, 'München' FROM generate_series(301, 400) g
//
INSERT INTO T_CLIENT (ID, NAME, CITY)
  SELECT g, 'Client ' || g, 'München' FROM generate_series(401, 500) g
//
INSERT INTO T_CLIENT (ID, NAME, CITY)
  SELECT g, 'Client ' || g, 'München' FROM generate_series(501, 600) g
//
INSERT INTO T_CLIENT (ID, NAME, CITY)
  SELECT g, 'Client ' || g, 'München' FROM generate_series(601, 700) g
//
INSERT INTO T_CLIENT (ID, NAME, CITY)
  SELECT g, 'Client ' || g, 'München' FROM generate_series(701, 800) g
//
INSERT INTO T_CLIENT (ID, NAME, CITY)
  SELECT g, 'Client ' || g, 'München' FROM generate_series(801, 900) g
//
INSERT INTO T_CLIENT (ID, NAME, CITY)
  SELECT g, 'Client ' || g, 'München' FROM generate_series(901, 1000) g
//
INSERT INTO T_CLIENT (ID, NAME, CITY)
  SELECT g, 'Client ' || g, 'München' FROM generate_series(1001, 1100) g
//
INSERT INTO T_CLIENT (ID, NAME, CITY)
  SELECT g, 'Client ' || g, 'München' FROM generate_series(1101, 1200) g
//
INSERT INTO T_CLIENT (ID, NAME, CITY)
  SELECT g, 'Client ' || g, 'München' FROM generate_series(1201, 1300) g
//
INSERT INTO T_CLIENT (ID, NAME, CITY)
  SELECT g, 'Client ' || g, 'München' FROM generate_series(1301, 1400) g
//
INSERT INTO T_CLIENT (ID, NAME, CITY)
  SELECT g, 'Client ' || g, 'München' FROM generate_series(1401, 1500) g
//
INSERT INTO T_CLIENT (ID, NAME, CITY)
  SELECT g, 'Client ' || g, 'München' FROM generate_series(1501, 1600) g
//
INSERT INTO T_CLIENT (ID, NAME, CITY)
  SELECT g, 'Client ' || g, 'München' FROM generate_series(1601, 1700) g
//
INSERT INTO T_CLIENT (ID, NAME, CITY)
  SELECT g, 'Client ' || g, 'München' FROM generate_series(1701, 1800) g
//
INSERT INTO T_CLIENT (ID, NAME, CITY)
  SELECT g, 'Client ' || g, 'München' FROM generate_series(1801, 1900) g
//
INSERT INTO T_CLIENT (ID, NAME, CITY)
  SELECT g, 'Client ' || g, 'München' FROM generate_series(1901, 2000) g
//
INSERT INTO T_CLIENT (ID, NAME, CITY)
  SELECT g, 'Client ' || g, 'München' FROM generate_series(2001, 2100) g
//
INSERT INTO T_CLIENT (ID, NAME, CITY)
  SELECT g, 'Client ' || g, 'München' FROM generate_series(2101, 2200) g
//
INSERT INTO T_CLIENT (ID, NAME, CITY)
  SELECT g, 'Client ' || g, 'München' FROM generate_series(2201, 2300) g
//
INSERT INTO T_CLIENT (ID, NAME, CITY)
  SELECT g, 'Client ' || g, 'München' FROM generate_series(2301, 2400) g
//
INSERT INTO T_CLIENT (ID, NAME, CITY)
  SELECT g, 'Client ' || g, 'München' FROM generate_series(2401, 2500) g
//
INSERT INTO T_CLIENT (ID, NAME, CITY)
  SELECT g, 'Client ' || g, 'München' FROM generate_series(2501, 2600) g
//
INSERT INTO T_CLIENT (ID, NAME, CITY)
  SELECT g, 'Client ' || g, 'München' FROM generate_series(2601, 2700) g
//
INSERT INTO T_CLIENT (ID, NAME, CITY)
  SELECT g, 'Client ' || g, 'München' FROM generate_series(2701, 2800) g
//
INSERT INTO T_CLIENT (ID, NAME, CITY)
  SELECT g, 'Client ' || g, 'München' FROM generate_series(2801, 2900) g
//
INSERT INTO T_CLIENT (ID, NAME, CITY)
  SELECT g, 'Client ' || g, 'München' FROM generate_series(2901, 3000) g
//
INSERT INTO T_CLIENT (ID, NAME, CITY)
  SELECT g, 'Client ' || g, 'München' FROM generate_series(3001, 3100) g
//
INSERT INTO T_CLIENT (ID, NAME, CITY)
  SELECT g, 'Client ' || g, 'München' FROM generate_series(3101, 3200) g
//
INSERT INTO T_CLIENT (ID, NAME, CITY)
  SELECT g, 'Client ' || g, 'München' FROM generate_series(3201, 3300) g
//
INSERT INTO T_CLIENT (ID, NAME, CITY)
  SELECT g, 'Client ' || g, 'München' FROM generate_series(3301, 3400) g
//
INSERT INTO T_CLIENT (ID, NAME, CITY)
  SELECT g, 'Client ' || g, 'München' FROM generate_series(3401, 3500) g
//
INSERT INTO T_CLIENT (ID, NAME, CITY)
  SELECT g, 'Client ' || g, 'München' FROM generate_series(3501, 3600) g
//
INSERT INTO T_CLIENT (ID, NAME, CITY)
  SELECT g, 'Client ' || g, 'München' FROM generate_series(3601, 3700) g
//
INSERT INTO T_CLIENT (ID, NAME, CITY)
  SELECT g, 'Client ' || g, 'München' FROM generate_series(3701, 3800) g
//
INSERT INTO T_CLIENT (ID, NAME, CITY)
  SELECT g, 'Client ' || g, 'München' FROM generate_series(3801, 3900) g
//
INSERT INTO T_CLIENT (ID, NAME, CITY)
  SELECT g, 'Client ' || g, 'München' FROM generate_series(3901, 4000) g
//
