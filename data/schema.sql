-- Schema of a new shop database. Identifier, code and name columns compare
-- without regard to case; passwords never. Money columns hold amounts with 4
-- decimals; booleans are 0/1; dates and moments are text "YYYY-MM-DD" and
-- "YYYY-MM-DD HH:MM:SS".

CREATE TABLE transinfo (
  Transcode   TEXT COLLATE NOCASE NOT NULL UNIQUE,
  TransDate   TEXT,
  TransType   TEXT COLLATE NOCASE,
  CSID        TEXT COLLATE NOCASE,
  CIntegral   INTEGER DEFAULT 0,
  TransMoney  NUMERIC(19,4) DEFAULT 0,
  OffersMoney NUMERIC(19,4) DEFAULT 0,
  PaidMoney   NUMERIC(19,4) DEFAULT 0,
  PayMoney    NUMERIC(19,4) DEFAULT 0,
  ChangeMoney NUMERIC(19,4) DEFAULT 0,
  Remark      TEXT,
  WorkerID    TEXT COLLATE NOCASE,
  OperID      TEXT COLLATE NOCASE,
  InOutFlag   INTEGER DEFAULT 0
);
CREATE INDEX ix_transinfo_date ON transinfo(TransDate);
CREATE INDEX ix_transinfo_csid ON transinfo(CSID);
CREATE INDEX ix_transinfo_type ON transinfo(TransType);
CREATE INDEX ix_transinfo_oper ON transinfo(OperID);
-- Open documents only (the settlement lists): the condition is the text the
-- queries use, so they read these small indexes and never the settled rows;
-- they hold every column the lists read, so no table page is touched.
CREATE INDEX ix_transinfo_open ON transinfo(TransDate, Transcode, CSID, TransType, TransMoney, OffersMoney, PaidMoney, Remark)
  WHERE round(TransMoney-OffersMoney-PaidMoney,4)<>0;
CREATE INDEX ix_transinfo_open_cs ON transinfo(CSID, TransDate, Transcode, TransType, TransMoney, OffersMoney, PaidMoney)
  WHERE round(TransMoney-OffersMoney-PaidMoney,4)<>0;
-- A counter-party's documents of one side by kind and date (last sale or
-- purchase date), and those still open (debt), found without reading the
-- history of the walk-in client who owns most documents.
CREATE INDEX ix_transinfo_party ON transinfo(CSID, TransType, TransDate);
CREATE INDEX ix_transinfo_debt ON transinfo(CSID, TransType, TransMoney, OffersMoney, PaidMoney)
  WHERE coalesce(TransMoney,0)-coalesce(OffersMoney,0)-coalesce(PaidMoney,0)<>0;

CREATE TABLE transdetail (
  TransCode TEXT COLLATE NOCASE,
  GoodsID   TEXT COLLATE NOCASE,
  GoodsCost NUMERIC(19,4) DEFAULT 0,
  GoodsPrice NUMERIC(19,4) DEFAULT 0,
  rebate    REAL DEFAULT 1,
  reprice   NUMERIC(19,4) DEFAULT 0,
  num       INTEGER DEFAULT 0,
  nmoney    NUMERIC(19,4) DEFAULT 0,
  Remark    TEXT
);
CREATE INDEX ix_transdetail_code ON transdetail(TransCode);
CREATE INDEX ix_transdetail_goods ON transdetail(GoodsID);

CREATE TABLE trans_money_list (
  transcode TEXT COLLATE NOCASE,
  paymode   TEXT COLLATE NOCASE,
  paymoney  NUMERIC(19,4) DEFAULT 0
);
CREATE INDEX ix_trans_money_code ON trans_money_list(transcode);
CREATE INDEX ix_trans_money_mode ON trans_money_list(paymode);

CREATE TABLE dueinfo (
  duetype   TEXT COLLATE NOCASE,
  transcode TEXT COLLATE NOCASE,
  csid      TEXT COLLATE NOCASE,
  duedate   TEXT,
  arrear    NUMERIC(19,4) DEFAULT 0,
  repay     NUMERIC(19,4) DEFAULT 0,
  operid    TEXT COLLATE NOCASE
);
CREATE INDEX ix_dueinfo_code ON dueinfo(transcode);
CREATE INDEX ix_dueinfo_csid ON dueinfo(csid);
CREATE INDEX ix_dueinfo_date ON dueinfo(duedate);

CREATE TABLE GuaDanInfo (
  Transcode TEXT COLLATE NOCASE NOT NULL UNIQUE,
  TransDate TEXT,
  CSID      TEXT COLLATE NOCASE,
  WorkerID  TEXT COLLATE NOCASE,
  InOutFlag INTEGER DEFAULT 1
);

CREATE TABLE GuaDanDetail (
  TransCode  TEXT COLLATE NOCASE,
  GoodsID    TEXT COLLATE NOCASE,
  GoodsName  TEXT COLLATE NOCASE,
  StyleID    TEXT COLLATE NOCASE,
  Unit       TEXT,
  ColorName  TEXT COLLATE NOCASE,
  SizeName   TEXT COLLATE NOCASE,
  TagPrice   NUMERIC(19,4) DEFAULT 0,
  GoodsCost  NUMERIC(19,4) DEFAULT 0,
  GoodsPrice NUMERIC(19,4) DEFAULT 0,
  rebate     REAL DEFAULT 1,
  reprice    NUMERIC(19,4) DEFAULT 0,
  num        INTEGER DEFAULT 0,
  nmoney     NUMERIC(19,4) DEFAULT 0,
  Remark     TEXT,
  IsZengSong INTEGER DEFAULT 0
);
CREATE INDEX ix_guadandetail_code ON GuaDanDetail(TransCode);

-- The counter's open bill while the cashier works (one row per station),
-- kept so a crash does not cost the bill.
CREATE TABLE IF NOT EXISTS PosOpenBill (
  Station   TEXT COLLATE NOCASE NOT NULL PRIMARY KEY,
  TransCode TEXT COLLATE NOCASE,
  ClientID  TEXT COLLATE NOCASE,
  IsReturn  INTEGER DEFAULT 0,
  Lines     TEXT,
  SaveTime  TEXT
);

-- Bills a till sold while the server was away, as posted from its journal:
-- the bill's key (posted once however often the till sends it), the till's
-- own number and station, and the number the document got.
CREATE TABLE IF NOT EXISTS OfflineBillKey (
  BillKey   TEXT NOT NULL PRIMARY KEY,
  LocalCode TEXT COLLATE NOCASE,
  Station   TEXT COLLATE NOCASE,
  TransCode TEXT COLLATE NOCASE,
  PostTime  TEXT
);
CREATE INDEX IF NOT EXISTS ix_offlinebillkey_code ON OfflineBillKey(TransCode);

CREATE TABLE GoodsInfo (
  StyleID    TEXT COLLATE NOCASE NOT NULL UNIQUE,
  GoodsName  TEXT COLLATE NOCASE,
  JianMa     TEXT COLLATE NOCASE,
  CategoryID TEXT COLLATE NOCASE,
  BrandID    TEXT COLLATE NOCASE,
  Season     TEXT,
  Unit       TEXT,
  TagPrice   NUMERIC(19,4) DEFAULT 0,
  InPrice    NUMERIC(19,4) DEFAULT 0,
  CostPrice  REAL DEFAULT 0,
  SalePrice1 NUMERIC(19,4) DEFAULT 0,
  SalePrice2 NUMERIC(19,4) DEFAULT 0,
  SalePrice3 NUMERIC(19,4) DEFAULT 0,
  SalePrice4 NUMERIC(19,4) DEFAULT 0,
  Remark     TEXT
);
CREATE INDEX ix_goodsinfo_cat ON GoodsInfo(CategoryID);
CREATE INDEX ix_goodsinfo_brand ON GoodsInfo(BrandID);
CREATE INDEX ix_goodsinfo_jianma ON GoodsInfo(JianMa);

