/*
 * Produces the dashboard's TLS material with OpenSSL. MachineNames gathers host names and
 * interface addresses. MakeSelfSigned turns such a list into a fresh P-256 key and a self-signed
 * CA certificate listing each entry as a DNS or IP subject alternative name, and writes both as
 * PEM. Fingerprint reads a certificate back and renders its SHA-256 digest as colon-separated hex.
 * OpenSSL objects and C files are held by small RAII wrappers, so every early return frees what
 * was made.
 */
#include "web_cert.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/bn.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <memory>

namespace web {
namespace {

// Adapts an OpenSSL free function as a unique_ptr deleter, so each failure return releases the
// objects made so far.
template <class T, void (*F)(T*)>
struct TFree {
  void operator()(T* p) const { F(p); }
};
using PKey = std::unique_ptr<EVP_PKEY, TFree<EVP_PKEY, EVP_PKEY_free>>;
using PCert = std::unique_ptr<X509, TFree<X509, X509_free>>;
using PExt = std::unique_ptr<X509_EXTENSION, TFree<X509_EXTENSION, X509_EXTENSION_free>>;

struct TFile {
  FILE* f = nullptr;
  ~TFile() {
    if (f) std::fclose(f);
  }
};

// Builds one v3 extension from OpenSSL's config text with the certificate as both issuer and
// subject, which the "hash" subject key identifier reads; false if the text does not parse or
// cannot be added.
bool AddExt(X509* cert, int nid, const QString& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  const QByteArray v = value.toLatin1();
  PExt ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, v.constData()));
  return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

// A name counts as an address when it parses as IPv4 or IPv6 text; MakeSelfSigned then lists it as
// IP:, otherwise as DNS:.
bool IsAddress(const QString& name) {
  in_addr a{};
  in6_addr b{};
  const QByteArray n = name.toLatin1();
  return inet_pton(AF_INET, n.constData(), &a) == 1 || inet_pton(AF_INET6, n.constData(), &b) == 1;
}

}  // namespace

QStringList MachineNames() {
  QStringList out{"localhost"};
  char host[256] = {};
  // One byte is held back so the name stays terminated even if truncated; a bare host name also
  // gets a .local form, e.g. shop gives shop and shop.local.
  if (gethostname(host, sizeof host - 1) == 0 && host[0]) {
    out << QString::fromLatin1(host);
    if (!QString::fromLatin1(host).contains('.')) out << QString::fromLatin1(host) + ".local";
  }
  out << "127.0.0.1" << "::1";
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) == 0) {
    for (ifaddrs* i = list; i; i = i->ifa_next) {
      // Interfaces that are down or have no address are skipped, and IPv6 link-local addresses are
      // left out; other families leave text empty, so nothing is added.
      if (!i->ifa_addr || !(i->ifa_flags & IFF_UP)) continue;
      char text[INET6_ADDRSTRLEN] = {};
      if (i->ifa_addr->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
      else if (i->ifa_addr->sa_family == AF_INET6 &&
               !IN6_IS_ADDR_LINKLOCAL(&reinterpret_cast<sockaddr_in6*>(i->ifa_addr)->sin6_addr))
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(i->ifa_addr)->sin6_addr, text, sizeof text);
      if (text[0]) out << QString::fromLatin1(text);
    }
    freeifaddrs(list);
  }
  out.removeDuplicates();
  return out;
}

