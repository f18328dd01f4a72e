#pragma once
#include <QString>
#include <QStringList>
#include <functional>

class TDM;

// Making a new shop database from the program's own schema and seed.
namespace newdb {

// The structure version of a new database (dbinfo.dbver); versions from 1 up
// to this one are brought up to date at start.
constexpr int kDbVersion = 2;

// Names of the tables of the shop database (lower case), from the program's schema.
QStringList ShopTables();

// A new identity of a shop (dbinfo.ShopID): 32 random hexadecimal digits.
QString NewShopID();

// Creates the encrypted database file at `path` (its folder is made when
// missing) with the schema and the seed: rights, administrator "000" with
// every right, the default walk-in client and its level, the system payment
// modes and the dbinfo row. Refuses to overwrite an existing file. On failure
// nothing is left behind and *error says why.
bool CreateDatabase(const QString& path, const QString& key, QString* error);

// Fills a small living shop into an open database: categories, colours, sizes,
// brands, about 50 styles with variants and stock, members of several levels
// with Gregorian and lunar birthdays, a supplier.
void FillDemo(TDM& dm);

// A large shop for benchmarks: `styles` styles with their variants, members in
// proportion, and a history of posted sale and purchase documents, in one
// transaction. In bulk the filled tables' indexes and triggers are set aside
// during the load and the search index, report summaries and change stamps
// made from the tables afterwards; row by row every trigger runs as it would
// for the windows. Both give the same database. `progress` hears each stage
// done with the seconds since the start.
enum class FillMode { Bulk, RowByRow };
void FillLarge(TDM& dm, int styles, FillMode mode = FillMode::Bulk,
               const std::function<void(const QString&)>& progress = {});

}  // namespace newdb
