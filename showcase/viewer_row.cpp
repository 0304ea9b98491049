/*
 * Reads the logged-in member's own zurva_user row for the showcase methods; a missing member
 * number or an absent row gets the caller's NoRowAnswer through Msg.
 */
#include "showcase/viewer_row.h"

#include "framework/zurva.h"

namespace zurvafun::showcase {

db::Recordset memberRow(zurva& z, const Viewer& viewer, db::Connection& conn,
                        const sql::Statement& columns, const NoRowAnswer& noRow) {
  const std::optional<std::int32_t> id = viewer.memberNumber();
  db::Recordset row;
  if (id) row = conn.Execute(memberRowSelect(columns, *id));
  if (!id || row.eof()) z.Msg(noRow.text, noRow.gourl, 2);
  return row;
}

sql::Statement memberRowSelect(const sql::Statement& columns, std::int32_t id) {
  return sql::statement("select {} from zurva_user where userid={}", columns, id);
}

sql::Statement statusBoxColumns() {
  // ct is the number of days from moneytime to now; ifsmallphoto is the last character of
  // smallphoto, or 0 when smallphoto is null.
  return sql::verbatim(
      "iflianxi,moneytime,DATEDIFF (\"d\",moneytime,getdate()) as ct,"
      "right(isnull(smallphoto,0),1) as ifsmallphoto");
}

}  // namespace zurvafun::showcase