CREATE TABLE GoodsDetailInfo (
  ID        INTEGER PRIMARY KEY AUTOINCREMENT,
  StyleID   TEXT COLLATE NOCASE,
  GoodsID   TEXT COLLATE NOCASE NOT NULL UNIQUE,
  ColorName TEXT COLLATE NOCASE,
  SizeName  TEXT COLLATE NOCASE,
  Barcode   TEXT COLLATE NOCASE,
  Maxcount  INTEGER DEFAULT 0,
  Mincount  INTEGER DEFAULT 0,
  CurStorageCount INTEGER DEFAULT 0,
  IsStop    INTEGER DEFAULT 0
);
CREATE INDEX ix_goodsdetail_style ON GoodsDetailInfo(StyleID);
CREATE INDEX ix_goodsdetail_barcode ON GoodsDetailInfo(Barcode);
CREATE INDEX ix_goodsdetail_color ON GoodsDetailInfo(ColorName);
CREATE INDEX ix_goodsdetail_size ON GoodsDetailInfo(SizeName);

CREATE TABLE goodscategory (
  id         INTEGER PRIMARY KEY AUTOINCREMENT,
  categoryid TEXT COLLATE NOCASE NOT NULL UNIQUE,
  category   TEXT COLLATE NOCASE,
  unit       TEXT,
  maxcount   INTEGER DEFAULT 0,
  mincount   INTEGER DEFAULT 0,
  parentid   TEXT COLLATE NOCASE
);
CREATE INDEX ix_goodscategory_parent ON goodscategory(parentid);

CREATE TABLE BrandInfo (BrandID TEXT COLLATE NOCASE NOT NULL UNIQUE, Brand TEXT COLLATE NOCASE);
CREATE TABLE ColorInfo (ColorID TEXT COLLATE NOCASE NOT NULL UNIQUE, ColorName TEXT COLLATE NOCASE);
CREATE TABLE SizeInfo (SizeID TEXT COLLATE NOCASE NOT NULL UNIQUE, SizeName TEXT COLLATE NOCASE);
CREATE TABLE SizeGroupInfo (GroupID TEXT COLLATE NOCASE, GroupName TEXT COLLATE NOCASE, SizeName TEXT COLLATE NOCASE);

CREATE TABLE Supplierinfo (
  Supplierid TEXT COLLATE NOCASE NOT NULL UNIQUE,
  Supplier   TEXT COLLATE NOCASE,
  jianma     TEXT COLLATE NOCASE,
  linker     TEXT COLLATE NOCASE,
  tel        TEXT,
  mobile     TEXT,
  fax        TEXT,
  address    TEXT,
  postcode   TEXT,
  area       TEXT COLLATE NOCASE,
  indate     TEXT,
  email      TEXT,
  homepage   TEXT,
  bankname   TEXT,
  bankcode   TEXT,
  taxcode    TEXT,
  remark     TEXT,
  balance    NUMERIC(19,4) DEFAULT 0
);

CREATE TABLE ClientInfo (
  ClientID   TEXT COLLATE NOCASE NOT NULL UNIQUE,
  ClientName TEXT COLLATE NOCASE,
  JianMa     TEXT COLLATE NOCASE,
  Sex        TEXT,
  LevelID    TEXT COLLATE NOCASE,
  Tel        TEXT,
  Mobile     TEXT,
  Address    TEXT,
  RegDate    TEXT,
  PSW        TEXT,
  Balance    NUMERIC(19,4) DEFAULT 0,
  Integral   INTEGER DEFAULT 0,
  CardType   TEXT,
  CardID     TEXT COLLATE NOCASE,
  BirthdayType TEXT,
  Birthday   TEXT,
  CRebate    REAL DEFAULT 1,
  Remark     TEXT,
  State      TEXT,
  UsedPrice  TEXT,
  AutoUpdate INTEGER DEFAULT 0,
  IsDef      INTEGER DEFAULT 0
);
CREATE INDEX ix_clientinfo_level ON ClientInfo(LevelID);
CREATE INDEX ix_clientinfo_mobile ON ClientInfo(Mobile);
-- The walk-in client (IsDef=1), found after every checkout without reading
-- every member.
CREATE INDEX ix_clientinfo_isdef ON ClientInfo(IsDef);

CREATE TABLE LevelInfo (
  levelid     TEXT COLLATE NOCASE NOT NULL UNIQUE,
  levelname   TEXT COLLATE NOCASE,
  lrebate     REAL DEFAULT 1,
  updatepoint INTEGER DEFAULT 0
);

CREATE TABLE ClientFillLog (
  ClientID  TEXT COLLATE NOCASE,
  filltime  TEXT,
  fillmoney NUMERIC(19,4) DEFAULT 0,
  addmoney  NUMERIC(19,4) DEFAULT 0,
  Remark    TEXT,
  operid    TEXT COLLATE NOCASE,
  flag      INTEGER DEFAULT 0
);
CREATE INDEX ix_clientfilllog_client ON ClientFillLog(ClientID);
CREATE INDEX ix_clientfilllog_time ON ClientFillLog(filltime);

CREATE TABLE changegoodsinfo (
  goodsid   TEXT COLLATE NOCASE NOT NULL UNIQUE,
  goodsname TEXT COLLATE NOCASE,
  gjianma   TEXT COLLATE NOCASE,
  barcode   TEXT COLLATE NOCASE,
  unit      TEXT,
  spec      TEXT,
  inprice   NUMERIC(19,4) DEFAULT 0,
  curnum    INTEGER DEFAULT 0,
  cintegral INTEGER DEFAULT 0,
  gremark   TEXT
);

CREATE TABLE changegoodslog (
  goodsid    TEXT COLLATE NOCASE,
  ClientID   TEXT COLLATE NOCASE,
  changedate TEXT,
  cgintegral INTEGER DEFAULT 0,
  cgnum      INTEGER DEFAULT 0,
  operid     TEXT COLLATE NOCASE
);
CREATE INDEX ix_changegoodslog_goods ON changegoodslog(goodsid);
CREATE INDEX ix_changegoodslog_client ON changegoodslog(ClientID);
CREATE INDEX ix_changegoodslog_date ON changegoodslog(changedate);

CREATE TABLE goodsactionlog (
  ID           TEXT COLLATE NOCASE NOT NULL UNIQUE,
  styleID      TEXT COLLATE NOCASE,
  actionbegin  TEXT,
  actionEnd    TEXT,
  actionRebate REAL DEFAULT 1,
  operid       TEXT COLLATE NOCASE
);
CREATE INDEX ix_goodsactionlog_style ON goodsactionlog(styleID);

CREATE TABLE costinfo (
  id        INTEGER PRIMARY KEY AUTOINCREMENT,
  cid       INTEGER,
  eventdate TEXT,
  inmoney   NUMERIC(19,4) DEFAULT 0,
  outmoney  NUMERIC(19,4) DEFAULT 0,
  operid    TEXT COLLATE NOCASE,
  remark    TEXT,
  inout     TEXT
);
CREATE INDEX ix_costinfo_date ON costinfo(eventdate);
CREATE INDEX ix_costinfo_cid ON costinfo(cid);

CREATE TABLE inoutcategory (
  categoryid INTEGER NOT NULL UNIQUE,
  category   TEXT COLLATE NOCASE,
  inout      TEXT,
  remark     TEXT
);

CREATE TABLE paymodeinfo (
  pmid    TEXT COLLATE NOCASE NOT NULL UNIQUE,
  paymode TEXT COLLATE NOCASE,
  remark  TEXT,
  issys   INTEGER DEFAULT 0
);

CREATE TABLE storagechangetype (
  categoryid TEXT COLLATE NOCASE NOT NULL UNIQUE,
  category   TEXT COLLATE NOCASE,
  inout      TEXT
);

