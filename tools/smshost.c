/*
 * smshost: a sample SMS program for libnotilink.so.
 *
 * It loads the library at run time with dlopen(), as an SMS program does, lists the
 * query names and prints the rows of one query as tab-separated UTF-8 lines (a
 * header line with the field names first).
 *
 *   smshost [--lib PATH]        the query numbers and names
 *   smshost [--lib PATH] N      the rows of query N
 *
 * The library is looked for beside this program (installed: in the library folder)
 * unless --lib names it. The shop's
 * program directory is $TAVISALE_HOME, else the directory of this program when it
 * holds a shop, else the user's own shop (~/.local/share/tavisale) when there.
 * Exit status: 0 rows printed, 1 the query failed, 2 bad arguments or no library.
 */
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "notilink.h"

typedef void (*QueryTypeFn)(char16_t **);
typedef void (*QueryDataFn)(NotiRecordset **, int32_t);
typedef void (*FreeStringFn)(char16_t *);
typedef void (*ReleaseFn)(NotiRecordset *);
typedef int32_t (*CountFn)(const NotiRecordset *);
typedef const char *(*FieldNameFn)(const NotiRecordset *, int32_t);
typedef const char *(*ValueFn)(const NotiRecordset *, int32_t, int32_t);
typedef const char *(*LastErrorFn)(void);

/* Writes UTF-16 text as UTF-8. */
static void PutUtf16(const char16_t *s, size_t n, FILE *out) {
  for (size_t i = 0; i < n; ++i) {
    unsigned long cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      fputc((int)cp, out);
    } else if (cp < 0x800) {
      fputc((int)(0xC0 | (cp >> 6)), out);
      fputc((int)(0x80 | (cp & 0x3F)), out);
    } else if (cp < 0x10000) {
      fputc((int)(0xE0 | (cp >> 12)), out);
      fputc((int)(0x80 | ((cp >> 6) & 0x3F)), out);
      fputc((int)(0x80 | (cp & 0x3F)), out);
    } else {
      fputc((int)(0xF0 | (cp >> 18)), out);
      fputc((int)(0x80 | ((cp >> 12) & 0x3F)), out);
      fputc((int)(0x80 | ((cp >> 6) & 0x3F)), out);
      fputc((int)(0x80 | (cp & 0x3F)), out);
    }
  }
}

/* A field value on one line of a tab-separated table: tabs and line breaks become spaces. */
static void PutCell(const char *s, FILE *out) {
  for (; s && *s; ++s) fputc(*s == '\t' || *s == '\r' || *s == '\n' ? ' ' : *s, out);
}

static void *Need(void *lib, const char *name) {
  void *f = dlsym(lib, name);
  if (!f) fprintf(stderr, "smshost: %s not found in the library\n", name);
  return f;
}

static int Usage(void) {
  fprintf(stderr, "usage: smshost [--lib PATH] [QUERY-NUMBER]\n");
  return 2;
}

int main(int argc, char **argv) {
  const char *libPath = NULL;
  const char *query = NULL;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--lib") == 0 && i + 1 < argc) {
      libPath = argv[++i];
    } else if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0 || query) {
      return Usage();
    } else {
      query = argv[i];
    }
  }

  char beside[4096];
  if (!libPath) {
    ssize_t n = readlink("/proc/self/exe", beside, sizeof beside - 32);
    if (n <= 0) {
      fprintf(stderr, "smshost: cannot find my own directory, use --lib\n");
      return 2;
    }
    beside[n] = '\0';
    char *slash = strrchr(beside, '/');
    strcpy(slash ? slash + 1 : beside, "libnotilink.so");
    /* Installed, the library is not beside the program but in the library
       folder, found by the usual search (and this program's run path). */
    libPath = access(beside, R_OK) == 0 ? beside : "libnotilink.so";
  }

  long number = 0;
  if (query) {
    char *end = NULL;
    errno = 0;
    number = strtol(query, &end, 10);
    if (errno || end == query || *end || number < INT32_MIN || number > INT32_MAX) return Usage();
  }

  void *lib = dlopen(libPath, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    fprintf(stderr, "smshost: %s\n", dlerror());
    return 2;
  }
  QueryTypeFn queryType = (QueryTypeFn)Need(lib, "DLLQueryType");
  QueryDataFn queryData = (QueryDataFn)Need(lib, "DLLQueryData");
  FreeStringFn freeString = (FreeStringFn)Need(lib, "NotiFreeString");
  ReleaseFn release = (ReleaseFn)Need(lib, "NotiRelease");
  CountFn recordCount = (CountFn)Need(lib, "NotiRecordCount");
  CountFn fieldCount = (CountFn)Need(lib, "NotiFieldCount");
  FieldNameFn fieldName = (FieldNameFn)Need(lib, "NotiFieldName");
  ValueFn value = (ValueFn)Need(lib, "NotiValue");
  LastErrorFn lastError = (LastErrorFn)Need(lib, "NotiLastError");
  if (!queryType || !queryData || !freeString || !release || !recordCount || !fieldCount || !fieldName || !value ||
      !lastError) {
    dlclose(lib);
    return 2;
  }

  int status = 0;
  if (!query) {
    /* The names, numbered from 0 in the order of the "|"-separated list. */
    char16_t *types = NULL;
    queryType(&types);
    int n = 0;
    const char16_t *p = types;
    while (p && *p) {
      const char16_t *q = p;
      while (*q && *q != u'|') ++q;
      printf("%d\t", n++);
      PutUtf16(p, (size_t)(q - p), stdout);
      putchar('\n');
      p = *q ? q + 1 : q;
    }
    freeString(types);
  } else {
    NotiRecordset *rs = NULL;
    queryData(&rs, (int32_t)number);
    if (!rs) {
      fprintf(stderr, "smshost: query %ld: %s\n", number, lastError());
      status = 1;
    } else {
      const int32_t fields = fieldCount(rs), rows = recordCount(rs);
      for (int32_t c = 0; c < fields; ++c) {
        if (c) putchar('\t');
        PutCell(fieldName(rs, c), stdout);
      }
      putchar('\n');
      for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < fields; ++c) {
          if (c) putchar('\t');
          PutCell(value(rs, r, c), stdout);
        }
        putchar('\n');
      }
      release(rs);
    }
  }
  dlclose(lib);
  return status;
}