bool MakeSelfSigned(const QString& certPath, const QString& keyPath, const QStringList& names, QString* error) {
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    return false;
  };
  PKey key(EVP_EC_gen("P-256"));
  if (!key) return fail(QString::fromUtf8("无法生成密钥"));
  PCert cert(X509_new());
  if (!cert) return fail(QString::fromUtf8("内存不足"));
  X509_set_version(cert.get(), 2);
  // A random serial, positive: browsers refuse two certificates of one
  // issuer and serial, as a second start after a lost key would give.
  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) return fail(QString::fromUtf8("无法生成随机数"));
  // Clearing the top bit keeps the 128-bit value positive as an ASN.1 integer.
  serial[0] &= 0x7f;
  std::unique_ptr<BIGNUM, TFree<BIGNUM, BN_free>> bn(BN_bin2bn(serial, sizeof serial, nullptr));
  if (!bn || !BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert.get())))
    return fail(QString::fromUtf8("无法生成证书序号"));
  // Valid from an hour back, so a client whose clock runs slightly behind still accepts it.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  // 825 days: the longest that phones accept for a certificate they trust.
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 825L * 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* subject = X509_get_subject_name(cert.get());
  // With a list from MachineNames, index 1 is the host name; a one-entry list falls back to
  // localhost.
  const QByteArray cn = QString::fromUtf8("tavisale 店铺看板 %1").arg(names.value(1, "localhost")).toUtf8();
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.constData()), -1,
                             -1, 0);
  X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("tavisale"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), subject);
  QStringList alt;
  for (const QString& n : names) alt << (IsAddress(n) ? "IP:" : "DNS:") + n;
  // A certificate of its own issuer, trusted by a phone when installed as
  // an authority: it may sign nothing but itself.
  if (!AddExt(cert.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0") ||
      !AddExt(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign") ||
      !AddExt(cert.get(), NID_ext_key_usage, "serverAuth") ||
      !AddExt(cert.get(), NID_subject_key_identifier, "hash") ||
      !AddExt(cert.get(), NID_subject_alt_name, alt.join(',')))
    return fail(QString::fromUtf8("无法写入证书扩展"));
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0) return fail(QString::fromUtf8("无法签署证书"));

  // Directories are made first, and the key's directory is then restricted to its owner.
  QDir().mkpath(QFileInfo(keyPath).absolutePath());
  QDir().mkpath(QFileInfo(certPath).absolutePath());
  ::chmod(QFile::encodeName(QFileInfo(keyPath).absolutePath()).constData(), 0700);
  // The key: made for its owner alone before a byte is written.
  const QByteArray kp = QFile::encodeName(keyPath);
  // Mode 0600 applies only when the file is created; the fchmod below also narrows an existing key
  // file that O_TRUNC reuses.
  const int fd = ::open(kp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail(QString::fromUtf8("无法写入密钥文件：%1").arg(keyPath));
  ::fchmod(fd, 0600);
  {
    // If fdopen fails the descriptor is closed here; on success TFile's fclose closes it.
    TFile f{fdopen(fd, "w")};
    if (!f.f) {
      ::close(fd);
      return fail(QString::fromUtf8("无法写入密钥文件：%1").arg(keyPath));
    }
    if (PEM_write_PrivateKey(f.f, key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
      return fail(QString::fromUtf8("无法写入密钥文件：%1").arg(keyPath));
  }
  // The certificate holds no secret and is written with the default mode.
  TFile c{std::fopen(QFile::encodeName(certPath).constData(), "w")};
  if (!c.f || PEM_write_X509(c.f, cert.get()) != 1)
    return fail(QString::fromUtf8("无法写入证书文件：%1").arg(certPath));
  return true;
}

QString Fingerprint(const QString& certPath) {
  TFile f{std::fopen(QFile::encodeName(certPath).constData(), "r")};
  if (!f.f) return QString();
  PCert cert(PEM_read_X509(f.f, nullptr, nullptr, nullptr));
  if (!cert) return QString();
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (X509_digest(cert.get(), EVP_sha256(), md, &n) != 1) return QString();
  QStringList parts;
  // Each digest byte becomes two upper-case hex digits, e.g. 0x0a gives 0A; a SHA-256 digest
  // yields 32 groups.
  for (unsigned int i = 0; i < n; ++i) parts << QString("%1").arg(md[i], 2, 16, QChar('0')).toUpper();
  return parts.join(':');
}

}  // namespace web