CREATE TABLE remind (
  id         INTEGER PRIMARY KEY AUTOINCREMENT,
  result     TEXT,
  content    TEXT,
  category   TEXT,
  rdate      TEXT,
  year_month INTEGER,
  year_day   INTEGER,
  month_day  INTEGER,
  week_1 INTEGER DEFAULT 0, week_2 INTEGER DEFAULT 0, week_3 INTEGER DEFAULT 0, week_4 INTEGER DEFAULT 0,
  week_5 INTEGER DEFAULT 0, week_6 INTEGER DEFAULT 0, week_7 INTEGER DEFAULT 0,
  operid     TEXT COLLATE NOCASE
);

CREATE TABLE operinfo (
  operid   TEXT COLLATE NOCASE NOT NULL UNIQUE,
  opername TEXT COLLATE NOCASE,
  tel      TEXT,
  mobile   TEXT,
  remark   TEXT,
  isstop   INTEGER DEFAULT 0,
  psw      TEXT,
  rights   TEXT,
  isdef    INTEGER DEFAULT 0
);

CREATE TABLE rightsinfo (
  rightid   TEXT COLLATE NOCASE NOT NULL UNIQUE,
  rightname TEXT,
  parentid  TEXT COLLATE NOCASE
);

CREATE TABLE syslog (
  eventdate    TEXT,
  eventtype    TEXT COLLATE NOCASE,
  eventcontent TEXT,
  operid       TEXT COLLATE NOCASE
);
CREATE INDEX ix_syslog_date ON syslog(eventdate);
CREATE INDEX ix_syslog_oper ON syslog(operid);

CREATE TABLE dbinfo (
  dbver     INTEGER,
  postitle  TEXT,
  ComName   TEXT,
  ComAddr   TEXT,
  ComTel    TEXT,
  ComLinker TEXT,
  -- The shop's own random identity, made with the database: a restore tells
  -- a backup of another shop by it.
  ShopID    TEXT
);

