/* 1.0.0.3: tidy up */
UPDATE T_CUSTOMER SET NAME = 'Customer ' || ID WHERE ID % 20 = 1
//
UPDATE T_CUSTOMER SET NAME = 'Customer ' || ID WHERE ID % 20 = 2
//
UPDATE T_CUSTOMER SET NAME = 'Customer ' || ID WHERE ID % 20 = 3
//
UPDATE T_CUSTOMER SET NAME = 'Customer ' || ID WHERE ID % 20 = 4
//
UPDATE T_CUSTOMER SET NAME = 'Customer ' || ID WHERE ID % 20 = 5
//
UPDATE T_CUSTOMER SET NAME = 'Customer ' || ID WHERE ID % 20 = 6
//
UPDATE T_CUSTOMER SET NAME = 'Customer ' || ID WHERE ID % 20 = 7
//
UPDATE T_CUSTOMER SET NAME = 'Customer ' || ID WHERE ID % 20 = 8
//
UPDATE T_CUSTOMER SET NAME = 'Customer ' || ID WHERE ID % 20 = 9
//
UPDATE T_CUSTOMER SET NAME = 'Customer ' || ID WHERE ID % 20 = 10
//
UPDATE T_CUSTOMER SET NAME = 'Customer ' || ID WHERE ID % 20 = 11
//
UPDATE T_CUSTOMER SET NAME = 'Customer ' || ID WHERE ID % 20 = 12
//
UPDATE T_CUSTOMER SET NAME = 'Customer ' || ID WHERE ID % 20 = 13
//
UPDATE T_CUSTOMER SET NAME = 'Customer ' || ID WHERE ID % 20 = 14
//
UPDATE T_CUSTOMER SET NAME = 'Customer ' || ID WHERE ID % 20 = 15
//
UPDATE T_CUSTOMER SET NAME = 'Customer ' || ID WHERE ID % 20 = 16
//
UPDATE T_CUSTOMER SET NAME = 'Customer ' || ID WHERE ID % 20 = 17
//
UPDATE T_CUSTOMER SET NAME = 'Customer ' || ID WHERE ID % 20 = 18
//
UPDATE T_CUSTOMER SET NAME = 'Customer ' || ID WHERE ID % 20 = 19
//
UPDATE T_CUSTOMER SET NAME = 'Customer ' || ID WHERE ID % 20 = 0
//
CREATE INDEX IX_CUSTOMER_CITY ON T_CUSTOMER (CITY)
//
DROP TABLE T_CLIENT
// the clients live on as customers
