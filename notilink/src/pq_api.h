#pragma once
// The libpq routines the library calls for a shop on a PostgreSQL server,
// taken from libpq loaded at run time: an SMS program of a shop on the
// encrypted file never needs libpq, and nothing of it enters the host's
// symbol space.
#include <string>

#include <libpq-fe.h>

namespace notilink {

#define NOTI_PQ_FUNCS(X)  \
  X(PQconnectdbParams)    \
  X(PQstatus)             \
  X(PQerrorMessage)       \
  X(PQfinish)             \
  X(PQsetClientEncoding)  \
  X(PQexecParams)         \
  X(PQresultStatus)       \
  X(PQresultErrorMessage) \
  X(PQclear)              \
  X(PQntuples)            \
  X(PQnfields)            \
  X(PQfname)              \
  X(PQgetisnull)          \
  X(PQgetvalue)           \
  X(PQgetlength)          \
  X(PQsetNoticeProcessor)

struct PqApi {
#define NOTI_PQ_DECLARE(f) decltype(&::f) f = nullptr;
  NOTI_PQ_FUNCS(NOTI_PQ_DECLARE)
#undef NOTI_PQ_DECLARE
};

// The routines, or nullptr with the reason in *error. Loaded once per process
// and kept loaded.
const PqApi* Pq(std::string* error);

}  // namespace notilink
