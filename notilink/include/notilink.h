/*
 * notilink: member lists for SMS programs, read from the shop's database.
 *
 * Load the library with dlopen() and look the functions up with dlsym(), or link
 * against it. Every function has C linkage and never throws; none of them aborts
 * the calling program on bad data. Strings are UTF-8 (char) or UTF-16 in the
 * machine's byte order (char16_t), always zero-terminated.
 *
 * Where the data comes from
 *   The program directory is $TAVISALE_HOME when that is set and not empty, else
 *   the directory of the executable of the calling process (so the SMS program is
 *   installed beside the shop program). The database is <dir>/data/tavidb.db,
 *   opened read-only with the key from <dir>/Setup.ini (section [database], key
 *   password; the shop program's default key when the file or the key is
 *   missing). Every query opens its own connection and closes it before it
 *   returns; the library keeps no state between calls apart from the last error
 *   text of each thread.
 *
 * Queries (numbers are positions in the list of DLLQueryType)
 *   0  "所有会员"       every member with a mobile number
 *   1  "当天生日会员"   members with a mobile number whose birthday is today,
 *                       by the Gregorian (阳历) or the lunar (阴历) calendar as the
 *                       member's birthday type says
 *   Both give the fields ClientID, mname (member name) and mobile, one row per
 *   member, in the database's own order.
 *
 * Typical use
 *   char16_t *types = NULL;
 *   DLLQueryType(&types);              // "所有会员|当天生日会员"
 *   NotiFreeString(types);
 *
 *   NotiRecordset *rs = NULL;
 *   DLLQueryData(&rs, 1);
 *   if (!rs) fprintf(stderr, "%s\n", NotiLastError());
 *   for (int32_t r = 0; r < NotiRecordCount(rs); ++r)
 *     send_sms(NotiValue(rs, r, 2), NotiValue(rs, r, 1));
 *   NotiRelease(rs);
 */
#ifndef NOTILINK_H
#define NOTILINK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#else
#include <uchar.h>
#endif

#if defined(NOTILINK_BUILDING) && defined(__GNUC__)
#define NOTILINK_API __attribute__((visibility("default")))
#else
#define NOTILINK_API
#endif

/* Rows of a query: held by the caller until NotiRelease. All its data is copied
 * out of the database, so it stays valid after the query's connection is closed
 * and after later calls, also failed ones. */
typedef struct NotiRecordset NotiRecordset;

/* The query names, separated by "|": "所有会员|当天生日会员".
 * Frees what *value held (it must be NULL or a string from this library) and
 * stores a new string, to be freed with NotiFreeString. Nothing happens when
 * value is NULL. */
NOTILINK_API void DLLQueryType(char16_t **value);

/* Runs query n (see above) with today's date from the computer's clock.
 * Releases what *rs held (NULL or a recordset from this library), then stores the
 * rows of the query, or NULL when n is not a query number (negative numbers
 * included; the database is not touched then) or the query failed. On NULL,
 * NotiLastError() tells why; a failure (no database, wrong key, ...) is also
 * written to standard error. Nothing happens when rs is NULL. */
NOTILINK_API void DLLQueryData(NotiRecordset **rs, int32_t n);

/* Query 1 for the given Gregorian date in place of today, e.g. to prepare
 * tomorrow's greetings. Same contract as DLLQueryData; an invalid date gives
 * NULL. */
NOTILINK_API void NotiQueryBirthdays(NotiRecordset **rs, int32_t year, int32_t month, int32_t day);

/* Frees a string handed out by DLLQueryType. NULL is allowed. */
NOTILINK_API void NotiFreeString(char16_t *s);

/* Frees a recordset. NULL is allowed. */
NOTILINK_API void NotiRelease(NotiRecordset *rs);

/* Number of rows and of fields; 0 for NULL. */
NOTILINK_API int32_t NotiRecordCount(const NotiRecordset *rs);
NOTILINK_API int32_t NotiFieldCount(const NotiRecordset *rs);

/* Name of field col (0-based), NULL when out of range. */
NOTILINK_API const char *NotiFieldName(const NotiRecordset *rs, int32_t col);
NOTILINK_API const char16_t *NotiFieldNameW(const NotiRecordset *rs, int32_t col);

/* Position of a field by name (ASCII case ignored), -1 when there is none. */
NOTILINK_API int32_t NotiFieldIndex(const NotiRecordset *rs, const char *name);

/* Text of the value at row, col (0-based): "" for a NULL value, NULL when row or
 * col is out of range. The text belongs to the recordset and lives as long as
 * the recordset. */
NOTILINK_API const char *NotiValue(const NotiRecordset *rs, int32_t row, int32_t col);
NOTILINK_API const char16_t *NotiValueW(const NotiRecordset *rs, int32_t row, int32_t col);

/* 1 when the value at row, col is NULL in the database, else 0 (also when out
 * of range). */
NOTILINK_API int32_t NotiIsNull(const NotiRecordset *rs, int32_t row, int32_t col);

/* Why the last query call of this thread gave NULL; "" after a call that
 * succeeded. The text belongs to the library and is valid until the next query
 * call on the same thread. */
NOTILINK_API const char *NotiLastError(void);
NOTILINK_API const char16_t *NotiLastErrorW(void);

#ifdef __cplusplus
}
#endif

#endif /* NOTILINK_H */
