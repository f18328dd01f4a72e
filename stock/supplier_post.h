#pragma once
// Supplier postings. No widgets; a refusal raises EDbError carrying the
// message to show.
#include <QString>
#include <QVector>

#include "dm.h"

namespace stock {

// A supplier as its editor holds it (Supplierinfo without the balance, which
// only purchases and payments move).
struct TSupplier {
  QString Supplierid, Supplier, jianma, linker, tel, mobile, fax, address, postcode, area, indate, email, homepage,
      bankname, bankcode, taxcode, remark;
};

// Pinyin initials of a supplier's name: of the trimmed name, no longer than it.
QString SupplierJianMa(const QString& name);

bool SupplierExists(const QString& supplierID);

// The statements of the two above, in the caller's transaction and without
// their checks (the import checks its rows itself).
void InsertSupplierRow(const TSupplier& s);
void InsertSupplierRows(const QVector<TSupplier>& rows);  // several to a statement
void UpdateSupplierRow(const TSupplier& s);

// Adds a supplier (texts trimmed, the balance at the column's default);
// refused when the code is taken ("此供应商编号已经存在，请更换！").
void AddSupplier(const TSupplier& s);
// Changes every field but the code and the balance.
void UpdateSupplier(const TSupplier& s);

// Why a supplier cannot be deleted: a document or a held bill names it
// ("供应商【name】已被使用，不能删除。"). Empty when it can.
QString SupplierDeleteRefusal(const QString& supplierID, const QString& name);
void DeleteSupplier(const QString& supplierID);

}  // namespace stock
