/*
 * Adds, changes and deletes rows of Supplierinfo. Each public call runs a check-then-write step
 * through DM().RunPosting inside a TTransGuard, committing only at the end, so a refusal thrown as
 * EDbError leaves nothing committed. The Row functions are the bare statements, shared by those
 * steps and by callers that run their own transaction. Values supplies the sixteen non-key fields
 * in the one order both statements bind.
 */
#include "supplier_post.h"

#include "jianma.h"

namespace stock {

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }


// This order must match the column list of the insert and the set list of the update; the key is
// not here because insert puts it first and update last.
QVariantList Values(const TSupplier& s) {
  return {s.Supplier.trimmed(), s.jianma.trimmed(), s.linker.trimmed(),   s.tel.trimmed(),      s.mobile.trimmed(),
          s.fax.trimmed(),      s.address.trimmed(), s.postcode.trimmed(), s.area.trimmed(),     s.indate.trimmed(),
          s.email.trimmed(),    s.homepage.trimmed(), s.bankname.trimmed(), s.bankcode.trimmed(), s.taxcode.trimmed(),
          s.remark.trimmed()};
}
}  // namespace

QString SupplierJianMa(const QString& name) {
  const QString n = name.trimmed();
  return MakeJianMa(n, 0, n.size());
}

bool SupplierExists(const QString& supplierID) {
  return SqlExists("select Supplierid from Supplierinfo where Supplierid=:sid", {supplierID.trimmed()});
}

void InsertSupplierRows(const QVector<TSupplier>& rows) {
  QVector<QVariantList> values;
  values.reserve(rows.size());
  // The trimmed code goes ahead of Values so it lands on :cid, the first column.
  for (const TSupplier& s : rows) values.push_back(QVariantList{s.Supplierid.trimmed()} + Values(s));
  InsertRows(DM(),
             "insert into Supplierinfo(Supplierid,Supplier,jianma,linker,tel,mobile,fax,address,postcode,area,indate,"
             "email,homepage,bankname,bankcode,taxcode,remark)",
             "(:cid,:cn,:jm,:lk,:tel,:mb,:fax,:addr,:pt,:are,:idt,:em,:hp,:bn,:bc,:tc,:rm)", values);
}

void InsertSupplierRow(const TSupplier& s) { InsertSupplierRows({s}); }

void UpdateSupplierRow(const TSupplier& s) {
  // The code is appended after Values because :cid is bound last, in the where clause.
  DM().RunSql("update Supplierinfo set Supplier=:cn,jianma=:jm,linker=:lk,tel=:tel,mobile=:mb,fax=:fax,address=:addr,"
              "postcode=:pt,area=:are,indate=:idt,email=:em,homepage=:hp,bankname=:bn,bankcode=:bc,taxcode=:tc,"
              "remark=:rm where Supplierid=:cid",
              Values(s) + QVariantList{s.Supplierid.trimmed()}, true);
}

namespace {
void AddSupplierOnce(const TSupplier& s) {
  TTransGuard tr;
  // Checked inside the same transaction as the insert, so a refusal throws before any row is
  // written.
  if (SupplierExists(s.Supplierid)) throw EDbError(U("此供应商编号已经存在，请更换！"));
  InsertSupplierRow(s);
  tr.Commit();
}
}  // namespace

// A number added by two windows at the same moment: the second runs again and is refused by the check.
void AddSupplier(const TSupplier& s) {
  DM().RunPosting([&] { AddSupplierOnce(s); });
}

namespace {
void UpdateSupplierOnce(const TSupplier& s) {
  TTransGuard tr;
  if (!SupplierExists(s.Supplierid)) throw EDbError(U("此供应商不存在，可能已被删除！"));
  UpdateSupplierRow(s);
  tr.Commit();
}
}  // namespace

void UpdateSupplier(const TSupplier& s) {
  DM().RunPosting([&] { UpdateSupplierOnce(s); });
}

QString SupplierDeleteRefusal(const QString& supplierID, const QString& name) {
  // A match in either table refuses; limit 1 stops at the first row found.
  if (SqlExists("select Transcode from transinfo where csid=:sid limit 1", {supplierID}) ||
      SqlExists("select Transcode from guadaninfo where csid=:sid limit 1", {supplierID}))
    return U("供应商【") + name + U("】已被使用，不能删除。");
  return QString();
}

namespace {
void DeleteSupplierOnce(const QString& supplierID) {
  TTransGuard tr;
  // The name is read only for the refusal message.
  const QVariant name = DM().Scalar("select Supplier from Supplierinfo where Supplierid=:gid", {supplierID});
  const QString why = SupplierDeleteRefusal(supplierID, name.toString());
  if (!why.isEmpty()) throw EDbError(why);
  // Reached only when SupplierDeleteRefusal returned empty.
  DM().RunSql("delete from Supplierinfo where Supplierid=:gid", {supplierID}, true);
  tr.Commit();
}
}  // namespace

void DeleteSupplier(const QString& supplierID) {
  DM().RunPosting([&] { DeleteSupplierOnce(supplierID); });
}

}  // namespace stock