-- Report summaries, kept by the triggers below in the same transaction as
-- every change of the documents (postings, deletions, clearings), so that the
-- statistics read a few summary rows instead of years of lines. A document
-- line counts once its header is there: whichever of the two comes second
-- adds it, whichever goes first takes it away. They are derived data: an
-- older database gets them (filled from the lines) when it is opened, and
-- "tavictl check --fix" rebuilds them.
-- Sale and purchase lines per day, document type, goods code, client or
-- supplier and operator (the keys the statistics filter and group on).
-- nrp is the sum of num x reprice and ncp the quantity of the lines with a
-- price: the sales list's profit num x (reprice - current cost) of a goods
-- code is nrp - ncp x that cost.
CREATE TABLE IF NOT EXISTS rpt_goodsday (
  day       TEXT NOT NULL,
  TransType TEXT COLLATE NOCASE NOT NULL,
  GoodsID   TEXT COLLATE NOCASE NOT NULL,
  CSID      TEXT COLLATE NOCASE NOT NULL,
  OperID    TEXT COLLATE NOCASE NOT NULL,
  nline     INTEGER NOT NULL DEFAULT 0,
  num       INTEGER NOT NULL DEFAULT 0,
  nmoney    NUMERIC NOT NULL DEFAULT 0,
  ncost     NUMERIC NOT NULL DEFAULT 0,
  sprice    NUMERIC NOT NULL DEFAULT 0,
  nprice    INTEGER NOT NULL DEFAULT 0,
  nrp       NUMERIC NOT NULL DEFAULT 0,
  ncp       INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (day, TransType, GoodsID, CSID, OperID)
) WITHOUT ROWID;
-- The same in client (supplier) and goods code order: the client report of
-- a long period reads its groups in its own order and stops after a page.
CREATE INDEX IF NOT EXISTS rpt_goodsday_csgoods ON rpt_goodsday(CSID, GoodsID);
-- The same per calendar year, goods code and document type: a year's goods
-- come in code order (gross profit of a calendar year).
CREATE TABLE IF NOT EXISTS rpt_goodsyear (
  year      TEXT NOT NULL,
  TransType TEXT COLLATE NOCASE NOT NULL,
  GoodsID   TEXT COLLATE NOCASE NOT NULL,
  nline     INTEGER NOT NULL DEFAULT 0,
  num       INTEGER NOT NULL DEFAULT 0,
  nmoney    NUMERIC NOT NULL DEFAULT 0,
  ncost     NUMERIC NOT NULL DEFAULT 0,
  sprice    NUMERIC NOT NULL DEFAULT 0,
  nprice    INTEGER NOT NULL DEFAULT 0,
  nrp       NUMERIC NOT NULL DEFAULT 0,
  ncp       INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (year, GoodsID, TransType)
) WITHOUT ROWID;
-- Per day and document type (the business result per day and month).
CREATE TABLE IF NOT EXISTS rpt_day (
  day       TEXT NOT NULL,
  TransType TEXT COLLATE NOCASE NOT NULL,
  nline     INTEGER NOT NULL DEFAULT 0,
  num       INTEGER NOT NULL DEFAULT 0,
  nmoney    NUMERIC NOT NULL DEFAULT 0,
  ncost     NUMERIC NOT NULL DEFAULT 0,
  PRIMARY KEY (day, TransType)
) WITHOUT ROWID;
-- Payments per day, document type and payment mode.
CREATE TABLE IF NOT EXISTS rpt_payday (
  day       TEXT NOT NULL,
  TransType TEXT COLLATE NOCASE NOT NULL,
  paymode   TEXT COLLATE NOCASE NOT NULL,
  nline     INTEGER NOT NULL DEFAULT 0,
  paymoney  NUMERIC NOT NULL DEFAULT 0,
  PRIMARY KEY (day, TransType, paymode)
) WITHOUT ROWID;
-- Per month, goods code and document type: a month's goods come in code
-- order (gross profit and the footers of the sales list for whole months).
CREATE TABLE IF NOT EXISTS rpt_goodsmonth (
  month     TEXT NOT NULL,
  GoodsID   TEXT COLLATE NOCASE NOT NULL,
  TransType TEXT COLLATE NOCASE NOT NULL,
  nline     INTEGER NOT NULL DEFAULT 0,
  num       INTEGER NOT NULL DEFAULT 0,
  nmoney    NUMERIC NOT NULL DEFAULT 0,
  ncost     NUMERIC NOT NULL DEFAULT 0,
  sprice    NUMERIC NOT NULL DEFAULT 0,
  nprice    INTEGER NOT NULL DEFAULT 0,
  nrp       NUMERIC NOT NULL DEFAULT 0,
  ncp       INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (month, GoodsID, TransType)
) WITHOUT ROWID;
-- Per side (S: sales, the document types "销售…"; P: purchases, "采购…"),
-- client (supplier) and goods code: for each month, each calendar year and
-- all days together ("所有", the days from 1900-01-01 on), in client and
-- goods code order (the client and supplier report of a month, a year and of
-- every year). Documents of other types are not summed here.
CREATE TABLE IF NOT EXISTS rpt_csmonth (
  month     TEXT NOT NULL,
  side      TEXT NOT NULL,
  CSID      TEXT COLLATE NOCASE NOT NULL,
  GoodsID   TEXT COLLATE NOCASE NOT NULL,
  nline     INTEGER NOT NULL DEFAULT 0,
  num       INTEGER NOT NULL DEFAULT 0,
  nmoney    NUMERIC NOT NULL DEFAULT 0,
  PRIMARY KEY (month, side, CSID, GoodsID)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS rpt_csyear (
  year      TEXT NOT NULL,
  side      TEXT NOT NULL,
  CSID      TEXT COLLATE NOCASE NOT NULL,
  GoodsID   TEXT COLLATE NOCASE NOT NULL,
  nline     INTEGER NOT NULL DEFAULT 0,
  num       INTEGER NOT NULL DEFAULT 0,
  nmoney    NUMERIC NOT NULL DEFAULT 0,
  PRIMARY KEY (year, side, CSID, GoodsID)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS rpt_csall (
  side      TEXT NOT NULL,
  CSID      TEXT COLLATE NOCASE NOT NULL,
  GoodsID   TEXT COLLATE NOCASE NOT NULL,
  nline     INTEGER NOT NULL DEFAULT 0,
  num       INTEGER NOT NULL DEFAULT 0,
  nmoney    NUMERIC NOT NULL DEFAULT 0,
  PRIMARY KEY (side, CSID, GoodsID)
) WITHOUT ROWID;
-- Per side and goods code over all days ("所有", the days from 1900-01-01
-- on), in goods code order (gross profit of every year).
CREATE TABLE IF NOT EXISTS rpt_goodsall (
  side      TEXT NOT NULL,
  GoodsID   TEXT COLLATE NOCASE NOT NULL,
  nline     INTEGER NOT NULL DEFAULT 0,
  num       INTEGER NOT NULL DEFAULT 0,
  nmoney    NUMERIC NOT NULL DEFAULT 0,
  ncost     NUMERIC NOT NULL DEFAULT 0,
  sprice    NUMERIC NOT NULL DEFAULT 0,
  nprice    INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (side, GoodsID)
) WITHOUT ROWID;
-- Per day, document type and the goods' category (the category of the
-- line's goods code as the goods tables give it now; '' for none): the
-- category report and the footers of the goods lists. nprofit is the sales
-- list's profit of the lines, num x (reprice - the style's cost now), lines
-- without a price or a known cost adding nothing. Changes of the goods tables
-- (a category, a style's cost, a code filed under another style) move the
-- lines of the codes they touch from the old category and cost to the new.
CREATE TABLE IF NOT EXISTS rpt_catday (
  day        TEXT NOT NULL,
  TransType  TEXT COLLATE NOCASE NOT NULL,
  CategoryID TEXT COLLATE NOCASE NOT NULL,
  nline      INTEGER NOT NULL DEFAULT 0,
  num        INTEGER NOT NULL DEFAULT 0,
  nmoney     NUMERIC NOT NULL DEFAULT 0,
  nprofit    NUMERIC NOT NULL DEFAULT 0,
  PRIMARY KEY (day, TransType, CategoryID)
) WITHOUT ROWID;
-- The layout of the summaries: a file whose summaries are of another layout
-- gets them made again when it is opened.
CREATE TABLE IF NOT EXISTS rpt_layout (version INTEGER NOT NULL);
INSERT INTO rpt_layout(version) SELECT 5 WHERE NOT EXISTS (SELECT 1 FROM rpt_layout);
-- Changes are written into these views, one row per line (negative to take
-- away); their triggers carry each into the summaries and drop rows that no
-- line is left in.
CREATE VIEW IF NOT EXISTS rpt_goodsdelta AS
  SELECT day, TransType, GoodsID, CSID, OperID, nline, num, nmoney, ncost, sprice, nprice, nrp, ncp FROM rpt_goodsday WHERE 0;
CREATE VIEW IF NOT EXISTS rpt_paydelta AS
  SELECT day, TransType, paymode, nline, paymoney FROM rpt_payday WHERE 0;
CREATE VIEW IF NOT EXISTS rpt_csdelta AS
  SELECT '' AS day, side, CSID, GoodsID, nline, num, nmoney, 0 AS ncost, 0 AS sprice, 0 AS nprice FROM rpt_csall WHERE 0;
CREATE VIEW IF NOT EXISTS rpt_catdelta AS
  SELECT day, TransType, CategoryID, nline, num, nmoney, nprofit FROM rpt_catday WHERE 0;
-- A goods code whose category or cost changes: its lines move from the one
-- to the other (a cost NULL: none known).
CREATE VIEW IF NOT EXISTS rpt_catmove AS
  SELECT '' AS GoodsID, '' AS fromcat, '' AS tocat, NULL AS fromcost, NULL AS tocost WHERE 0;
CREATE TRIGGER IF NOT EXISTS rpt_goodsdelta_ins INSTEAD OF INSERT ON rpt_goodsdelta BEGIN
  INSERT OR IGNORE INTO rpt_goodsday(day, TransType, GoodsID, CSID, OperID)
    VALUES (NEW.day, NEW.TransType, NEW.GoodsID, NEW.CSID, NEW.OperID);
  UPDATE rpt_goodsday SET nline=nline+NEW.nline, num=num+NEW.num, nmoney=nmoney+NEW.nmoney, ncost=ncost+NEW.ncost,
      sprice=sprice+NEW.sprice, nprice=nprice+NEW.nprice, nrp=nrp+NEW.nrp, ncp=ncp+NEW.ncp
    WHERE day=NEW.day AND TransType=NEW.TransType AND GoodsID=NEW.GoodsID AND CSID=NEW.CSID AND OperID=NEW.OperID;
  DELETE FROM rpt_goodsday WHERE NEW.nline<0 AND day=NEW.day AND TransType=NEW.TransType AND GoodsID=NEW.GoodsID
    AND CSID=NEW.CSID AND OperID=NEW.OperID AND nline<=0;
  INSERT OR IGNORE INTO rpt_goodsyear(year, TransType, GoodsID) VALUES (substr(NEW.day,1,4), NEW.TransType, NEW.GoodsID);
  UPDATE rpt_goodsyear SET nline=nline+NEW.nline, num=num+NEW.num, nmoney=nmoney+NEW.nmoney, ncost=ncost+NEW.ncost,
      sprice=sprice+NEW.sprice, nprice=nprice+NEW.nprice, nrp=nrp+NEW.nrp, ncp=ncp+NEW.ncp
    WHERE year=substr(NEW.day,1,4) AND TransType=NEW.TransType AND GoodsID=NEW.GoodsID;
  DELETE FROM rpt_goodsyear WHERE NEW.nline<0 AND year=substr(NEW.day,1,4) AND TransType=NEW.TransType
    AND GoodsID=NEW.GoodsID AND nline<=0;
  INSERT OR IGNORE INTO rpt_day(day, TransType) VALUES (NEW.day, NEW.TransType);
  UPDATE rpt_day SET nline=nline+NEW.nline, num=num+NEW.num, nmoney=nmoney+NEW.nmoney, ncost=ncost+NEW.ncost
    WHERE day=NEW.day AND TransType=NEW.TransType;
  DELETE FROM rpt_day WHERE NEW.nline<0 AND day=NEW.day AND TransType=NEW.TransType AND nline<=0;
  INSERT OR IGNORE INTO rpt_goodsmonth(month, GoodsID, TransType) VALUES (substr(NEW.day,1,7), NEW.GoodsID, NEW.TransType);
  UPDATE rpt_goodsmonth SET nline=nline+NEW.nline, num=num+NEW.num, nmoney=nmoney+NEW.nmoney, ncost=ncost+NEW.ncost,
      sprice=sprice+NEW.sprice, nprice=nprice+NEW.nprice, nrp=nrp+NEW.nrp, ncp=ncp+NEW.ncp
    WHERE month=substr(NEW.day,1,7) AND GoodsID=NEW.GoodsID AND TransType=NEW.TransType;
  DELETE FROM rpt_goodsmonth WHERE NEW.nline<0 AND month=substr(NEW.day,1,7) AND GoodsID=NEW.GoodsID
    AND TransType=NEW.TransType AND nline<=0;
  INSERT INTO rpt_csdelta SELECT NEW.day, S.side, NEW.CSID, NEW.GoodsID, NEW.nline, NEW.num, NEW.nmoney, NEW.ncost,
      NEW.sprice, NEW.nprice
    FROM (SELECT CASE WHEN NEW.TransType LIKE '销售%' THEN 'S' WHEN NEW.TransType LIKE '采购%' THEN 'P' END AS side) S
    WHERE S.side IS NOT NULL;
  INSERT INTO rpt_catdelta SELECT NEW.day, NEW.TransType, coalesce(C.cat,''), NEW.nline, NEW.num, NEW.nmoney,
      coalesce(NEW.nrp-NEW.ncp*C.cost,0)
    FROM (SELECT 1) LEFT JOIN (SELECT G.CategoryID AS cat, G.CostPrice AS cost FROM GoodsDetailInfo D
      JOIN GoodsInfo G ON G.StyleID=D.StyleID WHERE D.GoodsID=NEW.GoodsID) C;
END;
CREATE TRIGGER IF NOT EXISTS rpt_csdelta_ins INSTEAD OF INSERT ON rpt_csdelta BEGIN
  INSERT OR IGNORE INTO rpt_csmonth(month, side, CSID, GoodsID) VALUES (substr(NEW.day,1,7), NEW.side, NEW.CSID, NEW.GoodsID);
  UPDATE rpt_csmonth SET nline=nline+NEW.nline, num=num+NEW.num, nmoney=nmoney+NEW.nmoney
    WHERE month=substr(NEW.day,1,7) AND side=NEW.side AND CSID=NEW.CSID AND GoodsID=NEW.GoodsID;
  DELETE FROM rpt_csmonth WHERE NEW.nline<0 AND month=substr(NEW.day,1,7) AND side=NEW.side AND CSID=NEW.CSID
    AND GoodsID=NEW.GoodsID AND nline<=0;
  INSERT OR IGNORE INTO rpt_csyear(year, side, CSID, GoodsID) VALUES (substr(NEW.day,1,4), NEW.side, NEW.CSID, NEW.GoodsID);
  UPDATE rpt_csyear SET nline=nline+NEW.nline, num=num+NEW.num, nmoney=nmoney+NEW.nmoney
    WHERE year=substr(NEW.day,1,4) AND side=NEW.side AND CSID=NEW.CSID AND GoodsID=NEW.GoodsID;
  DELETE FROM rpt_csyear WHERE NEW.nline<0 AND year=substr(NEW.day,1,4) AND side=NEW.side AND CSID=NEW.CSID
    AND GoodsID=NEW.GoodsID AND nline<=0;
  INSERT OR IGNORE INTO rpt_csall(side, CSID, GoodsID) SELECT NEW.side, NEW.CSID, NEW.GoodsID
    WHERE NEW.day>='1900-01-01' AND NEW.day<'9999-12-32';
  UPDATE rpt_csall SET nline=nline+NEW.nline, num=num+NEW.num, nmoney=nmoney+NEW.nmoney
    WHERE side=NEW.side AND CSID=NEW.CSID AND GoodsID=NEW.GoodsID AND NEW.day>='1900-01-01' AND NEW.day<'9999-12-32';
  DELETE FROM rpt_csall WHERE NEW.nline<0 AND side=NEW.side AND CSID=NEW.CSID AND GoodsID=NEW.GoodsID AND nline<=0;
  INSERT OR IGNORE INTO rpt_goodsall(side, GoodsID) SELECT NEW.side, NEW.GoodsID
    WHERE NEW.day>='1900-01-01' AND NEW.day<'9999-12-32';
  UPDATE rpt_goodsall SET nline=nline+NEW.nline, num=num+NEW.num, nmoney=nmoney+NEW.nmoney, ncost=ncost+NEW.ncost,
      sprice=sprice+NEW.sprice, nprice=nprice+NEW.nprice
    WHERE side=NEW.side AND GoodsID=NEW.GoodsID AND NEW.day>='1900-01-01' AND NEW.day<'9999-12-32';
  DELETE FROM rpt_goodsall WHERE NEW.nline<0 AND side=NEW.side AND GoodsID=NEW.GoodsID AND nline<=0;
END;
CREATE TRIGGER IF NOT EXISTS rpt_catdelta_ins INSTEAD OF INSERT ON rpt_catdelta BEGIN
  INSERT OR IGNORE INTO rpt_catday(day, TransType, CategoryID) VALUES (NEW.day, NEW.TransType, NEW.CategoryID);
  UPDATE rpt_catday SET nline=nline+NEW.nline, num=num+NEW.num, nmoney=nmoney+NEW.nmoney, nprofit=nprofit+NEW.nprofit
    WHERE day=NEW.day AND TransType=NEW.TransType AND CategoryID=NEW.CategoryID;
  DELETE FROM rpt_catday WHERE NEW.nline<0 AND day=NEW.day AND TransType=NEW.TransType AND CategoryID=NEW.CategoryID
    AND nline<=0;
END;
CREATE TRIGGER IF NOT EXISTS rpt_catmove_ins INSTEAD OF INSERT ON rpt_catmove
    WHEN NEW.fromcat<>NEW.tocat COLLATE NOCASE OR NEW.fromcost IS NOT NEW.tocost BEGIN
  INSERT INTO rpt_catdelta SELECT substr(coalesce(H.TransDate,''),1,10), coalesce(H.TransType,''), NEW.fromcat,
      -count(*), -sum(coalesce(D.num,0)), -sum(coalesce(D.nmoney,0)),
      -coalesce(sum(coalesce(D.num*D.reprice,0))-sum(CASE WHEN D.reprice IS NULL THEN 0 ELSE coalesce(D.num,0) END)
                *NEW.fromcost,0)
    FROM transdetail D JOIN transinfo H ON H.Transcode=D.TransCode
    WHERE D.GoodsID=NEW.GoodsID GROUP BY 1,2;
  INSERT INTO rpt_catdelta SELECT substr(coalesce(H.TransDate,''),1,10), coalesce(H.TransType,''), NEW.tocat,
      count(*), sum(coalesce(D.num,0)), sum(coalesce(D.nmoney,0)),
      coalesce(sum(coalesce(D.num*D.reprice,0))-sum(CASE WHEN D.reprice IS NULL THEN 0 ELSE coalesce(D.num,0) END)
               *NEW.tocost,0)
    FROM transdetail D JOIN transinfo H ON H.Transcode=D.TransCode
    WHERE D.GoodsID=NEW.GoodsID GROUP BY 1,2;
END;
CREATE TRIGGER IF NOT EXISTS rpt_paydelta_ins INSTEAD OF INSERT ON rpt_paydelta BEGIN
  INSERT OR IGNORE INTO rpt_payday(day, TransType, paymode) VALUES (NEW.day, NEW.TransType, NEW.paymode);
  UPDATE rpt_payday SET nline=nline+NEW.nline, paymoney=paymoney+NEW.paymoney
    WHERE day=NEW.day AND TransType=NEW.TransType AND paymode=NEW.paymode;
  DELETE FROM rpt_payday WHERE NEW.nline<0 AND day=NEW.day AND TransType=NEW.TransType AND paymode=NEW.paymode
    AND nline<=0;
END;
-- Lines and payments come and go.
CREATE TRIGGER IF NOT EXISTS rpt_transdetail_ai AFTER INSERT ON transdetail BEGIN
  INSERT INTO rpt_goodsdelta SELECT substr(coalesce(H.TransDate,''),1,10), coalesce(H.TransType,''),
      coalesce(NEW.GoodsID,''), coalesce(H.CSID,''), coalesce(H.OperID,''), 1, coalesce(NEW.num,0),
      coalesce(NEW.nmoney,0), coalesce(NEW.GoodsCost*NEW.num,0), coalesce(NEW.reprice,0), NEW.reprice IS NOT NULL,
      coalesce(NEW.num*NEW.reprice,0), CASE WHEN NEW.reprice IS NULL THEN 0 ELSE coalesce(NEW.num,0) END
    FROM transinfo H WHERE H.Transcode=NEW.TransCode;
END;
CREATE TRIGGER IF NOT EXISTS rpt_transdetail_ad AFTER DELETE ON transdetail BEGIN
  INSERT INTO rpt_goodsdelta SELECT substr(coalesce(H.TransDate,''),1,10), coalesce(H.TransType,''),
      coalesce(OLD.GoodsID,''), coalesce(H.CSID,''), coalesce(H.OperID,''), -1, -coalesce(OLD.num,0),
      -coalesce(OLD.nmoney,0), -coalesce(OLD.GoodsCost*OLD.num,0), -coalesce(OLD.reprice,0), -(OLD.reprice IS NOT NULL),
      -coalesce(OLD.num*OLD.reprice,0), CASE WHEN OLD.reprice IS NULL THEN 0 ELSE -coalesce(OLD.num,0) END
    FROM transinfo H WHERE H.Transcode=OLD.TransCode;
END;
CREATE TRIGGER IF NOT EXISTS rpt_transdetail_au AFTER UPDATE OF TransCode, GoodsID, GoodsCost, reprice, num, nmoney
    ON transdetail BEGIN
  INSERT INTO rpt_goodsdelta SELECT substr(coalesce(H.TransDate,''),1,10), coalesce(H.TransType,''),
      coalesce(OLD.GoodsID,''), coalesce(H.CSID,''), coalesce(H.OperID,''), -1, -coalesce(OLD.num,0),
      -coalesce(OLD.nmoney,0), -coalesce(OLD.GoodsCost*OLD.num,0), -coalesce(OLD.reprice,0), -(OLD.reprice IS NOT NULL),
      -coalesce(OLD.num*OLD.reprice,0), CASE WHEN OLD.reprice IS NULL THEN 0 ELSE -coalesce(OLD.num,0) END
    FROM transinfo H WHERE H.Transcode=OLD.TransCode;
  INSERT INTO rpt_goodsdelta SELECT substr(coalesce(H.TransDate,''),1,10), coalesce(H.TransType,''),
      coalesce(NEW.GoodsID,''), coalesce(H.CSID,''), coalesce(H.OperID,''), 1, coalesce(NEW.num,0),
      coalesce(NEW.nmoney,0), coalesce(NEW.GoodsCost*NEW.num,0), coalesce(NEW.reprice,0), NEW.reprice IS NOT NULL,
      coalesce(NEW.num*NEW.reprice,0), CASE WHEN NEW.reprice IS NULL THEN 0 ELSE coalesce(NEW.num,0) END
    FROM transinfo H WHERE H.Transcode=NEW.TransCode;
END;
CREATE TRIGGER IF NOT EXISTS rpt_money_ai AFTER INSERT ON trans_money_list BEGIN
  INSERT INTO rpt_paydelta SELECT substr(coalesce(H.TransDate,''),1,10), coalesce(H.TransType,''),
      coalesce(NEW.paymode,''), 1, coalesce(NEW.paymoney,0) FROM transinfo H WHERE H.Transcode=NEW.transcode;
END;
CREATE TRIGGER IF NOT EXISTS rpt_money_ad AFTER DELETE ON trans_money_list BEGIN
  INSERT INTO rpt_paydelta SELECT substr(coalesce(H.TransDate,''),1,10), coalesce(H.TransType,''),
      coalesce(OLD.paymode,''), -1, -coalesce(OLD.paymoney,0) FROM transinfo H WHERE H.Transcode=OLD.transcode;
END;
CREATE TRIGGER IF NOT EXISTS rpt_money_au AFTER UPDATE OF transcode, paymode, paymoney ON trans_money_list BEGIN
  INSERT INTO rpt_paydelta SELECT substr(coalesce(H.TransDate,''),1,10), coalesce(H.TransType,''),
      coalesce(OLD.paymode,''), -1, -coalesce(OLD.paymoney,0) FROM transinfo H WHERE H.Transcode=OLD.transcode;
  INSERT INTO rpt_paydelta SELECT substr(coalesce(H.TransDate,''),1,10), coalesce(H.TransType,''),
      coalesce(NEW.paymode,''), 1, coalesce(NEW.paymoney,0) FROM transinfo H WHERE H.Transcode=NEW.transcode;
END;
-- Headers come and go (with the lines and payments already written), or
-- change a key: the document's lines move from the old keys to the new.
CREATE TRIGGER IF NOT EXISTS rpt_transinfo_ai AFTER INSERT ON transinfo BEGIN
  INSERT INTO rpt_goodsdelta SELECT substr(coalesce(NEW.TransDate,''),1,10), coalesce(NEW.TransType,''),
      coalesce(D.GoodsID,''), coalesce(NEW.CSID,''), coalesce(NEW.OperID,''), 1, coalesce(D.num,0),
      coalesce(D.nmoney,0), coalesce(D.GoodsCost*D.num,0), coalesce(D.reprice,0), D.reprice IS NOT NULL,
      coalesce(D.num*D.reprice,0), CASE WHEN D.reprice IS NULL THEN 0 ELSE coalesce(D.num,0) END
    FROM transdetail D WHERE D.TransCode=NEW.Transcode;
  INSERT INTO rpt_paydelta SELECT substr(coalesce(NEW.TransDate,''),1,10), coalesce(NEW.TransType,''),
      coalesce(M.paymode,''), 1, coalesce(M.paymoney,0) FROM trans_money_list M WHERE M.transcode=NEW.Transcode;
END;
CREATE TRIGGER IF NOT EXISTS rpt_transinfo_ad AFTER DELETE ON transinfo BEGIN
  INSERT INTO rpt_goodsdelta SELECT substr(coalesce(OLD.TransDate,''),1,10), coalesce(OLD.TransType,''),
      coalesce(D.GoodsID,''), coalesce(OLD.CSID,''), coalesce(OLD.OperID,''), -1, -coalesce(D.num,0),
      -coalesce(D.nmoney,0), -coalesce(D.GoodsCost*D.num,0), -coalesce(D.reprice,0), -(D.reprice IS NOT NULL),
      -coalesce(D.num*D.reprice,0), CASE WHEN D.reprice IS NULL THEN 0 ELSE -coalesce(D.num,0) END
    FROM transdetail D WHERE D.TransCode=OLD.Transcode;
  INSERT INTO rpt_paydelta SELECT substr(coalesce(OLD.TransDate,''),1,10), coalesce(OLD.TransType,''),
      coalesce(M.paymode,''), -1, -coalesce(M.paymoney,0) FROM trans_money_list M WHERE M.transcode=OLD.Transcode;
END;
CREATE TRIGGER IF NOT EXISTS rpt_transinfo_au AFTER UPDATE OF Transcode, TransDate, TransType, CSID, OperID
    ON transinfo BEGIN
  INSERT INTO rpt_goodsdelta SELECT substr(coalesce(OLD.TransDate,''),1,10), coalesce(OLD.TransType,''),
      coalesce(D.GoodsID,''), coalesce(OLD.CSID,''), coalesce(OLD.OperID,''), -1, -coalesce(D.num,0),
      -coalesce(D.nmoney,0), -coalesce(D.GoodsCost*D.num,0), -coalesce(D.reprice,0), -(D.reprice IS NOT NULL),
      -coalesce(D.num*D.reprice,0), CASE WHEN D.reprice IS NULL THEN 0 ELSE -coalesce(D.num,0) END
    FROM transdetail D WHERE D.TransCode=OLD.Transcode;
  INSERT INTO rpt_paydelta SELECT substr(coalesce(OLD.TransDate,''),1,10), coalesce(OLD.TransType,''),
      coalesce(M.paymode,''), -1, -coalesce(M.paymoney,0) FROM trans_money_list M WHERE M.transcode=OLD.Transcode;
  INSERT INTO rpt_goodsdelta SELECT substr(coalesce(NEW.TransDate,''),1,10), coalesce(NEW.TransType,''),
      coalesce(D.GoodsID,''), coalesce(NEW.CSID,''), coalesce(NEW.OperID,''), 1, coalesce(D.num,0),
      coalesce(D.nmoney,0), coalesce(D.GoodsCost*D.num,0), coalesce(D.reprice,0), D.reprice IS NOT NULL,
      coalesce(D.num*D.reprice,0), CASE WHEN D.reprice IS NULL THEN 0 ELSE coalesce(D.num,0) END
    FROM transdetail D WHERE D.TransCode=NEW.Transcode;
  INSERT INTO rpt_paydelta SELECT substr(coalesce(NEW.TransDate,''),1,10), coalesce(NEW.TransType,''),
      coalesce(M.paymode,''), 1, coalesce(M.paymoney,0) FROM trans_money_list M WHERE M.transcode=NEW.Transcode;
END;
-- Goods codes and styles come and go or change their style or category:
-- the lines of the codes touched move to the category they have now.
CREATE TRIGGER IF NOT EXISTS rpt_goodsdetail_ai AFTER INSERT ON GoodsDetailInfo BEGIN
  INSERT INTO rpt_catmove SELECT NEW.GoodsID, '', coalesce(G.CategoryID,''), NULL, G.CostPrice
    FROM (SELECT 1) LEFT JOIN GoodsInfo G ON G.StyleID=NEW.StyleID;
END;
CREATE TRIGGER IF NOT EXISTS rpt_goodsdetail_ad AFTER DELETE ON GoodsDetailInfo BEGIN
  INSERT INTO rpt_catmove SELECT OLD.GoodsID, coalesce(G.CategoryID,''), '', G.CostPrice, NULL
    FROM (SELECT 1) LEFT JOIN GoodsInfo G ON G.StyleID=OLD.StyleID;
END;
CREATE TRIGGER IF NOT EXISTS rpt_goodsdetail_au AFTER UPDATE OF GoodsID, StyleID ON GoodsDetailInfo BEGIN
  INSERT INTO rpt_catmove SELECT OLD.GoodsID, coalesce(G.CategoryID,''), coalesce(N.cat,''), G.CostPrice, N.cost
    FROM (SELECT 1) LEFT JOIN GoodsInfo G ON G.StyleID=OLD.StyleID
    LEFT JOIN (SELECT G2.CategoryID AS cat, G2.CostPrice AS cost FROM GoodsDetailInfo D JOIN GoodsInfo G2
               ON G2.StyleID=D.StyleID WHERE D.GoodsID=OLD.GoodsID) N;
  INSERT INTO rpt_catmove SELECT NEW.GoodsID, '', coalesce(G.CategoryID,''), NULL, G.CostPrice
    FROM (SELECT 1) LEFT JOIN GoodsInfo G ON G.StyleID=NEW.StyleID WHERE NEW.GoodsID<>OLD.GoodsID COLLATE NOCASE;
END;
CREATE TRIGGER IF NOT EXISTS rpt_goodsinfo_ai AFTER INSERT ON GoodsInfo BEGIN
  INSERT INTO rpt_catmove SELECT GoodsID, '', coalesce(NEW.CategoryID,''), NULL, NEW.CostPrice FROM GoodsDetailInfo
    WHERE StyleID=NEW.StyleID;
END;
CREATE TRIGGER IF NOT EXISTS rpt_goodsinfo_ad AFTER DELETE ON GoodsInfo BEGIN
  INSERT INTO rpt_catmove SELECT GoodsID, coalesce(OLD.CategoryID,''), '', OLD.CostPrice, NULL FROM GoodsDetailInfo
    WHERE StyleID=OLD.StyleID;
END;
CREATE TRIGGER IF NOT EXISTS rpt_goodsinfo_au AFTER UPDATE OF StyleID, CategoryID, CostPrice ON GoodsInfo
    WHEN OLD.StyleID IS NOT NEW.StyleID OR OLD.CategoryID IS NOT NEW.CategoryID OR OLD.CostPrice IS NOT NEW.CostPrice
BEGIN
  INSERT INTO rpt_catmove SELECT D.GoodsID, coalesce(OLD.CategoryID,''), coalesce(G.CategoryID,''), OLD.CostPrice,
      G.CostPrice
    FROM GoodsDetailInfo D LEFT JOIN GoodsInfo G ON G.StyleID=OLD.StyleID WHERE D.StyleID=OLD.StyleID;
  INSERT INTO rpt_catmove SELECT GoodsID, '', coalesce(NEW.CategoryID,''), NULL, NEW.CostPrice FROM GoodsDetailInfo
    WHERE StyleID=NEW.StyleID AND NEW.StyleID<>OLD.StyleID COLLATE NOCASE;
END;
-- End of the report summaries.
-- The search index of goods and clients (see core/gram_index.h): every 3- and
-- 6-character piece of each searched column, ASCII letters in lower case,
-- kept by the triggers below. GramPos holds the positions 1..256.
CREATE TABLE IF NOT EXISTS GramPos(n INTEGER PRIMARY KEY);
CREATE TABLE IF NOT EXISTS StyleGram(Gram TEXT NOT NULL,StyleID TEXT COLLATE NOCASE NOT NULL,PRIMARY KEY(Gram,StyleID)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS ix_stylegram_key ON StyleGram(StyleID);
CREATE TRIGGER IF NOT EXISTS tr_goodsinfo_gram_ins AFTER INSERT ON GoodsInfo BEGIN DELETE FROM StyleGram WHERE StyleID=new.StyleID; INSERT OR IGNORE INTO StyleGram(Gram,StyleID) SELECT g,key FROM (select lower(substr(v,n,3)) as g,key from (select new.StyleID as v,new.StyleID as key union all select new.GoodsName as v,new.StyleID as key union all select new.JianMa as v,new.StyleID as key),GramPos where n<=length(v)-2 and length(v)<=256 union all select lower(substr(v,n,6)),key from (select new.StyleID as v,new.StyleID as key union all select new.GoodsName as v,new.StyleID as key union all select new.JianMa as v,new.StyleID as key),GramPos where n<=length(v)-5 and length(v)<=256 union all select '',key from (select new.StyleID as v,new.StyleID as key union all select new.GoodsName as v,new.StyleID as key union all select new.JianMa as v,new.StyleID as key) where length(v)>256); END;
CREATE TRIGGER IF NOT EXISTS tr_goodsinfo_gram_del AFTER DELETE ON GoodsInfo BEGIN DELETE FROM StyleGram WHERE StyleID=old.StyleID; END;
CREATE TRIGGER IF NOT EXISTS tr_goodsinfo_gram_upd AFTER UPDATE OF StyleID,GoodsName,JianMa ON GoodsInfo BEGIN DELETE FROM StyleGram WHERE StyleID=old.StyleID; INSERT OR IGNORE INTO StyleGram(Gram,StyleID) SELECT g,key FROM (select lower(substr(v,n,3)) as g,key from (select new.StyleID as v,new.StyleID as key union all select new.GoodsName as v,new.StyleID as key union all select new.JianMa as v,new.StyleID as key),GramPos where n<=length(v)-2 and length(v)<=256 union all select lower(substr(v,n,6)),key from (select new.StyleID as v,new.StyleID as key union all select new.GoodsName as v,new.StyleID as key union all select new.JianMa as v,new.StyleID as key),GramPos where n<=length(v)-5 and length(v)<=256 union all select '',key from (select new.StyleID as v,new.StyleID as key union all select new.GoodsName as v,new.StyleID as key union all select new.JianMa as v,new.StyleID as key) where length(v)>256); END;
CREATE TABLE IF NOT EXISTS GoodsGram(Gram TEXT NOT NULL,ID INTEGER NOT NULL,PRIMARY KEY(Gram,ID)) WITHOUT ROWID;
CREATE TRIGGER IF NOT EXISTS tr_goodsdetailinfo_gram_ins AFTER INSERT ON GoodsDetailInfo BEGIN INSERT OR IGNORE INTO GoodsGram(Gram,ID) SELECT g,key FROM (select lower(substr(v,n,3)) as g,key from (select new.GoodsID as v,new.ID as key union all select new.Barcode as v,new.ID as key union all select new.ColorName as v,new.ID as key union all select new.SizeName as v,new.ID as key),GramPos where n<=length(v)-2 and length(v)<=256 union all select lower(substr(v,n,6)),key from (select new.GoodsID as v,new.ID as key union all select new.Barcode as v,new.ID as key union all select new.ColorName as v,new.ID as key union all select new.SizeName as v,new.ID as key),GramPos where n<=length(v)-5 and length(v)<=256 union all select '',key from (select new.GoodsID as v,new.ID as key union all select new.Barcode as v,new.ID as key union all select new.ColorName as v,new.ID as key union all select new.SizeName as v,new.ID as key) where length(v)>256); END;
CREATE TRIGGER IF NOT EXISTS tr_goodsdetailinfo_gram_del AFTER DELETE ON GoodsDetailInfo BEGIN DELETE FROM GoodsGram WHERE ID=old.ID AND Gram IN (SELECT g FROM (select lower(substr(v,n,3)) as g,key from (select old.GoodsID as v,old.ID as key union all select old.Barcode as v,old.ID as key union all select old.ColorName as v,old.ID as key union all select old.SizeName as v,old.ID as key),GramPos where n<=length(v)-2 and length(v)<=256 union all select lower(substr(v,n,6)),key from (select old.GoodsID as v,old.ID as key union all select old.Barcode as v,old.ID as key union all select old.ColorName as v,old.ID as key union all select old.SizeName as v,old.ID as key),GramPos where n<=length(v)-5 and length(v)<=256 union all select '',key from (select old.GoodsID as v,old.ID as key union all select old.Barcode as v,old.ID as key union all select old.ColorName as v,old.ID as key union all select old.SizeName as v,old.ID as key) where length(v)>256)); END;
CREATE TRIGGER IF NOT EXISTS tr_goodsdetailinfo_gram_upd AFTER UPDATE OF ID,GoodsID,Barcode,ColorName,SizeName ON GoodsDetailInfo BEGIN DELETE FROM GoodsGram WHERE ID=old.ID AND Gram IN (SELECT g FROM (select lower(substr(v,n,3)) as g,key from (select old.GoodsID as v,old.ID as key union all select old.Barcode as v,old.ID as key union all select old.ColorName as v,old.ID as key union all select old.SizeName as v,old.ID as key),GramPos where n<=length(v)-2 and length(v)<=256 union all select lower(substr(v,n,6)),key from (select old.GoodsID as v,old.ID as key union all select old.Barcode as v,old.ID as key union all select old.ColorName as v,old.ID as key union all select old.SizeName as v,old.ID as key),GramPos where n<=length(v)-5 and length(v)<=256 union all select '',key from (select old.GoodsID as v,old.ID as key union all select old.Barcode as v,old.ID as key union all select old.ColorName as v,old.ID as key union all select old.SizeName as v,old.ID as key) where length(v)>256)); INSERT OR IGNORE INTO GoodsGram(Gram,ID) SELECT g,key FROM (select lower(substr(v,n,3)) as g,key from (select new.GoodsID as v,new.ID as key union all select new.Barcode as v,new.ID as key union all select new.ColorName as v,new.ID as key union all select new.SizeName as v,new.ID as key),GramPos where n<=length(v)-2 and length(v)<=256 union all select lower(substr(v,n,6)),key from (select new.GoodsID as v,new.ID as key union all select new.Barcode as v,new.ID as key union all select new.ColorName as v,new.ID as key union all select new.SizeName as v,new.ID as key),GramPos where n<=length(v)-5 and length(v)<=256 union all select '',key from (select new.GoodsID as v,new.ID as key union all select new.Barcode as v,new.ID as key union all select new.ColorName as v,new.ID as key union all select new.SizeName as v,new.ID as key) where length(v)>256); END;
CREATE TABLE IF NOT EXISTS ClientGram(Gram TEXT NOT NULL,ClientID TEXT COLLATE NOCASE NOT NULL,PRIMARY KEY(Gram,ClientID)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS ix_clientgram_key ON ClientGram(ClientID);
CREATE TRIGGER IF NOT EXISTS tr_clientinfo_gram_ins AFTER INSERT ON ClientInfo BEGIN DELETE FROM ClientGram WHERE ClientID=new.ClientID; INSERT OR IGNORE INTO ClientGram(Gram,ClientID) SELECT g,key FROM (select lower(substr(v,n,3)) as g,key from (select new.ClientID as v,new.ClientID as key union all select new.ClientName as v,new.ClientID as key union all select new.JianMa as v,new.ClientID as key union all select new.CardID as v,new.ClientID as key union all select new.Tel as v,new.ClientID as key union all select new.Mobile as v,new.ClientID as key union all select new.Remark as v,new.ClientID as key),GramPos where n<=length(v)-2 and length(v)<=256 union all select lower(substr(v,n,6)),key from (select new.ClientID as v,new.ClientID as key union all select new.ClientName as v,new.ClientID as key union all select new.JianMa as v,new.ClientID as key union all select new.CardID as v,new.ClientID as key union all select new.Tel as v,new.ClientID as key union all select new.Mobile as v,new.ClientID as key union all select new.Remark as v,new.ClientID as key),GramPos where n<=length(v)-5 and length(v)<=256 union all select '',key from (select new.ClientID as v,new.ClientID as key union all select new.ClientName as v,new.ClientID as key union all select new.JianMa as v,new.ClientID as key union all select new.CardID as v,new.ClientID as key union all select new.Tel as v,new.ClientID as key union all select new.Mobile as v,new.ClientID as key union all select new.Remark as v,new.ClientID as key) where length(v)>256); END;
CREATE TRIGGER IF NOT EXISTS tr_clientinfo_gram_del AFTER DELETE ON ClientInfo BEGIN DELETE FROM ClientGram WHERE ClientID=old.ClientID; END;
CREATE TRIGGER IF NOT EXISTS tr_clientinfo_gram_upd AFTER UPDATE OF ClientID,ClientName,JianMa,CardID,Tel,Mobile,Remark ON ClientInfo BEGIN DELETE FROM ClientGram WHERE ClientID=old.ClientID; INSERT OR IGNORE INTO ClientGram(Gram,ClientID) SELECT g,key FROM (select lower(substr(v,n,3)) as g,key from (select new.ClientID as v,new.ClientID as key union all select new.ClientName as v,new.ClientID as key union all select new.JianMa as v,new.ClientID as key union all select new.CardID as v,new.ClientID as key union all select new.Tel as v,new.ClientID as key union all select new.Mobile as v,new.ClientID as key union all select new.Remark as v,new.ClientID as key),GramPos where n<=length(v)-2 and length(v)<=256 union all select lower(substr(v,n,6)),key from (select new.ClientID as v,new.ClientID as key union all select new.ClientName as v,new.ClientID as key union all select new.JianMa as v,new.ClientID as key union all select new.CardID as v,new.ClientID as key union all select new.Tel as v,new.ClientID as key union all select new.Mobile as v,new.ClientID as key union all select new.Remark as v,new.ClientID as key),GramPos where n<=length(v)-5 and length(v)<=256 union all select '',key from (select new.ClientID as v,new.ClientID as key union all select new.ClientName as v,new.ClientID as key union all select new.JianMa as v,new.ClientID as key union all select new.CardID as v,new.ClientID as key union all select new.Tel as v,new.ClientID as key union all select new.Mobile as v,new.ClientID as key union all select new.Remark as v,new.ClientID as key) where length(v)>256); END;
INSERT INTO GramPos(n) WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n+1 FROM c WHERE n<256) SELECT n FROM c;
