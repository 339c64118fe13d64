/* 1.0.0.2: customers take the place of clients */
/* the old table is gone on most installations: the failing DROP is passed over */
DROP TABLE T_CUSTOMER_OLD
//
CREATE TABLE T_CUSTOMER (
  ID INTEGER NOT NULL PRIMARY KEY,
  NAME VARCHAR(40),
  CITY VARCHAR(40))
//
--COPYTABLE#T_CLIENT=T_CUSTOMER
#ID=ID
#NAME=NAME
#CITY=CITY
//
